// A set of observers that a publisher derives from. notify() calls every
// registered observer in ascending order of its address.
//
// Threading: any thread may add, remove or notify; the set has its own
// recursive lock, held during notify, so an observer may add or remove
// observers (itself included) from inside its notification. The walk goes
// through the set in place: after each call the next observer is the first
// one whose address is above the one just called. So an observer added
// during a notification is called by it when its address is larger than the
// current one, and an observer removed during a notification is not called
// after its removal.
#pragma once

#include <boost/function/function_base.hpp>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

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

  // The callable is copied once; an empty one (a function wrapper without a
  // target) throws boost::bad_function_call when there is someone to call.
  // An exception from an observer ends the walk and reaches the caller.
  template <class F>
  void notify(F call) {
    std::lock_guard<std::recursive_mutex> guard(observersLock_);
    auto it = observers_.begin();
    while (it != observers_.end()) {
      Observer* const current = *it;
      if (isEmpty(call)) throw boost::bad_function_call();
      call(current);
      it = observers_.upper_bound(current);
    }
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
  // A function wrapper without a target; any other callable is never empty.
  template <class F>
  static bool isEmpty(const F& f) {
    if constexpr (requires { f.empty(); })
      return f.empty();
    else if constexpr (requires { f.operator bool(); })
      return !f.operator bool();
    else
      return false;
  }

  // Ordered by address as unsigned numbers.
  struct ByAddress {
    bool operator()(const Observer* a, const Observer* b) const {
      return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
    }
  };

  mutable std::recursive_mutex observersLock_;
  std::set<Observer*, ByAddress> observers_;
};

}  // namespace gn
