// SRTP protection through libsrtp 2: both suites on RTP and RTCP, replays,
// suite mismatches, output capacity, and packets exchanged with a libsrtp
// session set up here with the RFC 4568 policies.
#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "voip/src/CryptoSuites.h"
#include "voip/src/MediaEncryption.h"
#include "voip/vie/VoIPException.h"

namespace {

using gn::CryptoSuites;
using gn::MediaEncryption;
using Bytes = std::vector<uint8_t>;

// A pair of sessions is built by giving one side's local key set to the other as remote. Fixed
// seeds make every key, and so every failure code, repeatable.
class SRTPTest : public ::testing::Test {
 protected:
  // The peers set up here use libsrtp directly; a session of ours may have
  // initialised it already in this process, and a second call is harmless.
  static void SetUpTestSuite() { srtp_init(); }

  // Makes a 30-byte key, the 16-byte AES key plus the 14-byte salt. Different seeds give different
  // keys for the two directions.
  static CryptoSuites keySet(int32_t suite, uint8_t seed) {
    Bytes key(30);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(seed + i * 7);
    // Build through the SDP form so the set is what the far side would send.
    std::string line = "crypto:1 " + std::string(CryptoSuites::suiteName(suite)) + " inline:";
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Thirty divides by three, so the base64 text has 40 characters and needs no padding. With
    // seed 1 the first bytes 1, 8, 15 give the indexes 0, 16, 32, 15, which is "AQgP".
    for (size_t i = 0; i < key.size(); i += 3) {
      uint32_t v = uint32_t(key[i]) << 16 | uint32_t(key[i + 1]) << 8 | key[i + 2];
      for (int s = 18; s >= 0; s -= 6) line += alphabet[(v >> s) & 63];
    }
    return CryptoSuites(std::vector<std::string>{line});
  }

  // The sequence number is stored high byte first, the timestamp is zero and the SSRC is
  // 0x11223344. With the default payload the packet has 172 bytes.
  static Bytes rtp(uint16_t seq, size_t payload = 160) {
    Bytes p(12 + payload, 0xA5);
    p[0] = 0x80;
    p[1] = 0;
    p[2] = static_cast<uint8_t>(seq >> 8);
    p[3] = static_cast<uint8_t>(seq);
    std::memset(&p[4], 0, 4);
    p[8] = 0x11, p[9] = 0x22, p[10] = 0x33, p[11] = 0x44;
    return p;
  }

  // A receiver report without report blocks plus some padding words.
  static Bytes rtcp() {
    // The length field counts 32-bit words minus one, so 3 stands for these 16 bytes. They must
    // agree if the packet is changed.
    Bytes p = {0x80, 201, 0x00, 0x03, 0x11, 0x22, 0x33, 0x44, 1, 2, 3, 4, 5, 6, 7, 8};
    return p;
  }

  // Offers the full trailer room that encrypt insists on, then trims to the size it reports. After
  // a failure the output is empty.
  static bool protect(MediaEncryption& e, const Bytes& in, Bytes& out, bool isRTCP) {
    out.assign(in.size() + MediaEncryption::kMaxTrailer, 0);
    size_t length = out.size();
    bool ok = e.encrypt(in.data(), in.size(), out.data(), length, isRTCP);
    out.resize(ok ? length : 0);
    return ok;
  }
  // The input's size is enough room here, because opening a packet removes the tag and, on RTCP,
  // the index.
  static bool unprotect(MediaEncryption& e, const Bytes& in, Bytes& out, bool isRTCP) {
    out.assign(in.size(), 0);
    size_t length = out.size();
    bool ok = e.decrypt(in.data(), in.size(), out.data(), length, isRTCP);
    out.resize(ok ? length : 0);
    return ok;
  }
};

TEST_F(SRTPTest, BothSuitesRoundTripWithTheirTagLengths) {
  const struct {
    int32_t suite;
    bool isRTCP;
    // For example, suite 2 turns the 16-byte RTCP packet into 16 + 4 + 4 = 24 bytes, and suite 1
    // turns a 172-byte RTP packet into 182.
    size_t added;  // tag, plus the 4-byte SRTCP index on RTCP
  } cases[] = {
      {1, false, 10},
      {1, true, 4 + 10},
      {2, false, 4},
      {2, true, 4 + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "suite " << c.suite << (c.isRTCP ? " RTCP" : " RTP"));
    MediaEncryption alice(keySet(c.suite, 1), keySet(c.suite, 2));
    MediaEncryption bob(keySet(c.suite, 2), keySet(c.suite, 1));
    for (uint16_t seq = 1; seq <= 3; ++seq) {
      // The RTCP packet is the same in all three rounds. Its SRTCP index advances with each
      // protect, so the receiver does not take the repeats for replays.
      const Bytes plain = c.isRTCP ? rtcp() : rtp(seq);
      Bytes sealed, opened;
      ASSERT_TRUE(protect(alice, plain, sealed, c.isRTCP));
      EXPECT_EQ(sealed.size(), plain.size() + c.added);
      // Bytes 12 to 15 lie behind the clear header in both kinds of packet, so they must differ
      // once encrypted.
      EXPECT_NE(Bytes(sealed.begin() + 12, sealed.begin() + 16), Bytes(plain.begin() + 12, plain.begin() + 16));
      ASSERT_TRUE(unprotect(bob, sealed, opened, c.isRTCP));
      EXPECT_EQ(opened, plain);
    }
  }
}

TEST_F(SRTPTest, ReplayIsRefusedSilentlyAndAnotherSuiteFailsWithItsLogLine) {
  qrv_test::ScopedCapture log;
  for (bool isRTCP : {false, true}) {
    MediaEncryption alice(keySet(1, 1), keySet(1, 2));
    MediaEncryption bob(keySet(1, 2), keySet(1, 1));
    const Bytes plain = isRTCP ? rtcp() : rtp(7);
    Bytes sealed, opened;
    ASSERT_TRUE(protect(alice, plain, sealed, isRTCP));
    ASSERT_TRUE(unprotect(bob, sealed, opened, isRTCP));
    const size_t before = log->entries().size();
    EXPECT_FALSE(unprotect(bob, sealed, opened, isRTCP));
    EXPECT_EQ(log->entries().size(), before);
    // The same packet may be sent again (a retransmission).
    Bytes again;
    // On RTP, libsrtp refuses to protect a sequence number twice unless the policy allows repeated
    // sending, so this fails if that setting is lost.
    EXPECT_TRUE(protect(alice, plain, again, isRTCP));
  }

  // The far side protects with the 32-bit suite, this side expects the 80-bit one.
  MediaEncryption sender(keySet(2, 2), keySet(2, 1));
  // The seeds still match crosswise, so the suite is the only difference between the two sides.
  MediaEncryption receiver(keySet(1, 1), keySet(1, 2));
  Bytes sealed, opened;
  ASSERT_TRUE(protect(sender, rtp(1), sealed, false));
  EXPECT_FALSE(unprotect(receiver, sealed, opened, false));
  ASSERT_TRUE(protect(sender, rtcp(), sealed, true));
  EXPECT_FALSE(unprotect(receiver, sealed, opened, true));
  std::vector<std::string> failures;
  for (const auto& e : log->entries())
    if (e.level == Log::FLT) failures.push_back(e.message);
  // The sizes are 172 + 4 = 176 and 16 + 4 + 4 = 24. Code 7 is a failed authentication. For RTCP
  // the receiver assumes a 10-byte tag and looks for the index at 24 - 14 = 10, inside the
  // encrypted body, which gives code 14.
  const std::vector<std::string> expected = {
      "MediaEncryption::decrypt - srtp_unprotect failed: 7 (packet size: 176)",
      // The shorter tag moves the SRTCP index word: libsrtp cannot check the packet.
      "MediaEncryption::decrypt - srtp_unprotect_rtcp failed: 14 (packet size: 24)",
  };
  EXPECT_EQ(failures, expected);
}

TEST_F(SRTPTest, ConstructionRefusesKeysOfTheWrongLength) {
  qrv_test::ScopedCapture log;
  // A missing or short key on either side must be caught before a session exists. The 22 base64
  // characters decode to 16 bytes, a key without its salt.
  const struct {
    const char* label;
    CryptoSuites local;
    CryptoSuites remote;
  } cases[] = {
      {"empty remote", keySet(1, 1), CryptoSuites()},
      {"empty local", CryptoSuites(), keySet(1, 1)},
      {"16-byte key", keySet(1, 1), CryptoSuites("AAECAwQFBgcICQoLDA0ODw", 1)},
      {"certificate", keySet(1, 1), CryptoSuites(std::vector<std::string>{"crypto:1 SSL_CRT_SHA1 inline:00"})},
  };
  for (const auto& c : cases) {
    try {
      MediaEncryption e(c.local, c.remote);
      ADD_FAILURE() << c.label;
    } catch (const gn::VoIPException& e) {
      EXPECT_STREQ(e.what(), "wrong crypto key length") << c.label;
    }
  }
  // The start of the short key's text must not turn up in the log, whatever the failure reports.
  for (const auto& e : log->entries()) EXPECT_EQ(e.message.find("AAECAwQF"), std::string::npos);
}

TEST_F(SRTPTest, TooSmallOutputBuffersAreRefused) {
  qrv_test::ScopedCapture log;
  MediaEncryption e(keySet(1, 1), keySet(1, 2));
  const Bytes plain = rtp(1);
  // One byte less than encrypt demands: 172 plus the trailer room of 144, minus 1, is the 315 in
  // the message. The 0xEE fill shows whether the refused call wrote anything.
  Bytes out(plain.size() + MediaEncryption::kMaxTrailer - 1, 0xEE);
  size_t length = out.size();
  EXPECT_FALSE(e.encrypt(plain.data(), plain.size(), out.data(), length, false));
  EXPECT_EQ(length, out.size());
  EXPECT_EQ(out[0], 0xEE);
  // The packet was never protected, yet the capacity message is expected, so the room is checked
  // before libsrtp sees the packet.
  length = plain.size() - 1;
  EXPECT_FALSE(e.decrypt(plain.data(), plain.size(), out.data(), length, false));
  std::vector<std::string> failures;
  for (const auto& entry : log->entries())
    if (entry.level == Log::FLT) failures.push_back(entry.message);
  const std::vector<std::string> expected = {
      "MediaEncryption::encrypt - output buffer too small: 315 for a packet of 172",
      "MediaEncryption::decrypt - output buffer too small: 171 for a packet of 172",
  };
  EXPECT_EQ(failures, expected);
}

// A session built here the way an RFC 4568 peer would: the suite's policy on
// RTP and RTCP, any SSRC, default window.
class DirectSession {
 public:
  DirectSession(const CryptoSuites& keys, bool outbound, bool rtcp32) {
    Bytes key = keys.firstKey();
    // The policy takes a plain pointer to the key, so the bytes are kept in the member and not in
    // the local vector. The key must fit its 30 bytes.
    std::memcpy(m_key, key.data(), key.size());
    srtp_policy_t policy{};
    if (keys.firstSuite() == 2)
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
    else
      srtp_crypto_policy_set_rtp_default(&policy.rtp);
    if (rtcp32)
      srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtcp);
    else
      srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    // With a wildcard SSRC libsrtp sets up the stream when a packet arrives, and the wildcard
    // names one direction. A peer that both sends and receives therefore needs two sessions.
    policy.ssrc.type = outbound ? ssrc_any_outbound : ssrc_any_inbound;
    policy.key = m_key;
    EXPECT_EQ(srtp_create(&m_session, &policy), srtp_err_status_ok);
  }
  ~DirectSession() { srtp_dealloc(m_session); }
  srtp_t get() { return m_session; }

 private:
  uint8_t m_key[30];
  srtp_t m_session = nullptr;
};

TEST_F(SRTPTest, ExchangesPacketsWithALibsrtpSessionOfTheSuitesPolicy) {
  for (int32_t suite : {1, 2}) {
    SCOPED_TRACE(suite);
    const CryptoSuites ours = keySet(suite, 10);
    const CryptoSuites theirs = keySet(suite, 20);
    MediaEncryption e(ours, theirs);
    // The 32-bit suite keeps its short tag on RTCP too, so its peer does the same.
    DirectSession peerIn(ours, false, suite == 2);
    DirectSession peerOut(theirs, true, suite == 2);
    for (bool isRTCP : {false, true}) {
      const Bytes plain = isRTCP ? rtcp() : rtp(42);
      Bytes sealed;
      ASSERT_TRUE(protect(e, plain, sealed, isRTCP));
      // libsrtp works in place and takes the length as an int that it updates, so the vector keeps
      // its old size and the comparison uses length.
      int length = static_cast<int>(sealed.size());
      ASSERT_EQ(isRTCP ? srtp_unprotect_rtcp(peerIn.get(), sealed.data(), &length)
                       : srtp_unprotect(peerIn.get(), sealed.data(), &length),
                srtp_err_status_ok);
      EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + length), plain);

      Bytes buffer = plain;
      // Protecting appends the trailer in place, so the buffer needs spare room, while length must
      // start at the plain packet's size.
      buffer.resize(plain.size() + SRTP_MAX_TRAILER_LEN);
      length = static_cast<int>(plain.size());
      ASSERT_EQ(isRTCP ? srtp_protect_rtcp(peerOut.get(), buffer.data(), &length)
                       : srtp_protect(peerOut.get(), buffer.data(), &length),
                srtp_err_status_ok);
      buffer.resize(static_cast<size_t>(length));
      Bytes opened;
      ASSERT_TRUE(unprotect(e, buffer, opened, isRTCP));
      EXPECT_EQ(opened, plain);
    }
  }
}

}  // namespace
