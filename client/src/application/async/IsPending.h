// Advancing a job that the caller holds instead of the task list.
#pragma once

#include <memory>

#include "async/Job.h"

namespace async {

// Steps the job once; true while it has not finished. An empty pointer is
// not pending.
inline bool isPending(const std::shared_ptr<job>& j) {
  if (!j) return false;
  j->step();
  return !j->isFinished();
}

}  // namespace async
