// The fan-out of one SDK notification interface to the GUI listeners that
// subscribed to it, on the UI thread.
#pragma once

#include <functional>
#include <set>
#include <utility>

#include "application/MessageWindow.h"

namespace Application {

// D is the interface's null delegate: listeners derive from it and override
// what they care about.
//
// Thread: post() on any thread (SDK threads); subscribe, unsubscribe and the
// deliveries on the UI thread only, so the listener set takes no lock. The
// adaptor must outlive every call it has posted (the application's adaptors
// live as long as the process).
template <class D>
class OneToManyGUIAdaptor {
 public:
  // One interface operation with copies of its arguments.
  using BoundCall = std::function<void(D*)>;

  OneToManyGUIAdaptor() = default;
  OneToManyGUIAdaptor(const OneToManyGUIAdaptor&) = delete;
  OneToManyGUIAdaptor& operator=(const OneToManyGUIAdaptor&) = delete;

  // A listener is held once; it must unsubscribe before its storage is freed.
  void subscribe(D* listener) { listeners_.insert(listener); }
  void unsubscribe(D* listener) { listeners_.erase(listener); }
  bool isSubscribed(D* listener) const { return listeners_.count(listener) != 0; }

  // Queues the call for the UI thread and returns at once. Calls posted from
  // one thread, by any adaptor, are delivered in posting order.
  void post(BoundCall call) {
    runOnUIThread([this, call = std::move(call)] { deliver(call); });
  }

  // Calls every listener of a snapshot of the set, in address order, that is
  // still subscribed when its turn comes: a listener removed during the
  // delivery is not called afterwards, one added is not called this time.
  void deliver(const BoundCall& call) {
    const std::set<D*> snapshot = listeners_;
    for (D* listener : snapshot)
      if (listeners_.count(listener)) call(listener);
  }

 private:
  std::set<D*> listeners_;
};

// An implementation of the SDK interface (through its null delegate D) that
// is at the same time the fan-out to D listeners.
template <class D, class G>
class DelegateAdaptorBase : public D, public G {};

}  // namespace Application
