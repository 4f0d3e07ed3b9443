// A job that calls back once another job has finished.
#pragma once

#include <functional>
#include <memory>

#include "async/Job.h"

namespace async {

class completionCallbackTask : public job {
 public:
  completionCallbackTask(std::shared_ptr<job> awaited, std::function<void()> callback);

 protected:
  void run() override;

 private:
  std::shared_ptr<job> awaited_;
  std::function<void()> callback_;
};

// Calls the callback on the first pass that finds the job finished, or, for
// a job someone waits on (task_list::stepSoon), soon after the soon step that
// finishes it. The job itself is not added here: it must already be on the
// list or be added by the caller.
void addCompletionCallback(std::shared_ptr<job> awaited, std::function<void()> callback);

}  // namespace async
