// A message digest that can be fed in pieces and restarted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace NCrypt {

// Owned and used by one thread at a time.
class IHash {
 public:
  virtual ~IHash() = default;
  // Starts a new digest; what was fed before is forgotten.
  virtual void reset() = 0;
  virtual void update(const void* data, size_t count) = 0;
  // Writes the digest of everything fed since the last reset; the caller's
  // buffer holds the class's digest size. Call reset before feeding more.
  virtual void getValue(uint8_t* out) = 0;
};

}  // namespace NCrypt
