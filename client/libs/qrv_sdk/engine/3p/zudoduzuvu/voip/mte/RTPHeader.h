// The fixed RTP header (RFC 3550) with its contributing sources.
//
// A plain value. The record does not keep the padding, extension and marker
// bits of a parsed packet: the payload starts right after the CSRC list, so
// a header extension is part of the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gn {
namespace MTE {

struct RTPHeader {
  static constexpr size_t kFixedSize = 12;
  static constexpr size_t kMaxCsrcs = 15;  // the count field has 4 bits

  // 7-bit payload type after a parse; when writing, its low 8 bits become the
  // second header byte, so a set bit 7 writes the marker.
  int32_t payloadType = 0;
  int32_t sequenceNumber = 0;  // 16-bit value
  uint32_t timestamp = 0;      // host order
  uint32_t ssrc = 0;           // host order
  std::vector<uint32_t> csrcs; // host order
  const uint8_t* payload = nullptr;  // into the parsed packet; null when empty
  uint32_t payloadLength = 0;

  RTPHeader() = default;
  // Parses a received packet; throws VoIPException on a malformed one.
  RTPHeader(const uint8_t* packet, size_t length) { parse(packet, length); }

  // Throws VoIPException "wrong RTP header size", "wrong RTP header version"
  // or "wrong RTP packet size"; a failed parse keeps the fields read so far.
  void parse(const uint8_t* packet, size_t length);
  // Writes the header; returns its size (12 + 4 per CSRC). Throws
  // VoIPException when the buffer is too small or there are more than 15
  // contributing sources.
  size_t serialize(uint8_t* buffer, size_t capacity) const;

  void clear() { *this = RTPHeader(); }
  void setPayloadType(int32_t value) { payloadType = value; }
  uint16_t getSequenceNumber() const { return static_cast<uint16_t>(sequenceNumber); }
  void setSequenceNumber(uint16_t n) { sequenceNumber = n; }
  uint32_t getTimestamp() const { return timestamp; }
  void setTimestamp(uint32_t t) { timestamp = t; }
};

}  // namespace MTE
}  // namespace gn
