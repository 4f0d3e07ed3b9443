// The SDES key set of one medium (RFC 4568 "a=crypto" lines): the keys this
// client offers, the ones read from the far side's SDP, and the single suite
// kept once an answer has been negotiated.
//
// Threads: a plain value; copies may go to any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gn {

class CryptoSuites {
 public:
  enum Suite : int32_t {
    CS_AES_CM_128_HMAC_SHA1_80 = 1,
    CS_AES_CM_128_HMAC_SHA1_32 = 2,
    // Only read: the gateway describes the screen-data endpoint's TLS
    // certificate with them.
    CS_SSL_CRT_SHA1 = 3,
    CS_SSL_CRT_CNAME = 4,
  };

  struct Entry {
    int32_t tag = 0;
    int32_t suite = 0;
    std::vector<uint8_t> key;  // 30 bytes (16 master key + 14 salt) for suites 1 and 2
    bool operator==(const Entry&) const = default;
  };

  // Empty, or (generate) tag 2 suite 1 and tag 3 suite 2, each with 30 bytes
  // from the system's secure random generator. Throws VoIPException when the
  // generator fails.
  explicit CryptoSuites(bool generate = false);
  // The crypto lines among one SDP media section's attribute lines (each
  // the text after "a="). Bad lines are logged and skipped.
  explicit CryptoSuites(const std::vector<std::string>& attributeLines);
  // One entry with tag suite + 1 from a base64 key text; throws Exception
  // ("BASE64 sequence end unexpectedly", ...) on a malformed text.
  CryptoSuites(const std::string& keyText, int32_t suite);

  // Keeps the first local entry whose suite the far side lists, in the far
  // side's order; throws VoIPException "Crypto suites negotiation failure".
  void negotiate(const CryptoSuites& remote);
  // One "a=crypto:<tag> <name> inline:<base64 without '='>" line per entry,
  // each ended with LF.
  std::string toSDP() const;

  std::vector<uint8_t> firstKey() const;
  int32_t firstSuite() const;
  std::optional<std::vector<uint8_t>> keyOf(int32_t suite) const;
  bool isEmpty() const { return m_entries.empty(); }
  const std::vector<Entry>& entries() const { return m_entries; }

  // "AES_CM_128_HMAC_SHA1_80", ... or "UNKNOWN".
  static const char* suiteName(int32_t suite);
  // The text with everything after each "inline:" replaced by "***", for log
  // lines and error texts.
  static std::string maskKeys(const std::string& text);

 private:
  // Throws std::exception with the (masked) reason.
  void parseLine(const std::string& line);

  std::vector<Entry> m_entries;
};

}  // namespace gn
