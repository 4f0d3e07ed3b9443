// The fixed RTP header and its contributing sources.
#pragma once

#include <cstdint>
#include <vector>

namespace gn {
namespace MTE {

struct RTPHeader {
  uint8_t markerAndPayloadType = 0;
  uint16_t sequenceNumber = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  std::vector<uint32_t> csrcs;

  void clear() { *this = RTPHeader(); }
  uint8_t payloadType() const { return markerAndPayloadType & 0x7F; }
  void setPayloadType(uint8_t pt) {
    markerAndPayloadType = static_cast<uint8_t>((markerAndPayloadType & 0x80) | (pt & 0x7F));
  }
  uint16_t getSequenceNumber() const { return sequenceNumber; }
  void setSequenceNumber(uint16_t n) { sequenceNumber = n; }
  uint32_t getTimestamp() const { return timestamp; }
  void setTimestamp(uint32_t t) { timestamp = t; }
};

}  // namespace MTE
}  // namespace gn
