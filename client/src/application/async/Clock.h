// The millisecond clock every job of the UI thread's task list reads.
#pragma once

#include <cstdint>
#include <functional>

namespace async {

// Monotonic milliseconds. 64 bits wide, so deadlines computed as now + delay
// never wrap around during the life of the process.
using TickMs = uint64_t;

// The current time of the task library's clock.
TickMs now();

// Replaces the clock (tests install a fake one); an empty function restores
// the monotonic clock. Returns the clock that was installed before. UI thread
// only, like everything else in the task library.
std::function<TickMs()> setClock(std::function<TickMs()> clock);

}  // namespace async
