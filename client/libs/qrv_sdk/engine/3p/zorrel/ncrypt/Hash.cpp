#include "ncrypt/Hash.h"

#include <cstring>

#include <openssl/err.h>
#include <openssl/evp.h>

#include "LegacyProvider.h"
#include "common/Logger.h"

namespace NCrypt {

namespace {

// Fetched once per process; EVP_MD objects are immutable and thread-safe.
const EVP_MD* digestFor(unsigned algorithm) {
  switch (algorithm) {
    case 0x8002: {
      static const EVP_MD* md =
          legacyContext() ? EVP_MD_fetch(legacyContext(), "MD4", nullptr) : nullptr;
      return md;
    }
    case 0x8003: {
      static const EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
      return md;
    }
    case 0x8004: {
      static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
      return md;
    }
    case 0x800C: {
      static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
      return md;
    }
  }
  return nullptr;
}

}  // namespace

EVPHash::EVPHash(unsigned algorithm, size_t digestSize)
    : m_algorithm(algorithm), m_digestSize(digestSize) {
  m_ctx = EVP_MD_CTX_new();
  create();
}

EVPHash::~EVPHash() { EVP_MD_CTX_free(m_ctx); }

void EVPHash::create() {
  const EVP_MD* md = digestFor(m_algorithm);
  m_ok = m_ctx && md && EVP_DigestInit_ex(m_ctx, md, nullptr) == 1;
  if (!m_ok)
    LOG_PNC("Fail create WIN32 crypto hash 0x%08X, error: 0x%08X", m_algorithm,
            static_cast<unsigned>(ERR_get_error()));
}

void EVPHash::reset() { create(); }

void EVPHash::update(const void* data, size_t count) {
  if (!m_ok)
    return;
  if (EVP_DigestUpdate(m_ctx, data, count) != 1) {
    m_ok = false;
    LOG_PNC("Fail update WIN32 crypto hash error: 0x%08X",
            static_cast<unsigned>(ERR_get_error()));
  }
}

bool EVPHash::final(uint8_t* out) {
  if (!m_ok) return false;
  // The digest comes from a copy, so the context stays open and a second
  // final gives the same value.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  const bool ok = copy && EVP_MD_CTX_copy_ex(copy, m_ctx) == 1 &&
                  EVP_DigestFinal_ex(copy, digest, &n) == 1 && n == m_digestSize;
  EVP_MD_CTX_free(copy);
  if (!ok) return false;
  std::memcpy(out, digest, n);
  return true;
}

void EVPHash::getValue(uint8_t* out) {
  unsigned int n = 0;
  if (!m_ok || EVP_DigestFinal_ex(m_ctx, out, &n) != 1 || n != m_digestSize)
    std::memset(out, 0, m_digestSize);
  // The context is spent after finalising; a further getValue without reset
  // gives zeros rather than reading a finished context.
  m_ok = false;
}

}  // namespace NCrypt
