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
  // Writes the digest of everything fed since the last reset into the
  // caller's buffer, which holds the class's digest size; may be asked again
  // without a reset and gives the same digest. False, with the buffer
  // untouched, when the digest could not be made.
  virtual bool final(uint8_t* out) = 0;
  // Writes the digest of everything fed since the last reset, zeros when it
  // could not be made. Call reset before feeding more.
  virtual void getValue(uint8_t* out) = 0;
};

}  // namespace NCrypt
