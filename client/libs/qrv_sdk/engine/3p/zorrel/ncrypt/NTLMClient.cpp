#include "ncrypt/NTLMClient.h"

#include <cstring>
#include <ctime>

#include <openssl/rand.h>

#include "common/Exception.h"
#include "ncrypt/DESKey.h"
#include "ncrypt/HMAC.h"
#include "ncrypt/Hash.h"

namespace Auth {

namespace {

const char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};

// Offsets of the challenge message's fixed fields.
constexpr size_t kFlagsOffset = 20;
constexpr size_t kChallengeOffset = 24;
constexpr size_t kMinChallengeSize = 32;  // up to the server challenge
constexpr size_t kTargetInfoFieldsEnd = 48;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void put16(std::string& m, size_t at, uint32_t v) {
  m[at] = static_cast<char>(v & 0xFF);
  m[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& m, size_t at, uint32_t v) {
  put16(m, at, v & 0xFFFF);
  put16(m, at + 2, v >> 16);
}
// A security buffer: length, room, offset.
void putField(std::string& m, size_t at, uint32_t length, uint32_t offset) {
  put16(m, at, length);
  put16(m, at + 2, length);
  put32(m, at + 4, offset);
}

std::string widen(const std::string& s, bool upper) {
  std::string w;
  w.reserve(s.size() * 2);
  for (char c : s) {
    if (upper && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    w.push_back(c);
    w.push_back('\0');
  }
  return w;
}

using Digest16 = std::array<uint8_t, 16>;

Digest16 hmacMD5(const uint8_t* key, size_t keyLength, const std::string& a,
                 const std::string& b = {}) {
  NCrypt::MD5Hash md5;
  NCrypt::HMAC hmac(md5, NCrypt::MD5Hash::kDigestSize, NCrypt::MD5Hash::kBlockSize);
  hmac.start(key, keyLength);
  hmac.update(a.data(), a.size());
  hmac.update(b.data(), b.size());
  Digest16 out;
  hmac.finish(out.data());
  return out;
}

std::string bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

}  // namespace

NTLMClient::NTLMClient(std::string user, std::string password, std::string workstation)
    : m_user(std::move(user)), m_password(std::move(password)),
      m_workstation(std::move(workstation)) {}

std::string NTLMClient::negotiateMessage() {
  std::string m(32, '\0');
  std::memcpy(m.data(), kSignature, 8);
  put32(m, 8, 1);
  put32(m, 12, kNegotiateFlags);
  return m;
}

NTLMChallenge NTLMClient::parseChallenge(const uint8_t* data, size_t size) {
  if (size < kMinChallengeSize)
    Exception::raisef("NTLM TYPE2 message too short (%zu bytes)", size);
  if (std::memcmp(data, kSignature, 8) != 0 || le32(data + 8) != 2)
    Exception::raise("NTLM TYPE2 message expected");
  NTLMChallenge c;
  c.flags = le32(data + kFlagsOffset);
  std::memcpy(c.serverChallenge.data(), data + kChallengeOffset, 8);
  // Older servers end the message after the challenge or the context field;
  // they send no target information.
  if (size < kTargetInfoFieldsEnd)
    return c;
  uint16_t length = le16(data + 40);
  uint32_t offset = le32(data + 44);
  if (length == 0)
    return c;
  if (offset > size || length > size - offset)
    Exception::raisef("NTLM TYPE2 target info out of message (offset %u, length %u, size %zu)",
                      offset, length, size);
  c.targetInfo = bytes(data + offset, length);
  return c;
}

std::array<uint8_t, 21> NTLMClient::ntHash(const std::string& password) {
  std::string wide = widen(password, false);
  NCrypt::MD4Hash md4;
  md4.update(wide.data(), wide.size());
  std::array<uint8_t, 21> h{};
  md4.getValue(h.data());
  return h;
}

std::array<uint8_t, 21> NTLMClient::lmHash(const std::string& password) {
  uint8_t key[14] = {};
  for (size_t i = 0; i < password.size() && i < 14; ++i) {
    char c = password[i];
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    key[i] = static_cast<uint8_t>(c);
  }
  static const uint8_t kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
  std::array<uint8_t, 21> h{};
  NCrypt::DESKey des;
  des.setKey(key);
  des.encryptBlock(kMagic, h.data());
  des.setKey(key + 7);
  des.encryptBlock(kMagic, h.data() + 8);
  return h;
}

std::array<uint8_t, 24> NTLMClient::desl(const std::array<uint8_t, 21>& key, const uint8_t data[8]) {
  std::array<uint8_t, 24> out;
  NCrypt::DESKey des;
  for (int i = 0; i < 3; ++i) {
    des.setKey(key.data() + 7 * i);
    des.encryptBlock(data, out.data() + 8 * i);
  }
  return out;
}

std::string NTLMClient::authenticateMessage(const NTLMChallenge& challenge) const {
  std::array<uint8_t, 8> clientChallenge;
  if (RAND_bytes(clientChallenge.data(), static_cast<int>(clientChallenge.size())) != 1)
    Exception::raise("NTLM client challenge: no random bytes");
  uint64_t timestamp = (static_cast<uint64_t>(std::time(nullptr)) + 11644473600ULL) * 10000000ULL;
  return authenticateMessage(challenge, clientChallenge, timestamp);
}

std::string NTLMClient::authenticateMessage(const NTLMChallenge& challenge,
                                            const std::array<uint8_t, 8>& clientChallenge,
                                            uint64_t timestamp) const {
  if (challenge.flags & kNegotiateUnicode)
    Exception::raise("Unicode not supported in NTLM");

  const std::string server = bytes(challenge.serverChallenge.data(), 8);
  const std::string client = bytes(clientChallenge.data(), 8);
  const std::array<uint8_t, 21> nt = ntHash(m_password);
  std::string lmResponse, ntResponse;

  if (!challenge.targetInfo.empty()) {
    // NTLMv2 and LMv2; the hash carries no domain.
    Digest16 v2 = hmacMD5(nt.data(), 16, widen(m_user, true));
    Digest16 lm = hmacMD5(v2.data(), 16, server, client);
    lmResponse = bytes(lm.data(), 16) + client;
    std::string blob("\x01\x01\0\0\0\0\0\0", 8);
    for (int i = 0; i < 8; ++i)
      blob.push_back(static_cast<char>((timestamp >> (8 * i)) & 0xFF));
    blob += client;
    blob.append(4, '\0');
    blob += challenge.targetInfo;
    blob.append(4, '\0');
    Digest16 proof = hmacMD5(v2.data(), 16, server, blob);
    ntResponse = bytes(proof.data(), 16) + blob;
  } else if (challenge.flags & kNegotiateExtendedSessionSecurity) {
    lmResponse = client + std::string(16, '\0');
    NCrypt::MD5Hash md5;
    md5.update(server.data(), 8);
    md5.update(client.data(), 8);
    Digest16 sessionHash;
    md5.getValue(sessionHash.data());
    auto r = desl(nt, sessionHash.data());
    ntResponse = bytes(r.data(), r.size());
  } else {
    if (!m_allowLegacy)
      Exception::raise("NTLM server offers only LM/NTLMv1 responses, which are not allowed");
    auto lm = desl(lmHash(m_password), challenge.serverChallenge.data());
    auto ntr = desl(nt, challenge.serverChallenge.data());
    lmResponse = bytes(lm.data(), lm.size());
    ntResponse = bytes(ntr.data(), ntr.size());
  }

  const uint32_t lmOffset = 64;
  const uint32_t ntOffset = lmOffset + 24;
  const uint32_t e = ntOffset + static_cast<uint32_t>(ntResponse.size());
  // Lengths travel in 16-bit fields.
  if (m_user.size() > 0xFFFF || m_workstation.size() > 0xFFFF)
    Exception::raise("NTLM user or workstation name too long");
  const auto userLength = static_cast<uint32_t>(m_user.size());
  const auto wsLength = static_cast<uint32_t>(m_workstation.size());

  std::string m(64, '\0');
  std::memcpy(m.data(), kSignature, 8);
  put32(m, 8, 3);
  putField(m, 12, 24, lmOffset);
  putField(m, 20, static_cast<uint32_t>(ntResponse.size()), ntOffset);
  putField(m, 28, 0, e);
  putField(m, 36, userLength, e);
  putField(m, 44, wsLength, e + userLength);
  // 52..59: session key, empty.
  put32(m, 60, challenge.flags);
  m += lmResponse;
  m += ntResponse;
  m += m_user;
  m += m_workstation;
  return m;
}

}  // namespace Auth
