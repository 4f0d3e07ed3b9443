// A job that calls its callable every interval until its owner cancels it.
#pragma once

#include <cstdint>
#include <functional>

#include "async/Clock.h"
#include "async/Job.h"

namespace async {

// Intervals below 1 ms are taken as 1 ms. The owner keeps a shared pointer to
// cancel; the callable itself may cancel too.
class cancellablePeriodicTask : public job {
 public:
  cancellablePeriodicTask(uint32_t intervalMs, std::function<void()> callable);

  // The callable is not called again and the job is finished at once (the
  // list lets it go at its next pass).
  void cancel();
  bool active() const { return active_; }
  bool isFinished() const override { return !active_ || job::isFinished(); }

 protected:
  void run() override;
  TickMs dueAtWhileRunning() const override { return deadline_; }

 private:
  TickMs deadline_ = 0;
  bool active_ = true;
  std::function<void()> callable_;
  uint32_t intervalMs_;
};

}  // namespace async
