// The fake tick count of the UI thread's task list for one test: each test
// starts later than every pass of an earlier test in the same process, so a
// pass is due at once.
#pragma once

#include "async/Clock.h"

namespace analytics_test {

inline async::TickMs nextTestTicks() {
  static async::TickMs base = 0;
  return base += 10000000;
}

}  // namespace analytics_test
