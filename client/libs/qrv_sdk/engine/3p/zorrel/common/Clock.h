// The process clock: 64-bit monotonic time since the base library started.
#pragma once

#include <cstdint>

namespace Utils {

// Milliseconds since the library's start; never wraps.
int64_t getUptimeMs();
// Older name of the same clock, kept for callers that use it.
inline int64_t getUptimeSec() { return getUptimeMs(); }
// Nanoseconds since the library's start.
int64_t getUptimeNs();
// The start offset in milliseconds and the wall-clock start in seconds, as
// taken at static initialisation (they seed the random generators).
int64_t startOffsetMs();
int64_t startWallClockSec();

}  // namespace Utils
