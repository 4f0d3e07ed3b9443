// Per-thread log names, private to the logger's units.
#pragma once

namespace Log::detail {

// Stores a copy of the name for the calling thread, replacing the previous
// one; the text is freed when the thread ends.
void setCurrentThreadName(const char* name);

}  // namespace Log::detail
