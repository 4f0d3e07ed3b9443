// The link's jitter from the packets' send times, the playout delay chosen
// from it, and the header extension that carries that into the engine's
// receiver, read back by the engine's own RTP packet parser.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "modules/rtp_rtcp/include/rtp_header_extension_map.h"
#include "modules/rtp_rtcp/source/rtp_header_extensions.h"
#include "modules/rtp_rtcp/source/rtp_packet_received.h"
#include "voip/vie/PlayoutDelay.h"

namespace playout_delay_test {

using gn::ViE::PlayoutDelayChooser;
using gn::ViE::PlayoutDelayLimits;

// The rows share one chooser, so their order matters: a reading between the marks keeps whatever
// the row before it chose. 6 stays adaptive after 12, while 7.9 stays low after 1. The values
// place the low mark between 1 and 6 ms and the high mark between 7.9 and 8.5 ms.
TEST(PlayoutDelayChooser, FollowsTheJitterWithHysteresis) {
  PlayoutDelayChooser chooser;
  // Until the first update the chooser holds default limits, which addPlayoutDelay answers with 0
  // instead of adding an element.
  EXPECT_TRUE(chooser.limits().engineOwn());
  const PlayoutDelayLimits low{0, 0}, adaptive{0, PlayoutDelayChooser::kAdaptiveMaxMs};
  struct Step {
    double jitterMs;
    PlayoutDelayLimits expected;
  };
  const Step steps[] = {
      {12, adaptive},  // a first measurement above the low mark: adaptive
      {6, adaptive},   // between the marks: stays
      {1, low},        // below: shown as soon as complete
      {7.9, low},      // between: stays low
      {8.5, adaptive}, // above the high mark: the buffer again
      {0, low},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(chooser.update(step.jitterMs), step.expected) << "jitter " << step.jitterMs;
    EXPECT_EQ(chooser.limits(), step.expected);
  }
  // A fresh chooser is needed because the one above already holds a choice, and this checks that a
  // first reading can go straight to low.
  PlayoutDelayChooser quiet;
  EXPECT_EQ(quiet.update(0.5), low) << "a first measurement below the low mark";
}

// An RTP packet: version 2, `csrcs` contributing sources, `extension` the
// header extension block's words (profile and length included), a payload.
std::vector<uint8_t> rtpPacket(int csrcs, const std::vector<uint8_t>& extension, size_t payload) {
  // The first byte holds the version in its top two bits, 0x10 as the extension flag and the
  // source count in the low four, so one source plus a block gives 0x91. `csrcs` must stay within
  // 0 to 15 or it spills into the flags. 0xE0 sets the marker bit; then come sequence number
  // 0x1234, timestamp 0x15F90 and SSRC 0xABCDEF01.
  std::vector<uint8_t> p = {static_cast<uint8_t>(0x80 | (extension.empty() ? 0 : 0x10) | csrcs), 0xE0, 0x12, 0x34,
                            0x00, 0x01, 0x5F, 0x90, 0xAB, 0xCD, 0xEF, 0x01};
  for (int i = 0; i < csrcs; ++i) p.insert(p.end(), {0, 0, 0, static_cast<uint8_t>(i + 1)});
  // The block goes in as given, after the sources as RTP orders them. Its length word is not
  // checked against its bytes, which lets a case declare more words than it has.
  p.insert(p.end(), extension.begin(), extension.end());
  // Up to 30 bytes the values run from 0 to 203 without a repeat, so a payload shifted by even one
  // byte shows.
  for (size_t i = 0; i < payload; ++i) p.push_back(static_cast<uint8_t>(i * 7));
  return p;
}

TEST(PlayoutDelayExtension, TheEngineReadsTheAddedRangeAndTheRestUnchanged) {
  webrtc::RtpHeaderExtensionMap map;
  // The parser finds an element only under a registered id. Id 2 matches the 0x22 elements in the
  // cases: id 2 in the high nibble, and a low nibble of 2 for three data bytes.
  map.Register<webrtc::PlayoutDelayLimits>(gn::ViE::kPlayoutDelayExtensionId);
  map.Register<webrtc::TransmissionOffset>(2);
  struct Case {
    const char* label;
    int csrcs;
    std::vector<uint8_t> extension;
    PlayoutDelayLimits limits;
  };
  // The extension carries each bound in steps of 10 ms, so limits here must be multiples of 10 to
  // come back equal: 20 and 40 travel as 2 and 4.
  const Case cases[] = {
      {"no extension yet", 0, {}, {0, 0}},
      {"behind a contributing source", 1, {}, {0, 10000}},
      {"appended to a one-byte block", 1, {0xBE, 0xDE, 0, 1, 0x22, 1, 2, 3}, {20, 40}},
      {"after padding in the block", 0, {0xBE, 0xDE, 0, 2, 0x22, 1, 2, 3, 0, 0, 0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto in = rtpPacket(c.csrcs, c.extension, 30);
    // Eight spare bytes cover the largest growth, a new block: 4 bytes of profile and length plus
    // a 4-byte element.
    std::vector<uint8_t> out(in.size() + 8);
    const size_t size = gn::ViE::addPlayoutDelay(in.data(), in.size(), c.limits, out.data(), out.size());
    // A refusal returns 0, so this stops the case before an unwritten buffer is parsed.
    ASSERT_GT(size, in.size());
    // Unused room must go before parsing, since the parser would count the trailing bytes as
    // payload and the size check of 30 would fail.
    out.resize(size);
    webrtc::RtpPacketReceived packet(&map);
    ASSERT_TRUE(packet.Parse(out.data(), out.size()));
    webrtc::VideoPlayoutDelay delay;
    ASSERT_TRUE(packet.GetExtension<webrtc::PlayoutDelayLimits>(&delay));
    EXPECT_EQ(delay.min_ms, c.limits.minMs);
    EXPECT_EQ(delay.max_ms, c.limits.maxMs);
    if (!c.extension.empty()) {
      int32_t offset = 0;
      EXPECT_TRUE(packet.GetExtension<webrtc::TransmissionOffset>(&offset)) << "the element that was there";
    }
    EXPECT_EQ(packet.SequenceNumber(), 0x1234);
    EXPECT_EQ(packet.Timestamp(), 0x15F90u);
    EXPECT_EQ(packet.Ssrc(), 0xABCDEF01u);
    EXPECT_TRUE(packet.Marker());
    EXPECT_EQ(packet.Csrcs().size(), size_t(c.csrcs));
    const auto payload = packet.payload();
    ASSERT_EQ(payload.size(), 30u);
    for (size_t i = 0; i < payload.size(); ++i) ASSERT_EQ(payload[i], static_cast<uint8_t>(i * 7));
  }
}

TEST(PlayoutDelayExtension, PacketsItCannotExtendAreLeftAlone) {
  std::vector<uint8_t> out(200);
  // An explicit 0/0 is a real range that gets written, unlike the default limits of the first
  // case, which ask for no element.
  const PlayoutDelayLimits zero{0, 0};
  const auto plain = rtpPacket(0, {}, 10);
  struct Case {
    const char* label;
    std::vector<uint8_t> packet;
    PlayoutDelayLimits limits;
    size_t capacity;
  };
  // Only the count in the first byte changes. With 15 sources the header claims 12 + 60 = 72
  // bytes, while the packet has 22.
  auto withCsrcCount = [&](int count) {
    auto p = plain;
    p[0] = static_cast<uint8_t>(0x80 | count);
    return p;
  };
  // Each row has a single reason for refusal. 0x52 is an element with id 5, so that row depends on
  // kPlayoutDelayExtensionId being 5. The nine-word block claims 36 bytes where 14 remain, and the
  // last row is one byte short of the 8 a new block takes.
  const Case cases[] = {
      {"the engine's own limits", plain, {}, out.size()},
      {"shorter than a header", std::vector<uint8_t>(plain.begin(), plain.begin() + 11), zero, out.size()},
      {"not version 2", [&] { auto p = plain; p[0] = 0x40; return p; }(), zero, out.size()},
      {"its sources past its end", withCsrcCount(15), zero, out.size()},
      {"a two-byte extension block", rtpPacket(0, {0x10, 0x00, 0, 1, 3, 2, 9, 9}, 10), zero, out.size()},
      {"the id already there", rtpPacket(0, {0xBE, 0xDE, 0, 1, 0x52, 0, 0, 0}, 10), zero, out.size()},
      {"a block longer than the packet", rtpPacket(0, {0xBE, 0xDE, 0, 9, 0x22, 1, 2, 3}, 10), zero, out.size()},
      {"too little room", plain, zero, plain.size() + 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gn::ViE::addPlayoutDelay(c.packet.data(), c.packet.size(), c.limits, out.data(), c.capacity), 0u)
        << c.label;
}

// A packet whose one-byte extension block carries a send time (units of
// 2^-18 s) behind a transmission offset element.
std::vector<uint8_t> sentAt(uint32_t sendUnits) {
  // The two-word block holds two 4-byte elements, so a reader must step over the first to reach
  // the time. Only the low 24 bits of `sendUnits` are stored.
  return rtpPacket(0,
                   {0xBE, 0xDE, 0, 2, 0x22, 9, 9, 9, static_cast<uint8_t>(gn::ViE::kAbsSendTimeExtensionId << 4 | 2),
                    static_cast<uint8_t>(sendUnits >> 16), static_cast<uint8_t>(sendUnits >> 8),
                    static_cast<uint8_t>(sendUnits)},
                   20);
}

TEST(LinkJitter, MeasuresTheTransitTimesVariationOnlyAcrossTheSendTimesWrap) {
  EXPECT_EQ(gn::ViE::absSendTime(sentAt(0xABCDEF).data(), sentAt(0xABCDEF).size()), 0xABCDEF);
  const auto plain = rtpPacket(1, {}, 20);
  // -1 marks a missing send time, because 0 is a valid one.
  EXPECT_EQ(gn::ViE::absSendTime(plain.data(), plain.size()), -1);
  EXPECT_EQ(gn::ViE::rtpPayloadOffset(plain.data(), plain.size()), 16u);
  EXPECT_EQ(gn::ViE::rtpPayloadOffset(sentAt(1).data(), sentAt(1).size()), 12u + 4 + 8);

  // 33 ms between frames (8650 units of 2^-18 s), starting just below the
  // 24-bit wrap; the arrivals keep the spacing (a link without jitter) or
  // alternate 3 ms late and on time.
  struct Case {
    const char* label;
    double lateMs;
    double lowMs, highMs;
  };
  // Alternating 3 ms late and on time makes each transit differ from the previous one by 3 ms,
  // hence bounds around 3. The steady case allows 0.01 ms because arrivals are rounded to whole
  // microseconds.
  const Case cases[] = {{"steady transit", 0, 0, 0.01}, {"every other packet 3 ms late", 3, 2.5, 3.1}};
  for (const Case& c : cases) {
    gn::ViE::LinkJitter jitter;
    EXPECT_LT(jitter.ms(), 0) << "nothing measured yet";
    jitter.onPacket(plain.data(), plain.size(), 0);
    EXPECT_LT(jitter.ms(), 0) << "a packet without a send time";
    for (int i = 0; i < 200; ++i) {
      // The first three packets lie 20000, 11350 and 2700 units below the top; the fourth wraps to
      // 5949. The mask keeps the 24 bits that a packet can carry.
      const uint32_t send = (0xFFFFFF - 20000 + uint32_t(i) * 8650) & 0xFFFFFF;
      // Arrival time is computed from the unwrapped count, so it keeps rising by about 32997 us
      // per packet while the send time wraps.
      const double sentUs = i * 8650 * (1e6 / (1 << 18));
      const auto p = sentAt(send);
      jitter.onPacket(p.data(), p.size(), std::llround(sentUs + (i % 2 ? c.lateMs * 1000 : 0)));
    }
    EXPECT_GE(jitter.ms(), c.lowMs) << c.label;
    EXPECT_LE(jitter.ms(), c.highMs) << c.label;
  }
}

}  // namespace playout_delay_test
