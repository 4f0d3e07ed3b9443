#include "async/DeferTask.h"

#include <cassert>
#include <memory>
#include <utility>

#include "async/TaskList.h"

namespace async {

deferTask::deferTask(uint32_t delayMs, std::function<void()> callable)
    : callable_(std::move(callable)), delayMs_(delayMs) {
  assert(callable_);
}

deferTask::deferTask(std::function<void()> callable, uint32_t delayMs)
    : deferTask(delayMs, std::move(callable)) {}

void deferTask::cancel() {
  cancelled_ = true;
  deadline_ = 0;
  step();
}

void deferTask::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    // A task cancelled before its first step ends at its first step: it
    // would otherwise wait out its delay with nothing left to do, and be
    // counted as unfinished by a drain at exit.
    if (cancelled_) return;
    deadline_ = now() + delayMs_;
    while (now() < deadline_) BOOST_ASIO_CORO_YIELD;
    if (!cancelled_) callable_();
  }
}

std::shared_ptr<job> defer(std::function<void()> callable, uint32_t delayMs) {
  auto task = std::make_shared<deferTask>(delayMs, std::move(callable));
  task_list::add(task);
  return task;
}

std::shared_ptr<job> defer(std::function<void()> callable) { return defer(std::move(callable), 0); }

std::shared_ptr<job> defer(uint32_t delayMs, std::function<void()> callable) {
  return defer(std::move(callable), delayMs);
}

}  // namespace async
