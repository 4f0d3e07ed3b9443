// The channel's RTCP dialogue: the client configuration and picture-loss
// packets byte for byte, layer requests and picture-loss indications out of
// compound packets, the slot quality hold and the VP8 key-frame probe.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "voip/mte/SendTransport.h"
#include "voip/vie/RtcpObserver.h"
#include "voip/vie/VoIPException.h"

namespace {

using Bytes = std::vector<uint8_t>;
using gn::ViE::ClientConfig;
using gn::ViE::SlotQualityTable;
using gn::ViE::Vp8PayloadInfo;

// Checks the RTCP bytes an observer writes and the events it reads out of incoming packets, then
// the slot quality rules and the VP8 header probe. Outgoing packets end in a transport that keeps
// a copy of each, so tests compare whole byte vectors; incoming ones go through onRtcp, and the
// observer's callbacks store what was found. The builders below supply well-formed blocks, which
// the tests join into compound packets or deliberately damage. The quality table runs on a clock
// the test moves, so its five-second hold needs no waiting.
class RecordingRtcpTransport : public gn::MTE::SendTransport {
 public:
  bool SendRtp(const uint8_t*, size_t, const gn::MTE::PacketOptions&) override { return true; }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    sent.emplace_back(packet, packet + length);
    return true;
  }
  std::vector<Bytes> sent;
};

class TestRtcpObserver : public gn::ViE::RtcpObserver {
 public:
  void onPictureLoss(uint32_t ssrc) override { losses.push_back(ssrc); }
  void onLayersFlowChanged(uint32_t mask) override { layers.push_back(mask); }
  void onStreamsMaskChanged(uint32_t) override {}
  std::vector<uint32_t> losses;
  std::vector<uint32_t> layers;
};

// An RTCP length field counts 32-bit words minus one, so these 8 bytes carry 1. The sender SSRC
// 0x0A0B0C0D stands with its lowest byte first.
const Bytes kReceiverReport = {0x80, 201, 0x00, 0x01, 0x0D, 0x0C, 0x0B, 0x0A};

// Builds an application block of subtype 2: 12 bytes of header and name, one count byte, then the
// entries. The count and the length are single bytes here, so the list must stay short.
Bytes layerRequest(const Bytes& entries) {
  Bytes b = {0x82, 204, 0, 0, 0, 0, 0, 1, 'Z', 'O', 'R', 'L', static_cast<uint8_t>(entries.size())};
  b.insert(b.end(), entries.begin(), entries.end());
  while (b.size() % 4) b.push_back(0);
  // Known only after padding. Three entries make 12 + 1 + 3 = 16 bytes and length 3; one entry
  // makes 14 bytes, is padded to 16 and gets the same length.
  b[3] = static_cast<uint8_t>(b.size() / 4 - 1);
  return b;
}

// The first SSRC is the sender's and is not reported; the callback gets the second, 0x12345678,
// read with its highest byte first.
const Bytes kPictureLoss = {0x81, 206, 0, 2, 1, 2, 3, 4, 0x12, 0x34, 0x56, 0x78};

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(RtcpObserver, ClientConfigAndPictureLossAreWrittenByteForByte) {
  RecordingRtcpTransport transport;
  TestRtcpObserver observer;
  ClientConfig config;
  config.slotMask = 0b101;
  config.txQuality = 1;
  config.slots = {{0, 0}, {2, 2}};
  config.locks = {{2, 0x55}};

  // Nothing leaves without an SSRC and a transport.
  observer.sendClientConfig(config);
  // The second argument, 0x0C00, is the base for the slots: slot 2 becomes 0x0C02 and is written
  // lowest byte first as 02 0C 00 00.
  observer.setSsrc(0x0A0B0C0D, 0x0A0B0C0D & 0xFF00);
  observer.sendClientConfig(config);
  observer.sendPictureLoss(1);
  EXPECT_TRUE(transport.sent.empty());

  observer.setTransport(&transport, false);
  observer.sendClientConfig(config);
  // The block has 56 bytes, so its length is 56 / 4 - 1 = 13. Mask 0b101 has its highest bit at
  // slot 2, so three slots of 8 bytes are written and the unused slot 1 is filled with zeros. The
  // last byte of a slot holds the quality in its high nibble: 3 for 720p, 12 (0xC) for 180p.
  const Bytes expected = concat({kReceiverReport,
                                 {0x81, 204, 0x00, 13, 0, 0, 0, 0, 'Z', 'O', 'R', 'L', 0x00, 0x00, 0x22, 0x03,
                                  0x01, 0x00, 0x00, 0x00,   // sequence 1
                                  0xFF, 0xFF, 0x00, 0x00,   // 0x0000FFFF
                                  0x09, 0x00, 0x00, 0xC0,   // sends 360p (9) and 180p (12)
                                  0x00, 0x00, 0x00, 0x00,   //
                                  0x00, 0x0C, 0x00, 0x00,   // slot 0: base | 0
                                  0x00, 0x00, 0x00, 0x30,   // no lock, 720p
                                  0, 0, 0, 0, 0, 0, 0, 0,   // slot 1 is not shown
                                  0x02, 0x0C, 0x00, 0x00,   // slot 2: base | 2
                                  0x55, 0x00, 0x00, 0xC0}});  // lock 0x55, 180p
  ASSERT_EQ(transport.sent.size(), 1u);
  EXPECT_EQ(transport.sent[0], expected);

  // The same configuration again: sent again, same sequence. A change
  // counts up.
  observer.sendClientConfig(config);
  config.txQuality = -1;
  config.slotMask = 0;
  observer.sendClientConfig(config);
  ASSERT_EQ(transport.sent.size(), 3u);
  EXPECT_EQ(transport.sent[1], expected);
  const Bytes& third = transport.sent[2];
  // Without slots the block shrinks by 3 x 8 bytes, from 56 to 32; the other 8 are the receiver
  // report in front.
  ASSERT_EQ(third.size(), 8u + 32u);
  EXPECT_EQ(third[8 + 14], 0x00);  // no tx quality
  EXPECT_EQ(third[8 + 15], 0x00);  // no slots
  EXPECT_EQ(third[8 + 16], 0x02);  // sequence 2
  // With no tx quality chosen all three layers are listed: 3 in the first byte, 9 and 12 together
  // in the last byte 0x9C.
  EXPECT_EQ(Bytes(third.begin() + 8 + 24, third.begin() + 8 + 28), (Bytes{0x03, 0x00, 0x00, 0x9C}));

  observer.sendPictureLoss(0x11223344);
  EXPECT_EQ(transport.sent.back(),
            concat({kReceiverReport, {0x81, 206, 0x00, 0x02, 0x0D, 0x0C, 0x0B, 0x0A, 0x11, 0x22, 0x33, 0x44}}));

  // Peer to peer no configuration leaves, a picture-loss indication does.
  observer.setTransport(&transport, true);
  observer.sendClientConfig(config);
  observer.sendPictureLoss(5);
  // Two packets came after the third: one picture loss before the switch and one after it. The
  // configuration in between added none.
  EXPECT_EQ(transport.sent.size(), 5u);
  // 8 bytes of receiver report and 12 of picture loss.
  EXPECT_EQ(transport.sent.back().size(), 20u);
}

TEST(RtcpObserver, WalksCompoundPacketsForLayerRequestsAndPictureLoss) {
  struct Case {
    const char* label;
    Bytes packet;
    bool peerToPeer;
    // An empty list means the callback never ran; {0} means it ran once with an empty mask, as a
    // request without entries does.
    std::vector<uint32_t> layers;
    std::vector<uint32_t> losses;
    bool parseError;
  };
  // The top two bits of the first byte are the version: 0x40 gives 1, where RTCP uses 2.
  const Bytes badVersion = {0x40, 201, 0, 1, 0, 0, 0, 0};
  // In an entry the low nibble names the layer: 3 sets bit 0, 9 sets bit 1 and 12 sets bit 2, so
  // 0x13 and 0x19 give 0b011. An entry whose high nibble is zero adds nothing, which is also why
  // the padding byte read under the count of 200 is harmless. Callbacks from blocks before a
  // damaged one are kept, while blocks after it are not read.
  const std::vector<Case> cases = {
      {"720p and 360p; a zero high nibble is ignored", concat({kReceiverReport, layerRequest({0x13, 0x19, 0x03})}),
       false, {0b011}, {}, false},
      {"180p", concat({kReceiverReport, layerRequest({0x1C})}), false, {0b100}, {}, false},
      {"no entries", layerRequest({}), false, {0}, {}, false},
      {"peer to peer the request is ignored, the loss is not",
       concat({layerRequest({0x13}), kPictureLoss}), true, {}, {0x12345678}, false},
      {"a count beyond the payload reads no further",
       {0x82, 204, 0, 3, 0, 0, 0, 0, 'Z', 'O', 'R', 'L', 200, 0x13, 0x1C, 0x00}, false, {0b101}, {}, false},
      {"subtype 1 is not a request", {0x81, 204, 0, 2, 0, 0, 0, 0, 'Z', 'O', 'R', 'L'}, false, {}, {}, false},
      {"a version-1 block stops the walk after the blocks before it",
       concat({kPictureLoss, badVersion, layerRequest({0x13})}), false, {}, {0x12345678}, true},
      {"a block longer than the packet", concat({kPictureLoss, {0x80, 201, 0, 9, 0, 0, 0, 0}}), false, {},
       {0x12345678}, true},
      {"a short tail", concat({kReceiverReport, {0x80, 201, 0}}), false, {}, {}, true},
  };
  for (const auto& c : cases) {
    // Capture, transport and observer are new for each case, so no log line or callback leaks into
    // the next one.
    qrv_test::ScopedCapture capture;
    RecordingRtcpTransport transport;
    TestRtcpObserver observer;
    observer.setTransport(&transport, c.peerToPeer);
    observer.onRtcp(c.packet.data(), c.packet.size());
    EXPECT_EQ(observer.layers, c.layers) << c.label;
    EXPECT_EQ(observer.losses, c.losses) << c.label;
    bool logged = false;
    for (const auto& m : capture->messages()) logged |= m.rfind("RTCP packet parsing error: ", 0) == 0;
    EXPECT_EQ(logged, c.parseError) << c.label;
  }
  qrv_test::ScopedCapture capture;
  TestRtcpObserver observer;
  const Bytes bad = concat({kReceiverReport, badVersion});
  observer.onRtcp(bad.data(), bad.size());
  EXPECT_TRUE(capture->contains("RTCP packet parsing error: unsupported version(1)"));
}

TEST(SlotQualityTable, ChangesAreHeldForFiveSeconds) {
  int64_t nowUs = 1000000;
  SlotQualityTable table([&nowUs] { return nowUs; });
  EXPECT_EQ(table.quality(3), -1);
  // A slot without an entry answers -1, but an index outside the table is an error and throws.
  EXPECT_THROW(table.quality(25), gn::VoIPException);

  // 0b1011 shows slots 0, 1 and 3; slot 2 is absent from the map and not listed as -1.
  table.update(0, 0, 0, 0b1011, {});
  // Mode 0: slot 0 takes the main quality, the others at least 360p.
  EXPECT_EQ(table.toMap(), (std::map<uint32_t, int32_t>{{0, 0}, {1, 1}, {3, 1}}));

  nowUs += 3000000;
  // Only 3 seconds have passed since the first values were set, so the wish for 2 must wait. The
  // fixed quality for slot 3 changes 1 to 0 at once.
  table.update(0, 2, 2, 0b1011, {{3, 0}});
  EXPECT_EQ(table.quality(0), 0);  // held
  EXPECT_EQ(table.quality(1), 1);  // held
  EXPECT_EQ(table.quality(3), 0);  // fixed qualities are not held

  // 3 + 2 seconds make the full five, so the held slots may change now. A larger number is a
  // smaller picture: the 360p limit turns 0 into 1 but leaves 2 as it is. Slot 3 has left the mask
  // and loses its entry.
  nowUs += 2000000;
  table.update(0, 2, 2, 0b0011, {});
  EXPECT_EQ(table.quality(0), 2);
  EXPECT_EQ(table.quality(1), 2);
  EXPECT_EQ(table.quality(3), -1);

  // A slot that comes back and a mode change start afresh.
  table.update(0, 1, 1, 0b1011, {});
  // Slot 3 was dropped above, so no hold is left from its earlier life and it takes the new value
  // immediately.
  EXPECT_EQ(table.quality(3), 1);
  // The clock has not moved since slots 0 and 1 changed to 2, yet they switch to 0, because a new
  // mode discards the holds. With three slots mode 1 applies no 360p limit, so slot 1 gets 0 too.
  table.update(1, 0, 0, 0b1011, {});
  EXPECT_EQ(table.toMap(), (std::map<uint32_t, int32_t>{{0, 0}, {1, 0}, {3, 0}}));
  // Mode 1 with more than four slots asks at least 360p everywhere.
  nowUs += 5000000;
  // Five slots exceed four, so the limit now covers slot 0 as well. The clock had to move first,
  // or the held 0 would have remained.
  table.update(1, 0, 0, 0b11111, {});
  EXPECT_EQ(table.quality(4), 1);
  EXPECT_EQ(table.quality(0), 1);
}

TEST(Vp8PayloadInfo, FindsKeyFramesAfterTheDescriptor) {
  // Three bytes of frame tag, whose lowest bit 0 marks a key frame, then the start code 9D 01 2A.
  // The sizes follow with the low byte first: 80 02 is 0x0280 = 640 and D0 02 is 0x02D0 = 720.
  const Bytes keyTail = {0, 0, 0, 0x9D, 0x01, 0x2A, 0x80, 0x02, 0xD0, 0x02, 0};  // 640 x 720
  struct Case {
    const char* label;
    Bytes descriptor;
  };
  // The descriptors are 1, 2, 3 and 6 bytes long, so a wrong skip would miss the start code. In
  // the first byte 0x10 marks the start of a partition and 0x80 announces the extension byte. A
  // picture id whose first byte has its top bit set, such as 0x81, takes two bytes.
  const Case descriptors[] = {
      {"plain", {0x10}},
      {"extension without fields", {0x90, 0x00}},
      {"7-bit picture id", {0x90, 0x80, 0x05}},
      {"15-bit picture id, TL0PICIDX and TID", {0x90, 0xE0, 0x81, 0x02, 0x03, 0x04}},
  };
  for (const auto& c : descriptors) {
    Bytes key = c.descriptor;
    key.insert(key.end(), keyTail.begin(), keyTail.end());
    auto info = Vp8PayloadInfo::parse(key.data(), key.size());
    EXPECT_TRUE(info.keyFrame) << c.label;
    EXPECT_TRUE(info.startOfPartition) << c.label;
    EXPECT_EQ(info.width, 640u) << c.label;
    EXPECT_EQ(info.height, 720u) << c.label;
    // pos + 6 bytes with the start code are too few; pos + 6 without it are
    // a delta frame.
    const size_t pos = c.descriptor.size();
    // Cut right behind the start code: the packet claims to be a key frame, but its sizes are
    // missing.
    EXPECT_THROW(Vp8PayloadInfo::parse(key.data(), pos + 6), gn::VoIPException) << c.label;
    // Breaks the first byte of the start code, so the same number of bytes now passes as a delta
    // frame with no size.
    key[pos + 3] = 0;
    info = Vp8PayloadInfo::parse(key.data(), pos + 6);
    EXPECT_FALSE(info.keyFrame) << c.label;
    EXPECT_EQ(info.width, 0u) << c.label;
    // One byte less is refused even without the start code. For the plain descriptor, 7 bytes
    // parse and 6 throw.
    EXPECT_THROW(Vp8PayloadInfo::parse(key.data(), pos + 5), gn::VoIPException) << c.label;
  }
  try {
    Vp8PayloadInfo::parse(nullptr, 0);
    // Reached only if parse did not throw. The try block is used because the message text is
    // compared too.
    ADD_FAILURE();
  } catch (const gn::VoIPException& e) {
    EXPECT_EQ(std::string(e.what()), "Malformed payload size: empty");
  }
  // The extension byte announces a picture id, but the packet ends there; the parser must notice
  // this before reading on.
  const Bytes truncated = {0x90, 0x80};
  try {
    Vp8PayloadInfo::parse(truncated.data(), truncated.size());
    ADD_FAILURE();
  } catch (const gn::VoIPException& e) {
    EXPECT_EQ(std::string(e.what()), "Malformed VP8 packet");
  }
}

}  // namespace
