// A server certificate (its DER bytes) and the process-wide memory of
// certificates that failed verification.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/RefObj.h"

class SSLCertificate {
 public:
  // A shared copy of the DER encoding.
  class Data : public RefObj {
   public:
    Data(const uint8_t* der, size_t size) : bytes(der, der + size) {}
    const std::vector<uint8_t> bytes;
  };

  SSLCertificate(const uint8_t* der, size_t size);
  const std::vector<uint8_t>& der() const { return m_data.as<Data>()->bytes; }

  // By the length of the encoding, then by its bytes taken as unsigned.
  bool operator<(const SSLCertificate& other) const;

 private:
  RefObj::Ptr m_data;
};

// SHA-1 of a DER encoding as hexadecimal without separators: 40 upper-case
// digits, or lower-case for the data-protocol and VoIP users.
std::string certificateFingerprint(const uint8_t* der, size_t size, bool upperCase = true);

// Shared by the transports of every loop; guarded by its mutex.
class CertificateManager {
 public:
  // Remembers the certificate and logs whether it is new; always refuses:
  // a certificate that failed verification is never accepted later.
  bool checkBadCertificate(const SSLCertificate& certificate, const std::string& description);
  size_t badCount() const;

 private:
  mutable std::mutex m_lock;
  std::set<SSLCertificate> m_bad;  // guarded by m_lock
};
