// One packet of a length-prefixed stream, header included.
#pragma once

#include <cstdint>

#include "common/Buffer.h"

namespace Protocols {

class LPPacket : public Utils::Buffer {
 public:
  // flags: the buffer flags of Utils::IBuffer (what the send queue does once
  // the packet is written).
  explicit LPPacket(uint32_t size, uint32_t flags = 0) : Buffer(size, nullptr, flags) {}
  // The header bytes are copied to the packet's start.
  LPPacket(uint32_t size, const uint8_t* header, uint32_t headerSize);
};

}  // namespace Protocols
