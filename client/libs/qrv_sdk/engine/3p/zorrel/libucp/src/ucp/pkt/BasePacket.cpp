/*
 * Allocates and fills the buffer behind each chat packet and destroys the packet with its last
 * reference. Sizes are checked inside the base-class initialisers, so a bad one raises before
 * LPPacket gets to allocate. A packet to send starts zeroed with size and type set; a received one
 * takes its length from the header, with optional zeroed room for a short body.
 */
#include "ucp/pkt/BasePacket.h"

#include <algorithm>
#include <cstring>

#include "common/Exception.h"
#include "common/Logger.h"

#define LOG_MA2(...) QRV_LOG(::Log::MA2, __VA_ARGS__)

namespace UCP::PKT {

namespace {

uint32_t headerSizeField(const uint8_t* header) { return Wire::u32(header); }

// A received size below the header's own is refused before anything is
// allocated for it; the length-prefix reader already refuses such packets,
// this keeps every other caller of a factory safe as well.
const uint8_t* requireHeader(const uint8_t* header) {
  const uint32_t size = headerSizeField(header);
  if (size < BasePacket::kHeaderSize)
    Exception::raisef("Bad packet size %u (less then header size %u)", size, BasePacket::kHeaderSize);
  return header;
}

uint32_t sendCapacity(uint32_t bodySize, uint32_t reserve) {
  // Added in 64 bits so that a huge reserve cannot wrap: 16 + 80 + 4294967295 gives 4294967391,
  // which raises.
  const uint64_t capacity = uint64_t{BasePacket::kHeaderSize} + bodySize + reserve;
  if (capacity > UINT32_MAX) throw MemoryException(static_cast<long long>(capacity));
  return static_cast<uint32_t>(capacity);
}

}  // namespace

BasePacket::BasePacket(uint32_t type, uint32_t bodySize, uint32_t reserve, uint32_t bufferFlags)
    : LPPacket(sendCapacity(bodySize, reserve), bufferFlags) {
  // Cannot overflow here, as sendCapacity() has already accepted a larger or equal sum.
  const uint32_t length = kHeaderSize + bodySize;
  setSize(length);
  std::memset(mutableData(), 0, length);
  Wire::put<uint32_t>(mutableData(), length);
  Wire::put<uint32_t>(mutableData() + 8, type);
  LOG_MA2("UCP::PKT::BasePacket[%p]::BasePacket(%u:0x%x, %u, %u) >", static_cast<void*>(this), type, type,
          bodySize, reserve);
}

BasePacket::BasePacket(const uint8_t* header)
    : LPPacket(headerSizeField(requireHeader(header)), header, kHeaderSize) {
  LOG_MA2("UCP::PKT::BasePacket[%p]::BasePacket(%u:0x%x, %u) req: %u <", static_cast<void*>(this), type(),
          type(), size(), requestId());
}

BasePacket::BasePacket(const uint8_t* header, uint32_t minCapacity)
    : LPPacket(std::max(headerSizeField(requireHeader(header)), minCapacity), header, kHeaderSize) {
  const uint32_t length = headerSizeField(header);
  // Whatever the connection does not fill reads as zero.
  std::memset(mutableData() + kHeaderSize, 0, capacity() - kHeaderSize);
  setSize(length);
  LOG_MA2("UCP::PKT::BasePacket[%p]::BasePacket(%u:0x%x, %u/%u) req: %u <", static_cast<void*>(this), type(),
          type(), length, minCapacity, requestId());
}

BasePacket::~BasePacket() { LOG_MA2("UCP::PKT::BasePacket::~BasePacket(%p)", static_cast<void*>(this)); }

void BasePacket::release() {
  // fetch_sub() returns the count before the drop, so 1 means this was the last holder. The
  // acquire-release order makes the other holders' earlier accesses happen before the delete.
  if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

const uint8_t* BasePacket::requireSize(const uint8_t* header, uint32_t minimum, const char* format) {
  // The header's own minimum is checked first, so a size below 16 raises that message whatever the
  // format.
  const uint32_t size = headerSizeField(requireHeader(header));
  if (size < minimum) Exception::raisef(format, size);
  return header;
}

const uint8_t* BasePacket::requireSizeNamed(const uint8_t* header, uint32_t minimum, const char* name) {
  const uint32_t size = headerSizeField(requireHeader(header));
  if (size < minimum) Exception::raisef("Too small %s packet(%u bytes)", name, size);
  return header;
}

}  // namespace UCP::PKT
