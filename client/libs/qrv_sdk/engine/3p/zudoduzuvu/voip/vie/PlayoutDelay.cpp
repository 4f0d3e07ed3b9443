/*
 * Turns a jitter figure into a playout delay range and writes that range into copies of received
 * RTP packets. LinkJitter gets a packet's send time through absSendTime and smooths the change in
 * transit time, PlayoutDelayChooser maps jitter to limits, and addPlayoutDelay puts limits into
 * the header extension. The parsers work on raw bytes, compare sizes before reading, and signal
 * failure by -1, 0 or false.
 */
#include "voip/vie/PlayoutDelay.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gn {
namespace ViE {

PlayoutDelayLimits PlayoutDelayChooser::update(double jitterMs) {
  const bool low = m_limits.maxMs == 0;
  // The gap between the thresholds keeps the limits from flapping: from {0, 0}, 6 ms changes
  // nothing and 9 ms brings the adaptive range, which then stays until a value under 4 ms. The
  // first call has no earlier choice to keep, so 6 ms gives the adaptive range there.
  if (m_limits.engineOwn() || (low && jitterMs > kHighJitterMs) || (!low && jitterMs < kLowJitterMs))
    m_limits = jitterMs < kLowJitterMs ? PlayoutDelayLimits{0, 0} : PlayoutDelayLimits{0, kAdaptiveMaxMs};
  return m_limits;
}

namespace {

constexpr uint16_t kOneByteProfile = 0xBEDE;
constexpr size_t kElementSize = 4;  // id and length, three bytes of delays

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Delays in units of 10 ms, 12 bits each.
void writeElement(uint8_t* p, PlayoutDelayLimits limits) {
  // A negative minimum is written as 0, a negative maximum as the largest value, 0xFFF. {0, 10000}
  // becomes 0 and 1000 units (0x3E8), so the element is 52 00 03 E8; the low half of its first
  // byte is the data length less one.
  const int minUnits = std::clamp(limits.minMs < 0 ? 0 : limits.minMs / 10, 0, 0xFFF);
  const int maxUnits = std::clamp(limits.maxMs < 0 ? 0xFFF : limits.maxMs / 10, 0, 0xFFF);
  p[0] = static_cast<uint8_t>(kPlayoutDelayExtensionId << 4 | 2);
  p[1] = static_cast<uint8_t>(minUnits >> 4);
  p[2] = static_cast<uint8_t>((minUnits & 0xF) << 4 | maxUnits >> 8);
  p[3] = static_cast<uint8_t>(maxUnits & 0xFF);
}

// Whether a one-byte extension block's elements hold the id.
bool holdsId(const uint8_t* elements, size_t length) {
  for (size_t i = 0; i < length;) {
    const int id = elements[i] >> 4;
    if (id == 0) {  // padding
      ++i;
      continue;
    }
    if (id == 15) return false;  // the rest is not to be read
    if (id == kPlayoutDelayExtensionId) return true;
    // Only id bytes are read, so an element whose length runs past the block just ends the loop.
    i += 1 + (elements[i] & 0xF) + 1;
  }
  return false;
}

// The one-byte extension block's elements of a packet: where they start and
// how many bytes; false without one.
bool oneByteElements(const uint8_t* packet, size_t size, size_t& at, size_t& length) {
  if (size < 12 || (packet[0] >> 6) != 2 || !(packet[0] & 0x10)) return false;
  const size_t header = 12 + 4 * size_t(packet[0] & 0x0F);
  if (size < header + 4 || read16(packet + header) != kOneByteProfile) return false;
  // The field counts 32-bit words and leaves out the block's own four-byte header.
  length = 4 * size_t(read16(packet + header + 2));
  at = header + 4;
  return size >= at + length;
}

}  // namespace

int64_t absSendTime(const uint8_t* packet, size_t size) {
  size_t at = 0, length = 0;
  if (!oneByteElements(packet, size, at, length)) return -1;
  const uint8_t* e = packet + at;
  for (size_t i = 0; i < length;) {
    const int id = e[i] >> 4;
    if (id == 0) {
      ++i;
      continue;
    }
    const size_t bytes = (e[i] & 0xF) + 1;
    // Catches an element cut off by the block's end before its data is read.
    if (id == 15 || i + 1 + bytes > length) return -1;
    if (id == kAbsSendTimeExtensionId)
      return bytes == 3 ? int64_t(e[i + 1]) << 16 | int64_t(e[i + 2]) << 8 | e[i + 3] : -1;
    i += 1 + bytes;
  }
  return -1;
}

size_t rtpPayloadOffset(const uint8_t* packet, size_t size) {
  if (size < 12) return 0;
  size_t header = 12 + 4 * size_t(packet[0] & 0x0F);
  if ((packet[0] & 0x10) && size >= header + 4) header += 4 + 4 * size_t(read16(packet + header + 2));
  return header <= size ? header : 0;
}

void LinkJitter::onPacket(const uint8_t* packet, size_t size, int64_t arrivalUs) {
  const int64_t send = absSendTime(packet, size);
  if (send < 0) return;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_started) {
    // The send times wrap every 64 s: their difference as 24-bit signed.
    int32_t units = static_cast<int32_t>((static_cast<uint32_t>(send) - m_lastSend) & 0xFFFFFF);
    if (units & 0x800000) units -= 0x1000000;
    const double sentUs = units * (1e6 / (1 << 18));
    // Only differences enter, so a fixed offset between the two clocks cancels out. With the
    // estimate at 0, a deviation of 1600 us raises it to 100 us.
    const double d = double(arrivalUs - m_lastArrivalUs) - sentUs;
    m_jitterUs += (std::fabs(d) - m_jitterUs) / 16;
  }
  m_started = true;
  m_lastSend = static_cast<uint32_t>(send);
  m_lastArrivalUs = arrivalUs;
}

double LinkJitter::ms() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_started ? m_jitterUs / 1000 : -1;
}

size_t addPlayoutDelay(const uint8_t* packet, size_t size, PlayoutDelayLimits limits, uint8_t* out, size_t capacity) {
  if (limits.engineOwn() || size < 12 || (packet[0] >> 6) != 2) return 0;
  const size_t header = 12 + 4 * size_t(packet[0] & 0x0F);
  if (size < header) return 0;
  const bool extended = (packet[0] & 0x10) != 0;
  if (!extended) {
    if (capacity < size + 4 + kElementSize) return 0;
    std::memcpy(out, packet, header);
    out[0] |= 0x10;
    out[header] = kOneByteProfile >> 8;
    out[header + 1] = kOneByteProfile & 0xFF;
    out[header + 2] = 0;
    out[header + 3] = 1;  // one word of elements
    writeElement(out + header + 4, limits);
    std::memcpy(out + header + 4 + kElementSize, packet + header, size - header);
    return size + 4 + kElementSize;
  }
  if (size < header + 4 || read16(packet + header) != kOneByteProfile) return 0;
  const size_t words = read16(packet + header + 2);
  const size_t end = header + 4 + 4 * words;
  // The size test comes first so that holdsId stays inside the packet. A count of 0xFFFF cannot
  // grow, as one more word would wrap the 16-bit field to 0.
  if (size < end || holdsId(packet + header + 4, 4 * words) || words == 0xFFFF) return 0;
  if (capacity < size + kElementSize) return 0;
  std::memcpy(out, packet, end);
  out[header + 2] = static_cast<uint8_t>((words + 1) >> 8);
  out[header + 3] = static_cast<uint8_t>((words + 1) & 0xFF);
  // The element goes behind the existing ones, so only the payload moves, by four bytes.
  writeElement(out + end, limits);
  std::memcpy(out + end + kElementSize, packet + end, size - end);
  return size + kElementSize;
}

}  // namespace ViE
}  // namespace gn
