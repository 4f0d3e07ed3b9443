// The number-lookup cache of a UI-side client as the lookup request answers
// it. This system has none; an application that keeps one subclasses this.
//
// Threads: the chat client's loop.
#pragma once

#include <cstdint>

namespace UCC::UI {

// Who is behind a number: numberKey is the number's decimal digits read as
// one integer; value 0 and flags -1 when the server knows nothing.
struct NLResult {
  uint64_t numberKey = 0;
  uint64_t value = 0;
  int32_t flagsA = -1;
  int32_t flagsB = -1;
};

class NLCache {
 public:
  virtual ~NLCache() = default;
  // Updates or answers the entry waiting for result.numberKey.
  virtual void onLookupResult(const NLResult& result) = 0;
};

}  // namespace UCC::UI
