/*
 * Computes a keyed digest by running one hash object twice: over the inner pad and the message,
 * then over the outer pad and the inner digest. The hash holds the running state from start to
 * finish, so nothing else may use it in between.
 */
#include "ncrypt/HMAC.h"

#include <algorithm>
#include <cassert>

namespace NCrypt {

HMAC::HMAC(IHash& hash, size_t digestSize, size_t blockSize)
    : m_hash(hash), m_digestSize(digestSize), m_blockSize(blockSize),
      m_pads(2 * blockSize) {
  // start writes the digest of a long key into a single block.
  assert(digestSize <= blockSize);
}

void HMAC::start(const void* key, size_t keyLength) {
  uint8_t* inner = m_pads.data();
  uint8_t* outer = inner + m_blockSize;
  std::fill(m_pads.begin(), m_pads.end(), 0);
  // With MD5, an 80-byte key becomes its 16-byte digest followed by 48 zero bytes.
  if (keyLength > m_blockSize) {
    m_hash.reset();
    m_hash.update(key, keyLength);
    m_hash.getValue(inner);
    keyLength = m_digestSize;
  } else if (keyLength) {
    std::copy_n(static_cast<const uint8_t*>(key), keyLength, inner);
  }
  for (size_t i = 0; i < m_blockSize; ++i) {
    // The outer pad comes first, because the next line overwrites the key held in inner.
    outer[i] = inner[i] ^ 0x5c;
    inner[i] ^= 0x36;
  }
  m_hash.reset();
  m_hash.update(inner, m_blockSize);
}

void HMAC::finish(uint8_t* out) {
  uint8_t innerDigest[128];
  assert(m_digestSize <= sizeof innerDigest);
  // Read before the reset, which discards the inner state.
  m_hash.getValue(innerDigest);
  m_hash.reset();
  m_hash.update(m_pads.data() + m_blockSize, m_blockSize);
  m_hash.update(innerDigest, m_digestSize);
  m_hash.getValue(out);
}

}  // namespace NCrypt
