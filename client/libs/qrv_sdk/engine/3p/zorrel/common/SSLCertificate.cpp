/*
 * Orders certificates by their DER bytes, hashes them into fingerprints and remembers the refused
 * ones in a set, where operator< decides what counts as a duplicate.
 */
#include "common/SSLCertificate.h"

#include <openssl/sha.h>

#include <algorithm>

#include "common/Logger.h"

SSLCertificate::SSLCertificate(const uint8_t* der, size_t size)
    : m_data(RefObj::Ptr::adopt(new Data(der, size))) {}

bool SSLCertificate::operator<(const SSLCertificate& other) const {
  const std::vector<uint8_t>& a = der();
  const std::vector<uint8_t>& b = other.der();
  if (a.size() != b.size()) return a.size() < b.size();
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

std::string certificateFingerprint(const uint8_t* der, size_t size, bool upperCase) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(der, size, digest);
  const char* hex = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA_DIGEST_LENGTH);
  for (unsigned char c : digest) {
    // High half first: byte 0x3A becomes "3A", so 20 digest bytes give 40 characters.
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

bool CertificateManager::checkBadCertificate(const SSLCertificate& certificate,
                                             const std::string& description) {
  bool isNew;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // second is false when an equal certificate is already stored. Only the set needs the lock, so
    // logging waits until it is released.
    isNew = m_bad.insert(certificate).second;
  }
  if (isNew)
    LOG_INF("Found new bad SSL certificate: %s", description.c_str());
  else
    LOG_INF("Have %s mark for bad SSL certificate: %s", "negative", description.c_str());
  return false;
}

size_t CertificateManager::badCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_bad.size();
}
