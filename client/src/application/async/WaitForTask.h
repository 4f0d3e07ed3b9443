// A job that runs an action once a condition holds.
#pragma once

#include <functional>
#include <memory>

#include "async/Job.h"

namespace async {

// The condition is tried on every step, the first one included.
class waitForTask : public job {
 public:
  waitForTask(std::function<bool()> condition, std::function<void()> action);

 protected:
  void run() override;

 private:
  std::function<bool()> condition_;
  std::function<void()> action_;
};

// Answers the job, which is on the list already.
std::shared_ptr<job> waitFor(std::function<bool()> condition, std::function<void()> action);

}  // namespace async
