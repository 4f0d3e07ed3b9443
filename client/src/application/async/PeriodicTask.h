// A job that calls its callable every interval while the callable says so.
#pragma once

#include <cstdint>
#include <functional>

#include "async/Clock.h"
#include "async/Job.h"

namespace async {

// The first call comes one interval after the first step; each next deadline
// is measured from the moment the previous call returned. The job finishes
// when the callable answers false. Intervals below 1 ms are taken as 1 ms.
class periodicTask : public job {
 public:
  periodicTask(std::function<bool()> callable, uint32_t intervalMs);

 protected:
  void run() override;
  TickMs dueAtWhileRunning() const override { return deadline_; }

 private:
  TickMs deadline_ = 0;
  std::function<bool()> callable_;
  uint32_t intervalMs_;
  bool keepGoing_ = true;
};

}  // namespace async
