#pragma once

namespace UCC::UI {

// A pointer as the %p of a log line takes it.
inline void* P(const void* p) { return const_cast<void*>(p); }

}  // namespace UCC::UI
