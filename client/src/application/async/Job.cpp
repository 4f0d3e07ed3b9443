#include "async/Job.h"

namespace async {

bool job::isFinished() const { return is_complete(); }

bool job::step() {
  if (isFinished()) return true;
  run();
  return isFinished();
}

}  // namespace async
