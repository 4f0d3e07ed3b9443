// Engine windows. sciter::window is the native side of one top-level window:
// it owns the back end that shows it (headless or a real one), is the host
// of its page (resource loading, behaviours) and the window-level handler of
// all its events, and receives the named UI events while it is open.
//
// Lifetime: a window is a reference-counted script object. Creating it takes
// one reference that the window gives back when its native window is
// destroyed (setState(Closed)); whoever keeps the pointer takes its own.
//
// Threading: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ui/engine/Behavior.h"
#include "ui/engine/Events.h"
#include "ui/engine/Host.h"

namespace sciter {
class window;
}

namespace uie {

enum WindowFlags : uint32_t {
  kWindowTitleBar = 0x2,
  kWindowTool = 0x8,
  kWindowControls = 0x10,
};

enum class WindowState : uint32_t {
  Closed = 0,
  Shown = 1,
  Minimized = 2,
  Maximized = 3,
  Hidden = 4,
  FullScreen = 5,
};

// What shows a window: one per window, made by the installed back end.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual NativeHandle handle() const = 0;
  // Fetches the page through the owner's host and builds its document.
  virtual bool load(const std::string& url) = 0;
  virtual Element* root() const = 0;
  virtual WindowState state() const = 0;
  // Never called with Closed: that is destroy().
  virtual void setState(WindowState state, int param) = 0;
  // Destroys the native window and unloads the page (its behaviours are
  // detached); param is passed on to the platform. The back end is deleted
  // right after.
  virtual void destroy(int param) = 0;
  virtual void activate(bool bringToFront) = 0;
  // Brings the window in front of the others without giving it the
  // keyboard.
  virtual void raise() {}
  // The window has the keyboard focus of the desktop (it is the active one).
  virtual bool isActive() const { return false; }
  // A named UI event for the page's global-event subscriptions.
  virtual bool deliver(const BehaviorEvent& event) = 0;
};

using BackendFactory =
    std::function<std::unique_ptr<WindowBackend>(sciter::window& owner, uint32_t flags)>;

// The back end that new windows use; the headless one or a real one.
void setWindowBackend(BackendFactory factory);

}  // namespace uie

namespace sciter {

class window : public event_handler, public host<window>, private uie::EventReceiver {
 public:
  // Creates the native window through the installed back end; without one
  // the window stays closed and load() fails.
  explicit window(uint32_t flags);

  bool load(const std::string& url);
  uie::NativeHandle handle() const;
  uie::Element* root() const;
  uie::WindowState state() const;
  // Closed destroys the native window and gives back the creation
  // reference, which may delete this window. A back end whose native window
  // is closed by the user calls this too, as the last thing it does.
  void setState(uie::WindowState state, int param = 0);
  void activate(bool bringToFront);
  void raise();
  // Open, the desktop's active window and not minimised.
  bool isInFront() const;
  bool isOpen() const { return backend_ != nullptr; }
  uie::WindowBackend* backend() const { return backend_.get(); }

 protected:
  ~window() override;

 private:
  bool onCustomEvent(const uie::BehaviorEvent& event) override;

  std::unique_ptr<uie::WindowBackend> backend_;
  // A window closed by one of its own event handlers keeps its back end
  // until the delivery has unwound.
  std::unique_ptr<uie::WindowBackend> retired_;
  int delivering_ = 0;
};

}  // namespace sciter
