// HMAC (RFC 2104) over any IHash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ncrypt/IHash.h"

namespace NCrypt {

// Usage: start(key), update(...) as often as needed, finish(out). The hash
// must outlive the HMAC; one thread at a time.
class HMAC {
 public:
  // digestSize and blockSize are those of the hash (MD5: 16 and 64).
  HMAC(IHash& hash, size_t digestSize, size_t blockSize);

  // A key longer than the block is hashed first; the inner pad goes to a
  // fresh hash and the outer pad is kept for finish.
  void start(const void* key, size_t keyLength);
  void update(const void* data, size_t count) { m_hash.update(data, count); }
  // Writes digestSize bytes; start again before the next message.
  void finish(uint8_t* out);

 private:
  IHash& m_hash;
  size_t m_digestSize;
  size_t m_blockSize;
  // Inner pad then outer pad, each of the block size.
  std::vector<uint8_t> m_pads;
};

}  // namespace NCrypt
