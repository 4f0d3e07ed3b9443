// The fixed RTP header and its contributing sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace gn {
namespace MTE {

// Holds one RTP header and fills it from a received packet. The marker bit and the payload type
// share one byte, as on the wire, and the accessors split them. Parsing makes all its checks
// before it writes any field, so a malformed packet leaves the previous contents untouched.
struct RTPHeader {
  uint8_t markerAndPayloadType = 0;
  uint16_t sequenceNumber = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  std::vector<uint32_t> csrcs;

  void clear() { *this = RTPHeader(); }
  uint8_t payloadType() const { return markerAndPayloadType & 0x7F; }
  void setPayloadType(uint8_t pt) {
    // Keeps the marker in the top bit: with 0x80 stored, setting type 111 (0x6F) gives 0xEF.
    markerAndPayloadType = static_cast<uint8_t>((markerAndPayloadType & 0x80) | (pt & 0x7F));
  }
  uint16_t getSequenceNumber() const { return sequenceNumber; }
  void setSequenceNumber(uint16_t n) { sequenceNumber = n; }
  uint32_t getTimestamp() const { return timestamp; }
  void setTimestamp(uint32_t t) { timestamp = t; }

  // Reads the fixed header and the contributing sources of a received
  // packet; throws std::runtime_error on a malformed header.
  void parse(const uint8_t* data, size_t size) {
    if (size < 12) throw std::runtime_error("wrong RTP header size");
    if ((data[0] >> 6) != 2) throw std::runtime_error("wrong RTP header version");
    const size_t count = data[0] & 0x0F;
    // The count is at most 15, so the header ends by byte 72; a count of 2 needs 20 bytes.
    if (size < 12 + count * 4) throw std::runtime_error("wrong RTP packet size");
    markerAndPayloadType = data[1];
    sequenceNumber = static_cast<uint16_t>(data[2] << 8 | data[3]);
    timestamp = read32(data + 4);
    ssrc = read32(data + 8);
    csrcs.resize(count);
    for (size_t i = 0; i < count; ++i) csrcs[i] = read32(data + 12 + i * 4);
  }

 private:
  static uint32_t read32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
};

}  // namespace MTE
}  // namespace gn
