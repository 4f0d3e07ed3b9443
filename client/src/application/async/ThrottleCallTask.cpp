#include "async/ThrottleCallTask.h"

#include <cassert>
#include <utility>

namespace async {

throttleCallTask::throttleCallTask(uint32_t intervalMs, std::function<void()> callable,
                                   bool leading)
    : callable_(std::move(callable)), intervalMs_(intervalMs), leading_(leading) {
  assert(callable_);
}

void throttleCallTask::request() {
  if (pending_) return;
  pending_ = true;
  windowEnd_ = now() + intervalMs_;
  step();
}

void throttleCallTask::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    for (;;) {
      while (active_ && !pending_) BOOST_ASIO_CORO_YIELD;
      if (!active_) return;
      if (leading_) callable_();
      while (active_ && now() < windowEnd_) BOOST_ASIO_CORO_YIELD;
      if (!active_) return;
      if (!leading_) callable_();
      pending_ = false;
    }
  }
}

}  // namespace async
