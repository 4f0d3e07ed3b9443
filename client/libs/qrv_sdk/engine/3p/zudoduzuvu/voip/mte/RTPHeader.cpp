/*
 * Converts RTP headers between network byte order and the struct's fields. Parsing checks the size
 * and version first, then collects the contributing sources and finds the payload; serializing
 * writes the same layout back and returns the bytes used. Both throw VoIPException when the data
 * or the buffer is too short.
 */
#include "voip/mte/RTPHeader.h"

#include "voip/vie/VoIPException.h"

namespace gn::MTE {

namespace {

uint32_t read32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void write32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

void RTPHeader::parse(const uint8_t* packet, size_t length) {
  if (length < kFixedSize) throw VoIPException("wrong RTP header size");
  if ((packet[0] & 0xC0) != 0x80) throw VoIPException("wrong RTP header version");
  payloadType = packet[1] & 0x7F;
  sequenceNumber = packet[2] << 8 | packet[3];
  timestamp = read32(packet + 4);
  ssrc = read32(packet + 8);
  const size_t count = packet[0] & 0x0F;
  csrcs.clear();
  // Cleared first, so a packet that ends with its header leaves a null payload and length 0, not
  // those of an earlier parse.
  payload = nullptr;
  payloadLength = 0;
  for (size_t i = 0; i < count; ++i) {
    // Source i ends at byte 16 + 4 * i, so this check must come before the read: with 18 bytes,
    // source 0 passes and source 1 (needs 20) throws.
    if (16 + 4 * i > length) throw VoIPException("wrong RTP packet size");
    csrcs.push_back(read32(packet + 12 + 4 * i));
  }
  const size_t headerLength = kFixedSize + 4 * count;
  if (headerLength < length) {
    // Points into the caller's packet, so it is valid only as long as that buffer.
    payload = packet + headerLength;
    payloadLength = static_cast<uint32_t>(length - headerLength);
  }
}

size_t RTPHeader::serialize(uint8_t* buffer, size_t capacity) const {
  if (capacity < kFixedSize) throw VoIPException("wrong buffer size to seraialize RTP header");
  // The count field cannot describe more: the header would lie about the
  // words that follow it.
  if (csrcs.size() > kMaxCsrcs) throw VoIPException("too many contributing sources in RTP header");
  buffer[0] = static_cast<uint8_t>(0x80 | (csrcs.size() & 0x0F));
  buffer[1] = static_cast<uint8_t>(payloadType);
  buffer[2] = static_cast<uint8_t>(sequenceNumber >> 8);
  buffer[3] = static_cast<uint8_t>(sequenceNumber);
  write32(buffer + 4, timestamp);
  write32(buffer + 8, ssrc);
  if (csrcs.empty()) return kFixedSize;
  const size_t size = kFixedSize + 4 * csrcs.size();
  if (capacity < size) throw VoIPException("wrong buffer size to seraialize RTP header");
  for (size_t i = 0; i < csrcs.size(); ++i) write32(buffer + kFixedSize + 4 * i, csrcs[i]);
  return size;
}

}  // namespace gn::MTE
