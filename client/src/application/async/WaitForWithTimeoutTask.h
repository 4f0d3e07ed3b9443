// A job that waits for a condition, with a time limit.
#pragma once

#include <cstdint>
#include <functional>

#include "async/Clock.h"
#include "async/Job.h"

namespace async {

// After an optional initial delay, during which the condition is not called,
// the condition is tried on every step: the result callback receives true as
// soon as it holds, or false once the time limit has passed. The callback is
// called exactly once. A time limit of 0 tries the condition once.
class waitForWithTimeoutTask : public job {
 public:
  waitForWithTimeoutTask(std::function<bool()> condition, std::function<void(bool)> result,
                         uint32_t timeLimitMs, uint32_t initialDelayMs);

 protected:
  void run() override;
  // Only the initial delay is waited out; the condition is tried on every pass.
  TickMs dueAtWhileRunning() const override { return delaying_ ? deadline_ : kDueNow; }

 private:
  TickMs deadline_ = 0;
  bool delaying_ = false;
  std::function<bool()> condition_;
  std::function<void(bool)> result_;
  uint32_t timeLimitMs_;
  uint32_t initialDelayMs_;
};

void waitForWithTimeout(std::function<bool()> condition, std::function<void(bool)> result,
                        uint32_t timeLimitMs, uint32_t initialDelayMs = 0);
// The same with the result callback last, as some callers write it.
void waitForWithTimeout(std::function<bool()> condition, uint32_t timeLimitMs,
                        uint32_t initialDelayMs, std::function<void(bool)> result);
void waitForWithTimeout(std::function<bool()> condition, uint32_t timeLimitMs,
                        std::function<void(bool)> result);

}  // namespace async
