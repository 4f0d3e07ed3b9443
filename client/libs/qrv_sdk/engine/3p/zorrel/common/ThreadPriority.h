// Operating-system thread priorities.
#pragma once

#include <pthread.h>

namespace Utils {

// 1 the lowest priority, 2 normal, 3 the highest; any other level leaves the
// thread unchanged. A level the process may not take is silently kept as is.
void setThreadPriority(pthread_t thread, int level);

}  // namespace Utils
