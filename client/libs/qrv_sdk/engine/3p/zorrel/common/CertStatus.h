// Certificate verification statuses, named as the trust errors that the
// TLS transport's warning line prints.
#pragma once

#include <cstdint>

namespace SSLCertStatus {

// The consecutive trust error values 0x800B0101 to 0x800B0110.
enum : uint32_t {
  OK = 0,
  CERT_E_EXPIRED = 0x800B0101,
  CERT_E_VALIDITYPERIODNESTING = 0x800B0102,
  CERT_E_ROLE = 0x800B0103,
  CERT_E_PATHLENCONST = 0x800B0104,
  CERT_E_CRITICAL = 0x800B0105,
  CERT_E_PURPOSE = 0x800B0106,
  CERT_E_ISSUERCHAINING = 0x800B0107,
  CERT_E_MALFORMED = 0x800B0108,
  CERT_E_UNTRUSTEDROOT = 0x800B0109,
  CERT_E_CHAINING = 0x800B010A,
  TRUST_E_FAIL = 0x800B010B,
  CERT_E_REVOKED = 0x800B010C,
  CERT_E_UNTRUSTEDTESTROOT = 0x800B010D,
  CERT_E_REVOCATION_FAILURE = 0x800B010E,
  CERT_E_CN_NO_MATCH = 0x800B010F,
  CERT_E_WRONG_USAGE = 0x800B0110,
};

// "OK", the status's own symbol, or "(unknown)".
const char* name(uint32_t status);

// Maps an OpenSSL X509_V_ERR_* verification result onto a status.
uint32_t fromVerifyResult(long verifyResult);

}  // namespace SSLCertStatus
