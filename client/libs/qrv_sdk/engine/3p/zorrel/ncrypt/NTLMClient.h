// The NTLM message arithmetic of the HTTP plug-in: the negotiate message it
// sends, the challenge it reads and the authenticate message it answers with.
// No I/O and no Base64; the plug-in wraps these bytes into headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Auth {

// What the client reads from a server's challenge (TYPE2) message.
struct NTLMChallenge {
  uint32_t flags = 0;
  std::array<uint8_t, 8> serverChallenge{};
  // Raw bytes as received; empty when the server sent none.
  std::string targetInfo;
};

// Owned by one thread at a time.
class NTLMClient {
 public:
  static constexpr uint32_t kNegotiateUnicode = 0x00000001;
  static constexpr uint32_t kNegotiateExtendedSessionSecurity = 0x00080000;
  // NEGOTIATE_OEM, REQUEST_TARGET, NEGOTIATE_NTLM, NEGOTIATE_ALWAYS_SIGN,
  // NEGOTIATE_EXTENDED_SESSIONSECURITY.
  static constexpr uint32_t kNegotiateFlags = 0x00088206;

  // Names and the password are sent as 8-bit text.
  NTLMClient(std::string user, std::string password, std::string workstation = {});

  // LM and plain NTLMv1 responses (a challenge with neither target
  // information nor extended session security) are refused unless allowed.
  void setAllowLegacyResponses(bool allow) { m_allowLegacy = allow; }
  bool allowLegacyResponses() const { return m_allowLegacy; }

  // The 32-byte negotiate (TYPE1) message.
  static std::string negotiateMessage();

  // Reads a challenge (TYPE2) message. Every field is checked against the
  // message's size; a malformed one throws Exception.
  static NTLMChallenge parseChallenge(const uint8_t* data, size_t size);

  // The authenticate (TYPE3) message for a challenge, with a client challenge
  // from the cryptographic random source and the current time. Throws
  // Exception "Unicode not supported in NTLM" when the server asks for
  // Unicode, and when only refused legacy responses are possible.
  std::string authenticateMessage(const NTLMChallenge& challenge) const;
  // The same with the client challenge and the timestamp (100 ns units since
  // 1601) given, for reproducible messages.
  std::string authenticateMessage(const NTLMChallenge& challenge,
                                  const std::array<uint8_t, 8>& clientChallenge,
                                  uint64_t timestamp) const;

  // Building blocks, exposed for known-answer checks.
  // MD4 of the password widened to 16 bits per byte, then 5 zero bytes.
  static std::array<uint8_t, 21> ntHash(const std::string& password);
  // The password's first 14 bytes upper-cased, each half a DES key over
  // "KGS!@#$%", then 5 zero bytes.
  static std::array<uint8_t, 21> lmHash(const std::string& password);
  // Three single-block DES encryptions of data with the 7-byte thirds of key.
  static std::array<uint8_t, 24> desl(const std::array<uint8_t, 21>& key, const uint8_t data[8]);

 private:
  std::string m_user;
  std::string m_password;
  std::string m_workstation;
  bool m_allowLegacy = false;
};

}  // namespace Auth
