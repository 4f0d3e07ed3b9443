// Named UI events. A custom event (command 0xF0, no target) goes to every open
// window, either posted (queued through the poster and delivered after the
// current native call has returned, in posting order) or sent (delivered to
// every window before fireEvent returns).
//
// Threading: fireEvent, the receivers and their registration belong to the UI
// thread. The poster must run its callables on the UI thread, one after the
// other, in the order they were given.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "ui/engine/Value.h"

namespace sciter {
class video_destination;
}

namespace uie {

class Element;

inline constexpr uint32_t kCustomEvent = 0xF0;
inline constexpr uint32_t kDocumentComplete = 0x98;

// The engine's behaviour event record.
struct BehaviorEvent {
  uint32_t cmd = 0;
  Element* target = nullptr;
  Element* source = nullptr;
  uint32_t reason = 0;
  // The bind request's (212) destination; null otherwise.
  sciter::video_destination* videoDestination = nullptr;
  Value data;
  std::u16string name;
};

// Builds a custom event with the name converted from UTF-8.
BehaviorEvent makeCustomEvent(std::string_view name, Value data);

// Something that receives custom events: every open window registers one.
class EventReceiver {
 public:
  virtual bool onCustomEvent(const BehaviorEvent& event) = 0;

 protected:
  ~EventReceiver() = default;
};

void addEventReceiver(EventReceiver* receiver);
void removeEventReceiver(EventReceiver* receiver);

// Queues a callable to run later on the UI thread. The application wires it
// to its UI thread's message queue; tests use a TaskFifo.
using Poster = std::function<void(std::function<void()>)>;
void setPoster(Poster poster);

// Fires a custom event to the receivers registered when it is delivered.
// Sent events answer whether a receiver handled it; posted ones answer true
// once queued. Without a poster a posted event is dropped with a log line.
bool fireEvent(const BehaviorEvent& event, bool post);

// True while a sent event is being delivered, so that a receiver whose page
// runs elsewhere knows it must not return before the page has handled it.
bool isSendingEvent();

// A first-in first-out queue of callables, drained explicitly. Thread-safe:
// post() may be called from any thread; drain() from the owning thread.
class TaskFifo {
 public:
  void post(std::function<void()> task);
  // Runs queued callables, including ones queued while draining, until the
  // queue is empty. Returns how many ran.
  size_t drain();
  size_t size() const;
  Poster poster();

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace uie
