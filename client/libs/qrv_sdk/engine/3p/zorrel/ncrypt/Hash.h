// MD4, MD5, SHA-1 and SHA-256 over libcrypto. OpenSSL's types stay in Hash.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ncrypt/IHash.h"

struct evp_md_ctx_st;

namespace NCrypt {

// The common work of the four digests. A digest that cannot be created or fed
// logs at PNC and yields zero bytes instead of throwing: callers hash inside
// I/O handlers that must not unwind.
class EVPHash : public IHash {
 public:
  EVPHash(const EVPHash&) = delete;
  EVPHash& operator=(const EVPHash&) = delete;
  ~EVPHash() override;

  void reset() override;
  void update(const void* data, size_t count) override;
  bool final(uint8_t* out) override;
  void getValue(uint8_t* out) override;

  size_t digestSize() const { return m_digestSize; }

 protected:
  // algorithm: the numeric id that failure log lines carry (0x8002 MD4,
  // 0x8003 MD5, 0x8004 SHA-1, 0x800C SHA-256).
  EVPHash(unsigned algorithm, size_t digestSize);

 private:
  void create();

  evp_md_ctx_st* m_ctx = nullptr;
  unsigned m_algorithm;
  size_t m_digestSize;
  bool m_ok = false;
};

class MD4Hash : public EVPHash {
 public:
  static constexpr size_t kDigestSize = 16;
  static constexpr size_t kBlockSize = 64;
  MD4Hash() : EVPHash(0x8002, kDigestSize) {}
};

class MD5Hash : public EVPHash {
 public:
  static constexpr size_t kDigestSize = 16;
  static constexpr size_t kBlockSize = 64;
  MD5Hash() : EVPHash(0x8003, kDigestSize) {}
};

class SHA1Hash : public EVPHash {
 public:
  static constexpr size_t kDigestSize = 20;
  static constexpr size_t kBlockSize = 64;
  SHA1Hash() : EVPHash(0x8004, kDigestSize) {}
};

class SHA256Hash : public EVPHash {
 public:
  static constexpr size_t kDigestSize = 32;
  static constexpr size_t kBlockSize = 64;
  SHA256Hash() : EVPHash(0x800C, kDigestSize) {}
};

}  // namespace NCrypt
