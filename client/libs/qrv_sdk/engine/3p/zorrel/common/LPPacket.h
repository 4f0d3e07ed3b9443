// One packet of a length-prefixed stream, header included.
#pragma once

#include <cstdint>

#include "common/Buffer.h"

namespace Protocols {

class LPPacket : public Utils::Buffer {
 public:
  explicit LPPacket(uint32_t size) : Buffer(size) {}
  // The header bytes are copied to the packet's start.
  LPPacket(uint32_t size, const uint8_t* header, uint32_t headerSize);
};

}  // namespace Protocols
