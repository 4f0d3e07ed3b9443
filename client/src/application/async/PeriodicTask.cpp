#include "async/PeriodicTask.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace async {

periodicTask::periodicTask(std::function<bool()> callable, uint32_t intervalMs)
    : callable_(std::move(callable)), intervalMs_(std::max<uint32_t>(intervalMs, 1)) {
  assert(callable_);
}

void periodicTask::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    if (!keepGoing_) return;
    deadline_ = now() + intervalMs_;
    for (;;) {
      while (now() >= deadline_) {
        keepGoing_ = callable_();
        if (!keepGoing_) return;
        deadline_ = now() + intervalMs_;
      }
      BOOST_ASIO_CORO_YIELD;
    }
  }
}

}  // namespace async
