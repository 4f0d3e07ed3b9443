#include "common/ThreadPriority.h"

#include <sched.h>

namespace Utils {

void setThreadPriority(pthread_t thread, int level) {
  sched_param param{};
  switch (level) {
    case 1:
      pthread_setschedparam(thread, SCHED_IDLE, &param);
      break;
    case 2:
      pthread_setschedparam(thread, SCHED_OTHER, &param);
      break;
    case 3:
      // Real-time scheduling needs a privilege most users lack; then the
      // thread keeps its priority.
      param.sched_priority = sched_get_priority_min(SCHED_RR);
      pthread_setschedparam(thread, SCHED_RR, &param);
      break;
    default:
      break;
  }
}

}  // namespace Utils
