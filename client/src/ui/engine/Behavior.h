// Behaviours: native code attached to page elements by name. A factory is a
// static object that links itself at the head of one process-wide list when
// it is constructed; attaching a behaviour walks that list from its head and
// takes the first factory whose name is byte-for-byte equal.
//
// Event records carry the codes the pages' behaviours rely on: mouse move 2,
// up 3, down 4, double click 5, wheel 6; buttons left 1, right 2, middle 4;
// keyboard state control 1, shift 2, alt 4; document complete 0x98, custom
// event 0xF0.
//
// Threading: behaviours and their events belong to the UI thread. Factories
// link themselves during static initialisation (or in tests on one thread).
#pragma once

#include <cstdint>
#include <string_view>

#include "ui/engine/Asset.h"
#include "ui/engine/Element.h"
#include "ui/engine/Events.h"

namespace uie {

// Event groups a behaviour subscribes to.
enum EventGroup : uint32_t {
  kHandleMouse = 0x1,
  kHandleKey = 0x2,
  kHandleFocus = 0x4,
  kHandleTimer = 0x10,
  kHandleBehaviorEvent = 0x100,
  kHandleAll = 0xFFFF,
};

// Phase and state flags or-ed into an event's command. An event without
// flags is in its bubbling phase.
inline constexpr uint32_t kPhaseSinking = 0x1000;
inline constexpr uint32_t kEventHandled = 0x2000;
inline constexpr uint32_t kPhaseMask = kPhaseSinking | kEventHandled;

enum MouseCommand : uint32_t {
  kMouseEnter = 0,
  kMouseLeave = 1,
  kMouseMove = 2,
  kMouseUp = 3,
  kMouseDown = 4,
  kMouseDoubleClick = 5,
  kMouseWheel = 6,
};

enum MouseButton : uint32_t { kMainButton = 1, kPropButton = 2, kMiddleButton = 4 };

enum KeyboardState : uint32_t { kControlKey = 1, kShiftKey = 2, kAltKey = 4 };

enum KeyCommand : uint32_t { kKeyDown = 0, kKeyUp = 1, kKeyChar = 2 };

enum FocusCommand : uint32_t { kFocusGot = 0, kFocusLost = 1 };

struct Point {
  int x = 0;
  int y = 0;
};

struct MouseParams {
  uint32_t cmd = 0;  // MouseCommand, possibly with phase flags
  Element* target = nullptr;
  Point pos;      // relative to the element
  Point posView;  // relative to the window
  // Button bits; for the wheel the high 16 bits hold the delta.
  uint32_t buttonState = 0;
  uint32_t altState = 0;  // KeyboardState bits
};

struct KeyParams {
  uint32_t cmd = 0;  // KeyCommand, possibly with phase flags
  Element* target = nullptr;
  uint32_t keyCode = 0;  // the character for kKeyChar
  uint32_t altState = 0;
};

struct FocusParams {
  uint32_t cmd = 0;
  Element* target = nullptr;
};

}  // namespace uie

namespace sciter {

// The element procedure's handlers; each answers whether it handled the
// event.
class event_handler_raw {
 public:
  virtual void attached(uie::Element* /*he*/) {}
  virtual void detached(uie::Element* /*he*/) {}
  // The event groups the behaviour wants; attach and detach come always.
  virtual uint32_t subscription() { return uie::kHandleAll; }
  virtual bool handleMouse(uie::Element*, uie::MouseParams&) { return false; }
  virtual bool handleKey(uie::Element*, uie::KeyParams&) { return false; }
  virtual bool handleFocus(uie::Element*, uie::FocusParams&) { return false; }
  virtual bool handleEvent(uie::Element*, uie::BehaviorEvent&) { return false; }

 protected:
  virtual ~event_handler_raw() = default;
};

// A behaviour object: reference-counted as a script object. It starts with
// one reference of its own, which it gives back itself when it is done
// (usually in detached()); the element it is attached to holds another.
class event_handler : public event_handler_raw, public om::asset<event_handler> {
 public:
  event_handler() { asset_add_ref(); }

 protected:
  ~event_handler() override = default;
};

class behavior_factory {
 public:
  // Links the factory at the head of the list; name must outlive it.
  explicit behavior_factory(const char* name);
  virtual ~behavior_factory();
  behavior_factory(const behavior_factory&) = delete;
  behavior_factory& operator=(const behavior_factory&) = delete;

  // A new behaviour for the element, or null.
  virtual event_handler* create(uie::Element* he) = 0;

  const char* name() const { return name_; }
  behavior_factory* next() const { return next_; }
  static behavior_factory* head();

 private:
  const char* name_;
  behavior_factory* next_;
};

}  // namespace sciter

namespace uie {

// The first factory of that exact name, or null.
sciter::behavior_factory* findBehaviorFactory(std::string_view name);

// Creates the named behaviour and attaches it to the element; null when no
// factory knows the name or the factory made nothing (the engine's own
// behaviours are then used).
sciter::event_handler* attachBehaviorByName(Element* he, std::string_view name);

// Hands an event to the element's behaviours that subscribed to its group,
// in attachment order, until one handles it.
bool dispatchMouse(Element* he, MouseParams& params);
bool dispatchKey(Element* he, KeyParams& params);
bool dispatchFocus(Element* he, FocusParams& params);
bool dispatchBehaviorEvent(Element* he, BehaviorEvent& event);

}  // namespace uie
