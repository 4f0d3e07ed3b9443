// The log line format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace Log {

struct LineTime {
  int year, month, day, hour, minute, second, millisecond;
};

// One line for the calling thread at the current local time:
// "[2021-03-04 05:06:07.089] [    MAIN] [INF] [audiocontrol:72] text\n".
void formatLine(std::ostream& out, uint32_t level, const char* file, int line,
                const char* message, size_t length);

// The same with the time and the thread given: the thread's log name when
// threadName is not null, otherwise its id ("{Not-any-thread}" for id 0).
void formatLine(std::ostream& out, const LineTime& time, const char* threadName,
                uint64_t threadId, uint32_t level, const char* file, int line,
                const char* message, size_t length);

// The calling thread's log name, or null when it has none.
const char* currentThreadName();

}  // namespace Log
