#include "async/WaitForWithTimeoutTask.h"

#include <cassert>
#include <memory>
#include <utility>

#include "async/TaskList.h"

namespace async {

waitForWithTimeoutTask::waitForWithTimeoutTask(std::function<bool()> condition,
                                               std::function<void(bool)> result,
                                               uint32_t timeLimitMs, uint32_t initialDelayMs)
    : condition_(std::move(condition)),
      result_(std::move(result)),
      timeLimitMs_(timeLimitMs),
      initialDelayMs_(initialDelayMs) {
  assert(condition_ && result_);
}

void waitForWithTimeoutTask::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    if (initialDelayMs_ != 0) {
      deadline_ = now() + initialDelayMs_;
      delaying_ = true;
      while (now() < deadline_) BOOST_ASIO_CORO_YIELD;
      delaying_ = false;
    }
    deadline_ = now() + timeLimitMs_;
    for (;;) {
      if (condition_()) {
        result_(true);
        return;
      }
      if (now() >= deadline_) {
        result_(false);
        return;
      }
      BOOST_ASIO_CORO_YIELD;
    }
  }
}

void waitForWithTimeout(std::function<bool()> condition, std::function<void(bool)> result,
                        uint32_t timeLimitMs, uint32_t initialDelayMs) {
  task_list::add(std::make_shared<waitForWithTimeoutTask>(
      std::move(condition), std::move(result), timeLimitMs, initialDelayMs));
}

void waitForWithTimeout(std::function<bool()> condition, uint32_t timeLimitMs,
                        uint32_t initialDelayMs, std::function<void(bool)> result) {
  waitForWithTimeout(std::move(condition), std::move(result), timeLimitMs, initialDelayMs);
}

void waitForWithTimeout(std::function<bool()> condition, uint32_t timeLimitMs,
                        std::function<void(bool)> result) {
  waitForWithTimeout(std::move(condition), std::move(result), timeLimitMs, 0);
}

}  // namespace async
