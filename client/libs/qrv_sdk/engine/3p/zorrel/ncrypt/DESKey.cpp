/*
 * Encrypts single DES blocks with 7-byte keys through one reusable OpenSSL context. The cipher
 * comes from the legacy library context, as OpenSSL 3 keeps DES-ECB out of its default provider.
 * setKey must succeed before encryptBlock, which uses the key the context holds.
 */
#include "ncrypt/DESKey.h"

#include <openssl/evp.h>

#include "LegacyProvider.h"
#include "common/Exception.h"

namespace NCrypt {

namespace {

const EVP_CIPHER* desEcb() {
  // Fetched on first use and kept for the process; a failed fetch is kept too and not tried again.
  static const EVP_CIPHER* cipher =
      legacyContext() ? EVP_CIPHER_fetch(legacyContext(), "DES-ECB", nullptr) : nullptr;
  return cipher;
}

uint8_t withOddParity(uint8_t b) {
  // Bit 0 is the parity bit: 0x03 becomes 0x02, already odd, and 0x06 becomes 0x07.
  b &= 0xFE;
  int bits = __builtin_popcount(b);
  return (bits & 1) ? b : static_cast<uint8_t>(b | 1);
}

}  // namespace

DESKey::DESKey() : m_ctx(EVP_CIPHER_CTX_new()) {}

DESKey::~DESKey() { EVP_CIPHER_CTX_free(m_ctx); }

void DESKey::setKey(const uint8_t k[7]) {
  uint8_t key[8];
  key[0] = k[0];
  // The lowest bit of k[0], lost to parity in key[0], comes back as the top bit here: k[0] = 0x01
  // with k[1] = 0 gives 0x80.
  key[1] = static_cast<uint8_t>((k[0] << 7) | (k[1] >> 1));
  key[2] = static_cast<uint8_t>((k[1] << 6) | (k[2] >> 2));
  key[3] = static_cast<uint8_t>((k[2] << 5) | (k[3] >> 3));
  key[4] = static_cast<uint8_t>((k[3] << 4) | (k[4] >> 4));
  key[5] = static_cast<uint8_t>((k[4] << 3) | (k[5] >> 5));
  key[6] = static_cast<uint8_t>((k[5] << 2) | (k[6] >> 6));
  key[7] = static_cast<uint8_t>(k[6] << 1);
  for (uint8_t& b : key)
    b = withOddParity(b);
  const EVP_CIPHER* cipher = desEcb();
  // A context the constructor failed to allocate is caught here.
  if (!m_ctx || !cipher || EVP_EncryptInit_ex2(m_ctx, cipher, key, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(m_ctx, 0) != 1)
    Exception::raise("DES is not available");
}

void DESKey::encryptBlock(const uint8_t in[8], uint8_t out[8]) {
  int n = 0;
  if (EVP_EncryptUpdate(m_ctx, out, &n, in, 8) != 1 || n != 8)
    Exception::raise("DES encryption failed");
}

}  // namespace NCrypt
