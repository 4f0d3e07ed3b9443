// The RTP header reader and writer.
#include <gtest/gtest.h>

#include <vector>

#include "voip/mte/RTPHeader.h"
#include "voip/vie/VoIPException.h"

namespace rtp_header_test {

using gn::MTE::RTPHeader;
using Bytes = std::vector<uint8_t>;

// From index 2 on, each byte holds its own index, so the rest of the header and the payload are
// not all zeros. The size guards let a test ask for less than two bytes.
Bytes packet(uint8_t first, uint8_t second, size_t length) {
  Bytes p(length, 0);
  if (length > 0) p[0] = first;
  if (length > 1) p[1] = second;
  for (size_t i = 2; i < length; ++i) p[i] = static_cast<uint8_t>(i);
  return p;
}

// A packet needs 12 bytes plus 4 for each source in the low four bits of the first byte. 0x9F
// gives 15 sources, so 12 + 60 = 72 bytes are the least, and a length of 75 leaves 3 for the
// payload. The payload type loses its top bit: 0xE0 becomes 96.
TEST(RTPHeader, ParsesOrRefusesPackets) {
  const struct {
    const char* label;
    Bytes bytes;
    const char* error;  // null: parses
    int32_t payloadType;
    size_t csrcs;
    uint32_t payloadLength;
  } cases[] = {
      {"11 bytes", packet(0x80, 0, 11), "wrong RTP header size", 0, 0, 0},
      {"12 bytes, no payload", packet(0x80, 96, 12), nullptr, 96, 0, 0},
      {"marker bit is dropped", packet(0x80, 0xE0, 20), nullptr, 96, 0, 8},
      {"version 1", packet(0x40, 0, 20), "wrong RTP header version", 0, 0, 0},
      {"version 3", packet(0xC0, 0, 20), "wrong RTP header version", 0, 0, 0},
      {"15 sources, exact length", packet(0x9F, 8, 72), nullptr, 8, 15, 0},
      {"15 sources and a payload", packet(0x9F, 8, 75), nullptr, 8, 15, 3},
      {"2 sources, second cut", packet(0x82, 8, 16), "wrong RTP packet size", 0, 0, 0},
      {"1 source, exact", packet(0x81, 8, 16), nullptr, 8, 1, 0},
      {"padding and extension bits ignored", packet(0xB0, 0, 30), nullptr, 0, 0, 18},
  };
  for (const auto& c : cases) {
    RTPHeader h;
    try {
      h.parse(c.bytes.data(), c.bytes.size());
      // Reached when parse returned, so a row that expects an error fails here instead of passing
      // unnoticed.
      EXPECT_EQ(c.error, nullptr) << c.label;
    } catch (const gn::VoIPException& e) {
      // An unexpected refusal ends the whole test, because the string comparison below cannot work
      // with a null expectation.
      ASSERT_NE(c.error, nullptr) << c.label << ": " << e.what();
      EXPECT_STREQ(e.what(), c.error) << c.label;
      continue;
    }
    EXPECT_EQ(h.payloadType, c.payloadType) << c.label;
    EXPECT_EQ(h.csrcs.size(), c.csrcs) << c.label;
    EXPECT_EQ(h.payloadLength, c.payloadLength) << c.label;
    // With no bytes left the pointer must be null, not the address just past the packet.
    if (c.payloadLength == 0)
      EXPECT_EQ(h.payload, nullptr) << c.label;
    else
      EXPECT_EQ(h.payload, c.bytes.data() + 12 + 4 * c.csrcs) << c.label;
  }
}

TEST(RTPHeader, FieldsAreBigEndianAndRoundTrip) {
  RTPHeader h;
  h.payloadType = 0x80 | 111;  // marker written through the low 8 bits
  h.sequenceNumber = 0x1234;
  h.timestamp = 0xA1B2C3D4;
  h.ssrc = 0x01020304;
  h.csrcs = {0x11223344, 0x55667788};
  uint8_t buffer[64];
  // 12 + 2 * 4 = 20 bytes. The first one, 0x82, is version 2 in the top two bits and a count of 2
  // in the low four.
  ASSERT_EQ(h.serialize(buffer, sizeof buffer), 20u);
  const Bytes expected{0x82, 0xEF, 0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4, 0x01, 0x02,
                       0x03, 0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(Bytes(buffer, buffer + 20), expected);

  RTPHeader back(buffer, 20);
  EXPECT_EQ(back.payloadType, 111);
  EXPECT_EQ(back.sequenceNumber, 0x1234);
  EXPECT_EQ(back.timestamp, h.timestamp);
  EXPECT_EQ(back.ssrc, h.ssrc);
  EXPECT_EQ(back.csrcs, h.csrcs);
}

TEST(RTPHeader, SerializeNeedsRoomForEverySource) {
  RTPHeader h;
  uint8_t buffer[80];
  EXPECT_THROW(h.serialize(buffer, 11), gn::VoIPException);
  EXPECT_EQ(h.serialize(buffer, 12), 12u);
  // 15 sources take 12 + 60 = 72 bytes, so 71 is one short.
  h.csrcs.assign(15, 7);
  EXPECT_THROW(h.serialize(buffer, 71), gn::VoIPException);
  EXPECT_EQ(h.serialize(buffer, 72), 72u);
  EXPECT_EQ(buffer[0], 0x8F);
  // A sixteenth source cannot be described by the 4-bit count.
  h.csrcs.push_back(8);
  // 16 sources would take 76 bytes and the buffer has 80, so this refusal comes from the count and
  // not from the room.
  EXPECT_THROW(h.serialize(buffer, sizeof buffer), gn::VoIPException);
}

}  // namespace rtp_header_test
