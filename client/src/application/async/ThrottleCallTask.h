// A job that turns bursts of requests into one call per interval.
#pragma once

#include <cstdint>
#include <functional>

#include "async/Clock.h"
#include "async/Job.h"

namespace async {

// The first request opens a window of one interval. A leading throttle calls
// at that first request; a trailing one calls when the window ends. Requests
// while a window is open are dropped. The owner keeps a shared pointer, puts
// the task on the list and calls request() whenever a call is wanted.
class throttleCallTask : public job {
 public:
  throttleCallTask(uint32_t intervalMs, std::function<void()> callable, bool leading);

  // Opens a window and steps the task at once, unless a call is pending.
  void request();
  // No further call: the task is finished at once (with no call to come, an
  // open window has nothing left to hold back), so a list drained right after
  // the stop counts nothing left; the list lets it go at its next pass.
  void stop() { active_ = false; }
  bool isFinished() const override { return !active_ || job::isFinished(); }

  bool pending() const { return pending_; }

 protected:
  void run() override;
  // Without a request only request() can give it work, and it steps the task.
  TickMs dueAtWhileRunning() const override { return pending_ ? windowEnd_ : kDueNever; }

 private:
  std::function<void()> callable_;
  uint32_t intervalMs_;
  TickMs windowEnd_ = 0;
  bool active_ = true;
  bool pending_ = false;
  bool leading_;
};

}  // namespace async
