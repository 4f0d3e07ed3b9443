// Base of most controllers: a state-changed signal for native listeners and
// the name of the UI event that tells the pages about the same change.
//
// Threading: owned by the controller's thread, which is the UI thread for
// every controller that posts; notifyStateChanged runs there.
#pragma once

#include <string>

#include <boost/signals2/signal.hpp>

namespace Controllers {

class WithStateChangedSignal {
 public:
  using StateChangedSignal = boost::signals2::signal<void()>;

  // An empty event name posts nothing; the signal is still emitted.
  explicit WithStateChangedSignal(std::string eventName);
  virtual ~WithStateChangedSignal();

  WithStateChangedSignal(const WithStateChangedSignal&) = delete;
  WithStateChangedSignal& operator=(const WithStateChangedSignal&) = delete;

  // Emits the signal first, so that native listeners have seen the change
  // before any page asks for it, then posts the event without a value.
  void notifyStateChanged();

  const std::string& getEventName() const { return eventName; }

  StateChangedSignal stateChanged;

 protected:
  const std::string eventName;
};

}  // namespace Controllers
