// A job that calls its callable once, a delay after its first step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "async/Clock.h"
#include "async/Job.h"

namespace async {

// The delay counts from the first step, not from creation. An owner that wants
// to cancel keeps a shared pointer and calls cancel().
class deferTask : public job {
 public:
  deferTask(uint32_t delayMs, std::function<void()> callable);
  deferTask(std::function<void()> callable, uint32_t delayMs);

  // The callable is never called, and the task finishes at once.
  void cancel();
  bool cancelled() const { return cancelled_; }

 protected:
  void run() override;
  // Before the first step and once cancelled the deadline is 0: due at once.
  TickMs dueAtWhileRunning() const override { return deadline_; }

 private:
  TickMs deadline_ = 0;
  std::function<void()> callable_;
  uint32_t delayMs_;
  bool cancelled_ = false;
};

// Runs the callable on the first pass of the task list at least delayMs after
// the job's first step; 0 means the next pass. Each answers the job, which is
// on the list already.
std::shared_ptr<job> defer(std::function<void()> callable, uint32_t delayMs);
std::shared_ptr<job> defer(std::function<void()> callable);
std::shared_ptr<job> defer(uint32_t delayMs, std::function<void()> callable);

}  // namespace async
