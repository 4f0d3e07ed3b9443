#include "ncrypt/NTLMClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "TestHex.h"
#include "common/Exception.h"

using Auth::NTLMChallenge;
using Auth::NTLMClient;

namespace ntlm_client_test {

// The published protocol examples: user "User", password "Password", server
// challenge 0123456789abcdef, client challenge eight 0xaa bytes.
const std::array<uint8_t, 8> kClientChallenge = {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};
const std::string kServerChallenge = fromHex("0123456789abcdef");
// AV pairs of the published examples: domain "Domain", server "Server", end.
const std::string kTargetInfo =
    fromHex("02000c0044006f006d00610069006e0001000c005300650072007600650072000000000000");

uint16_t le16(const std::string& m, size_t at) {
  return static_cast<uint16_t>(uint8_t(m[at]) | (uint8_t(m[at + 1]) << 8));
}
uint32_t le32(const std::string& m, size_t at) {
  return le16(m, at) | (uint32_t(le16(m, at + 2)) << 16);
}

// A challenge message as a server sends it.
std::string challengeMessage(uint32_t flags, const std::string& targetInfo) {
  std::string m("NTLMSSP\0", 8);
  m += std::string("\x02\0\0\0", 4);
  m += std::string(8, '\0');  // target name: empty
  m += std::string(4, '\0');
  std::memcpy(m.data() + 20, &flags, 4);  // little-endian host
  m += kServerChallenge;
  m += std::string(8, '\0');  // context
  uint16_t len = static_cast<uint16_t>(targetInfo.size());
  uint32_t off = 48;
  m.append(reinterpret_cast<const char*>(&len), 2);
  m.append(reinterpret_cast<const char*>(&len), 2);
  m.append(reinterpret_cast<const char*>(&off), 4);
  m += targetInfo;
  return m;
}

NTLMChallenge parse(const std::string& m) {
  return NTLMClient::parseChallenge(reinterpret_cast<const uint8_t*>(m.data()), m.size());
}

struct Field {
  uint16_t length, room;
  uint32_t offset;
};
Field field(const std::string& m, size_t at) { return {le16(m, at), le16(m, at + 2), le32(m, at + 4)}; }

TEST(NTLMClient, NegotiateMessageLayout) {
  std::string m = NTLMClient::negotiateMessage();
  ASSERT_EQ(m.size(), 32u);
  EXPECT_EQ(m.substr(0, 8), std::string("NTLMSSP\0", 8));
  EXPECT_EQ(le32(m, 8), 1u);
  EXPECT_EQ(le32(m, 12), 0x00088206u);
  EXPECT_EQ(m.substr(16), std::string(16, '\0'));
}

TEST(NTLMClient, PublishedHashesAndResponses) {
  auto nt = NTLMClient::ntHash("Password");
  EXPECT_EQ(toHex(nt.data(), 21), "a4f49c406510bdcab6824ee7c30fd852" "0000000000");
  auto lm = NTLMClient::lmHash("Password");
  EXPECT_EQ(toHex(lm.data(), 21), "e52cac67419a9a224a3b108f3fa6cb6d" "0000000000");
  // The LM hash upper-cases and cuts at 14 bytes.
  EXPECT_EQ(NTLMClient::lmHash("password"), lm);
  EXPECT_EQ(NTLMClient::lmHash("PASSWORD"), lm);

  auto sc = reinterpret_cast<const uint8_t*>(kServerChallenge.data());
  EXPECT_EQ(toHex(NTLMClient::desl(nt, sc).data(), 24),
            "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
  EXPECT_EQ(toHex(NTLMClient::desl(lm, sc).data(), 24),
            "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
}

TEST(NTLMClient, ParsesChallengeFields) {
  NTLMChallenge c = parse(challengeMessage(0x00828201, kTargetInfo));
  EXPECT_EQ(c.flags, 0x00828201u);
  EXPECT_EQ(std::string(c.serverChallenge.begin(), c.serverChallenge.end()), kServerChallenge);
  EXPECT_EQ(c.targetInfo, kTargetInfo);

  // Old servers stop after the challenge or the context: no target info.
  std::string full = challengeMessage(0x8201, "");
  EXPECT_TRUE(parse(full.substr(0, 32)).targetInfo.empty());
  EXPECT_TRUE(parse(full.substr(0, 40)).targetInfo.empty());
}

TEST(NTLMClient, RefusesMalformedChallenges) {
  std::string good = challengeMessage(0x8201, kTargetInfo);
  struct Case {
    const char* label;
    std::string message;
  };
  auto withTargetInfoField = [&](uint16_t len, uint32_t off) {
    std::string m = good;
    std::memcpy(m.data() + 40, &len, 2);
    std::memcpy(m.data() + 44, &off, 4);
    return m;
  };
  std::string wrongType = good;
  wrongType[8] = 3;
  std::string wrongSignature = good;
  wrongSignature[0] = 'X';
  const Case cases[] = {
      {"empty", ""},
      {"shorter than the challenge", good.substr(0, 31)},
      {"wrong signature", wrongSignature},
      {"wrong message type", wrongType},
      {"target info cut short", good.substr(0, good.size() - 1)},
      {"target info offset past the end", withTargetInfoField(4, 0x1000)},
      {"offset plus length wraps", withTargetInfoField(0xFFFF, 0xFFFFFFF0u)},
      {"length past the end", withTargetInfoField(0xFFFF, 48)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_THROW(parse(c.message), Exception);
  }
}

TEST(NTLMClient, TruncatedOrMangledChallengesNeverCrash) {
  std::string good = challengeMessage(0x8201, kTargetInfo);
  std::mt19937 rng(11);
  for (int i = 0; i < 400; ++i) {
    std::string m = good.substr(0, rng() % (good.size() + 1));
    for (int flips = rng() % 4; flips > 0 && !m.empty(); --flips)
      m[rng() % m.size()] = static_cast<char>(rng());
    try {
      NTLMChallenge c = parse(m);
      EXPECT_LE(c.targetInfo.size(), m.size());
    } catch (const Exception&) {
    }
  }
}

TEST(NTLMClient, NTLMv2AuthenticateMessage) {
  NTLMClient client("User", "Password", "WS");
  NTLMChallenge c = parse(challengeMessage(0x00828201 & ~1u, kTargetInfo));
  std::string m = client.authenticateMessage(c, kClientChallenge, 0);

  const size_t ti = kTargetInfo.size();
  const uint32_t e = 136 + static_cast<uint32_t>(ti);
  ASSERT_EQ(m.size(), e + 4 + 2);
  EXPECT_EQ(m.substr(0, 8), std::string("NTLMSSP\0", 8));
  EXPECT_EQ(le32(m, 8), 3u);
  Field lm = field(m, 12), nt = field(m, 20), dom = field(m, 28), user = field(m, 36),
        ws = field(m, 44);
  EXPECT_EQ(lm.length, 24);
  EXPECT_EQ(lm.offset, 64u);
  EXPECT_EQ(nt.length, ti + 48);
  EXPECT_EQ(nt.room, ti + 48);
  EXPECT_EQ(nt.offset, 88u);
  EXPECT_EQ(dom.length, 0);
  EXPECT_EQ(dom.offset, e);
  EXPECT_EQ(user.length, 4);
  EXPECT_EQ(user.offset, e);
  EXPECT_EQ(ws.length, 2);
  EXPECT_EQ(ws.offset, e + 4);
  EXPECT_EQ(m.substr(52, 8), std::string(8, '\0'));
  EXPECT_EQ(le32(m, 60), c.flags);

  // HMAC-MD5 results computed independently for the example's inputs, with
  // the user name only (no domain) in the NTLMv2 hash.
  EXPECT_EQ(toHex(m.substr(64, 24)), "b6c8a15e6bf5480e85b84d3a85db0cd5aaaaaaaaaaaaaaaa");
  EXPECT_EQ(toHex(m.substr(88, 16)), "11ba4211d536eef47bc6c99852d81cdd");
  std::string blob = m.substr(104, ti + 32);
  EXPECT_EQ(toHex(blob.substr(0, 28)),
            "0101000000000000" "0000000000000000" "aaaaaaaaaaaaaaaa" "00000000");
  EXPECT_EQ(blob.substr(28, ti), kTargetInfo);
  EXPECT_EQ(blob.substr(28 + ti), std::string(4, '\0'));
  EXPECT_EQ(m.substr(e), "UserWS");
}

TEST(NTLMClient, ExtendedSessionSecurityResponse) {
  NTLMClient client("User", "Password");
  NTLMChallenge c = parse(challengeMessage(0x00088201 & ~1u, ""));
  std::string m = client.authenticateMessage(c, kClientChallenge, 0);
  ASSERT_EQ(m.size(), 112u + 4);
  EXPECT_EQ(field(m, 20).length, 24);
  EXPECT_EQ(field(m, 36).offset, 112u);
  EXPECT_EQ(toHex(m.substr(64, 24)), "aaaaaaaaaaaaaaaa" + std::string(32, '0'));
  EXPECT_EQ(toHex(m.substr(88, 24)), "7537f803ae367128ca458204bde7caf81e97ed2683267232");
}

TEST(NTLMClient, LegacyResponsesOnlyWhenAllowed) {
  NTLMClient client("User", "Password");
  NTLMChallenge c = parse(challengeMessage(0x00008201 & ~1u, ""));
  EXPECT_FALSE(client.allowLegacyResponses());
  EXPECT_THROW(client.authenticateMessage(c, kClientChallenge, 0), Exception);

  client.setAllowLegacyResponses(true);
  std::string m = client.authenticateMessage(c, kClientChallenge, 0);
  ASSERT_EQ(m.size(), 112u + 4);
  EXPECT_EQ(toHex(m.substr(64, 24)), "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
  EXPECT_EQ(toHex(m.substr(88, 24)), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
}

TEST(NTLMClient, UnicodeChallengeIsRefused) {
  NTLMClient client("User", "Password");
  NTLMChallenge c = parse(challengeMessage(0x00088201 | 1u, kTargetInfo));
  try {
    client.authenticateMessage(c);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unicode not supported in NTLM");
  }
}

TEST(NTLMClient, ClientChallengeIsFreshEachTime) {
  NTLMClient client("User", "Password");
  NTLMChallenge c = parse(challengeMessage(0x00088200, kTargetInfo));
  std::string a = client.authenticateMessage(c), b = client.authenticateMessage(c);
  // The LMv2 response ends with the client challenge.
  EXPECT_NE(a.substr(80, 8), b.substr(80, 8));
  EXPECT_NE(a.substr(80, 8), std::string(8, '\0'));
}

}  // namespace ntlm_client_test
