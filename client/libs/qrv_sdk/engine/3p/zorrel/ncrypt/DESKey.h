// Single-block DES as NTLM uses it: 7-byte keys, one block in ECB mode.
#pragma once

#include <cstdint>

struct evp_cipher_ctx_st;

namespace NCrypt {

// One thread at a time.
class DESKey {
 public:
  DESKey();
  DESKey(const DESKey&) = delete;
  DESKey& operator=(const DESKey&) = delete;
  ~DESKey();

  // Spreads the 56 key bits over 8 bytes (7 bits each), sets odd parity and
  // replaces the previous key. Throws Exception when DES is not available.
  void setKey(const uint8_t key7[7]);
  // Encrypts one 8-byte block with the current key, no padding.
  void encryptBlock(const uint8_t in[8], uint8_t out[8]);

 private:
  evp_cipher_ctx_st* m_ctx = nullptr;
};

}  // namespace NCrypt
