#include "libdp/BasePacket.h"

#include <cassert>
#include <cstring>

#include "common/Exception.h"

namespace DP::Packets {

BasePacket::BasePacket(uint32_t type, uint32_t bodySize) : BasePacket(type, bodySize, bodySize) {}

BasePacket::BasePacket(uint32_t type, uint32_t bodySize, uint32_t minBody)
    : LPPacket(sumSize(kHeaderSize, bodySize)), m_minBody(minBody) {
  std::memset(mutableData(), 0, size());
  setU32(0, size());
  setU32(4, type);
}

BasePacket::~BasePacket() = default;

uint32_t BasePacket::sumSize(uint32_t a, uint32_t b) {
  if (b > UINT32_MAX - a) throw MemoryException(static_cast<long long>(a) + b);
  return a + b;
}

void BasePacket::release() {
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) <= 1) delete this;
}

void BasePacket::setSize(uint32_t n) {
  assert(n >= kHeaderSize);
  LPPacket::setSize(n);
  setU32(0, n);
}

void BasePacket::verifyPacket() const {
  if (bodySize() < m_minBody)
    Exception::raisef(
        "BasePacket verification failed for packet %u. Packet body size is %u, but must be %u "
        "or more.",
        type(), bodySize(), m_minBody);
}

uint32_t BasePacket::u32(uint32_t offset) const {
  assert(offset + 4 <= size());
  const uint8_t* p = data() + offset;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t BasePacket::u16(uint32_t offset) const {
  assert(offset + 2 <= size());
  const uint8_t* p = data() + offset;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void BasePacket::setU32(uint32_t offset, uint32_t value) {
  assert(offset + 4 <= size());
  uint8_t* p = mutableData() + offset;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

void BasePacket::setU16(uint32_t offset, uint16_t value) {
  assert(offset + 2 <= size());
  uint8_t* p = mutableData() + offset;
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

void BasePacket::setText(uint32_t offset, const char* text, uint32_t sizeWithNul) {
  assert(offset + sizeWithNul <= size());
  std::memcpy(mutableData() + offset, text, sizeWithNul);
}

void BasePacket::verifyLastByteZero(const char* who) const {
  if (data()[size() - 1] != 0) Exception::raisef("%s::verifyPacket() - last byte must be 0x00", who);
}

StaticPacket::StaticPacket(uint32_t type, uint32_t flags) : BasePacket(type, 0) { setFlags(flags); }

StaticPacket::~StaticPacket() = default;

}  // namespace DP::Packets
