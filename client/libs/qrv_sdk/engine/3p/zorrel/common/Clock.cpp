#include "common/Clock.h"

#include <chrono>
#include <ctime>

namespace Utils {

namespace {

using SteadyClock = std::chrono::steady_clock;

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             SteadyClock::now().time_since_epoch())
      .count();
}

// Taken in this order at static initialisation: the steady base first, then the
// offsets from it, then the wall clock. Initialised before other statics of the
// program so that their constructors may already read the clock.
struct ProcessClock {
  int64_t baseNs = steadyNs();
  int64_t startOffsetMs = (steadyNs() - baseNs) / 1000000;
  int64_t startOffsetNs = steadyNs() - baseNs;
  int64_t wallStartSec = static_cast<int64_t>(std::time(nullptr));
};

__attribute__((init_priority(101))) ProcessClock g_clock;

}  // namespace

int64_t getUptimeMs() { return (steadyNs() - g_clock.baseNs) / 1000000 - g_clock.startOffsetMs; }

int64_t getUptimeNs() { return steadyNs() - g_clock.baseNs - g_clock.startOffsetNs; }

int64_t startOffsetMs() { return g_clock.startOffsetMs; }

int64_t startWallClockSec() { return g_clock.wallStartSec; }

}  // namespace Utils
