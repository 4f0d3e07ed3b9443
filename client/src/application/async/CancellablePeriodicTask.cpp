#include "async/CancellablePeriodicTask.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace async {

cancellablePeriodicTask::cancellablePeriodicTask(uint32_t intervalMs,
                                                 std::function<void()> callable)
    : callable_(std::move(callable)), intervalMs_(std::max<uint32_t>(intervalMs, 1)) {
  assert(callable_);
}

void cancellablePeriodicTask::cancel() {
  active_ = false;
  deadline_ = 0;
}

void cancellablePeriodicTask::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    if (!active_) return;
    deadline_ = now() + intervalMs_;
    for (;;) {
      while (now() < deadline_) BOOST_ASIO_CORO_YIELD;
      if (!active_) return;
      callable_();
      if (!active_) return;
      deadline_ = now() + intervalMs_;
    }
  }
}

}  // namespace async
