// A set of observers that a publisher derives from. notify() calls every
// registered observer in ascending order of its address.
//
// Threading: any thread may add, remove or notify; the set has its own
// recursive lock, held during notify, so an observer may add or remove
// observers (itself included) from inside its notification. An observer
// removed during a notification is not called after its removal.
#pragma once

#include <mutex>
#include <set>
#include <vector>

namespace gn {

template <class Observer>
class Observable {
 public:
  void addObserver(Observer* observer) {
    std::lock_guard<std::recursive_mutex> guard(observersLock_);
    observers_.insert(observer);
  }

  void removeObserver(Observer* observer) {
    std::lock_guard<std::recursive_mutex> guard(observersLock_);
    observers_.erase(observer);
  }

  template <class F>
  void notify(F&& call) {
    std::lock_guard<std::recursive_mutex> guard(observersLock_);
    // Walk a copy: a notification may change the set.
    const std::vector<Observer*> snapshot(observers_.begin(), observers_.end());
    for (Observer* observer : snapshot)
      if (observers_.count(observer)) call(observer);
  }

  bool hasObserver(Observer* observer) const {
    std::lock_guard<std::recursive_mutex> guard(observersLock_);
    return observers_.count(observer) != 0;
  }

  size_t observerCount() const {
    std::lock_guard<std::recursive_mutex> guard(observersLock_);
    return observers_.size();
  }

 protected:
  ~Observable() = default;

 private:
  mutable std::recursive_mutex observersLock_;
  std::set<Observer*> observers_;
};

}  // namespace gn
