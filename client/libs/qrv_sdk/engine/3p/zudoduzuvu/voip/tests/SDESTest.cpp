// The SDES key set: generation, the SDP lines, reading the far side's lines
// and choosing a suite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "voip/src/CryptoSuites.h"
#include "voip/vie/VoIPException.h"

namespace {

using gn::CryptoSuites;

// Turns SDP text into the attribute form that the CryptoSuites constructor reads, without the "a="
// prefix. A final newline adds no empty entry, because the loop stops once at reaches the end.
std::vector<std::string> lines(const std::string& sdp) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < sdp.size()) {
    size_t end = sdp.find('\n', at);
    // Without a further newline end is npos, and the huge count makes substr take the rest of the
    // text.
    std::string line = sdp.substr(at, end - at);
    if (line.rfind("a=", 0) == 0) line = line.substr(2);
    out.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// A 30-byte key of known bytes and its 40-character text.
const std::string kKeyText = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd";

TEST(SDESTest, GeneratedSetWritesTwoLinesThatReadBackEqual) {
  CryptoSuites local(true);
  ASSERT_EQ(local.entries().size(), 2u);
  // Each suite has a key of its own, so one key is not reused under two suites.
  EXPECT_NE(local.entries()[0].key, local.entries()[1].key);
  const std::string sdp = local.toSDP();
  ASSERT_EQ(sdp.back(), '\n');
  auto written = lines(sdp);
  ASSERT_EQ(written.size(), 2u);
  const char* prefixes[] = {"crypto:2 AES_CM_128_HMAC_SHA1_80 inline:", "crypto:3 AES_CM_128_HMAC_SHA1_32 inline:"};
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(written[i].rfind(prefixes[i], 0), 0u) << written[i];
    std::string key = written[i].substr(std::string(prefixes[i]).size());
    // 30 bytes are ten groups of three, which make exactly 40 BASE64 characters and need no
    // padding.
    EXPECT_EQ(key.size(), 40u);
    EXPECT_EQ(key.find('='), std::string::npos);
  }
  CryptoSuites read(written);
  EXPECT_EQ(read.entries(), local.entries());
  // Two sets never share a key.
  EXPECT_NE(CryptoSuites(true).firstKey(), local.firstKey());
}

TEST(SDESTest, ReadsGoodLinesAndSkipsBadOnesWithMaskedLogLines) {
  qrv_test::ScopedCapture log;
  const std::vector<std::string> attributes = {
      "rtpmap:0 PCMU/8000",
      "crypto:1   AES_CM_128_HMAC_SHA1_80 inline:" + kKeyText,          // several spaces: taken
      "crypto:2 AES_CM_128_HMAC_SHA1_32 inline:" + kKeyText + "|2^20",  // lifetime: refused
      "crypto:3 AES_CM_128_HMAC_SHA1_80",                               // no key parameter
      "crypto:4 AES_CM_128_HMAC_SHA1_80  inline:" + kKeyText,           // two spaces before the key
      "crypto:5 F8_128_HMAC_SHA1_80 inline:" + kKeyText,
      "crypto:6 AES_CM_128_HMAC_SHA1_32 inline:" + kKeyText.substr(0, 37),  // one character over
      "crypto:7 SSL_CRT_SHA1 inline:0aFf1",
      "crypto:8 SSL_CRT_CNAME inline:media.example",
      "  crypto:9 AES_CM_128_HMAC_SHA1_80 inline:x",  // not at the start: not a crypto line
  };
  CryptoSuites read(attributes);
  // The entries kept are tags 1, 7 and 8. A refused line is logged and reading goes on with the
  // next.
  ASSERT_EQ(read.entries().size(), 3u);
  EXPECT_EQ(read.entries()[0].tag, 1);
  EXPECT_EQ(read.entries()[0].suite, CryptoSuites::CS_AES_CM_128_HMAC_SHA1_80);
  EXPECT_EQ(read.entries()[0].key.size(), 30u);
  EXPECT_EQ(read.entries()[0].key[29], 0x1d);
  // The certificate hash is read as hex in either case. "0aFf1" gives 0x0a and 0xff, and the odd
  // last digit is dropped.
  EXPECT_EQ(read.entries()[1], (CryptoSuites::Entry{7, 3, {0x0a, 0xff}}));
  const std::string name = "media.example";
  EXPECT_EQ(read.entries()[2].key, std::vector<uint8_t>(name.begin(), name.end()));

  std::vector<std::string> errors;
  for (const auto& e : log->entries()) {
    // Checked at every log level: not even the first 12 characters of the key may appear in a
    // message.
    EXPECT_EQ(e.message.find(kKeyText.substr(0, 12)), std::string::npos) << e.message;
    if (e.level == Log::FLT) errors.push_back(e.message);
  }
  // One error per refused line, in input order; the rtpmap line and the indented line are passed
  // over without one. Position 40 is the "|" right after the 40 key characters. In the
  // 37-character key, 36 fill nine groups and the one left holds too few bits for a byte.
  const std::vector<std::string> expected = {
      "Crypto suite parsing error: BASE64 bad char 0x7C at 40",
      "Crypto suite parsing error: malformed crypto format [3 AES_CM_128_HMAC_SHA1_80]",
      "Crypto suite parsing error: malformed crypto key format [ inline:***]",
      "Crypto suite parsing error: unsupported crypto suite [F8_128_HMAC_SHA1_80]",
      "Crypto suite parsing error: BASE64 sequence end unexpectedly",
  };
  EXPECT_EQ(errors, expected);
}

// A set that ends up empty is no error for the constructor, and its accessors answer with an empty
// key and suite 0.
TEST(SDESTest, LineWithOnlyALifetimeKeyLeavesTheSetEmpty) {
  CryptoSuites read(std::vector<std::string>{"crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + kKeyText + "|2^31"});
  EXPECT_TRUE(read.isEmpty());
  EXPECT_TRUE(read.firstKey().empty());
  EXPECT_EQ(read.firstSuite(), 0);
}

// The far side's first usable suite wins, though the local set lists the 80 suite first. With k32
// ahead of k80 the local entry tagged 3 stays.
TEST(SDESTest, NegotiationFollowsTheFarSidesOrder) {
  const std::string k80 = "crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" + kKeyText;
  const std::string k32 = "crypto:9 AES_CM_128_HMAC_SHA1_32 inline:" + kKeyText;
  const std::string crt = "crypto:5 SSL_CRT_SHA1 inline:00ff";
  const std::string cname = "crypto:6 SSL_CRT_CNAME inline:x";
  const struct {
    const char* label;
    std::vector<std::string> remote;
    int32_t tag;  // the kept local tag, 0 for a failure
  } cases[] = {
      {"80 first", {k80, k32}, 2},
      {"32 first", {k32, k80}, 3},
      {"32 only", {k32}, 3},
      {"certificates only", {crt, cname}, 0},
      {"empty", {}, 0},
  };
  for (const auto& c : cases) {
    CryptoSuites local(true);
    // A copy, since a successful negotiate() cuts the set down to one entry.
    const auto before = local.entries();
    CryptoSuites remote(c.remote);
    if (c.tag == 0) {
      try {
        local.negotiate(remote);
        ADD_FAILURE() << c.label;
      } catch (const gn::VoIPException& e) {
        EXPECT_STREQ(e.what(), "Crypto suites negotiation failure") << c.label;
      }
      // A failed negotiation must leave the local set as it was.
      EXPECT_EQ(local.entries(), before) << c.label;
      continue;
    }
    local.negotiate(remote);
    ASSERT_EQ(local.entries().size(), 1u) << c.label;
    // Local tags 2 and 3 sit at indexes 0 and 1. The kept entry has the local tag and key, not the
    // remote ones: k32 arrives with tag 9 and the result still has tag 3.
    EXPECT_EQ(local.entries()[0], before[c.tag - 2]) << c.label;
  }
  // Shows that both certificate lines were read, so the failure above comes from having no suite
  // in common and not from an empty remote set.
  EXPECT_EQ(CryptoSuites(std::vector<std::string>{crt, cname}).entries().size(), 2u);
  // An empty local set matches nothing either.
  CryptoSuites none;
  EXPECT_THROW(none.negotiate(CryptoSuites(true)), gn::VoIPException);
}

TEST(SDESTest, KeyTextMakesOneEntryTaggedSuitePlusOne) {
  // Padding is accepted here although toSDP() writes none.
  CryptoSuites set(kKeyText + "==", CryptoSuites::CS_AES_CM_128_HMAC_SHA1_80);
  ASSERT_EQ(set.entries().size(), 1u);
  EXPECT_EQ(set.entries()[0].tag, 2);
  EXPECT_EQ(set.firstSuite(), 1);
  EXPECT_EQ(set.firstKey().size(), 30u);
  EXPECT_EQ(set.keyOf(1), set.firstKey());
  // Suite 2 is not in this set, so there is no key to return.
  EXPECT_FALSE(set.keyOf(2));
  try {
    // Unlike the constructor that takes attribute lines, which logs a bad key and skips it, this
    // one lets the decoding error out.
    CryptoSuites bad(kKeyText.substr(0, 37), 1);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "BASE64 sequence end unexpectedly");
  }
  EXPECT_STREQ(CryptoSuites::suiteName(7), "UNKNOWN");
}

}  // namespace
