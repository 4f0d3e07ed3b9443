// The chat packet stream: length-prefixed packets with a 16-byte header,
// each built by the factory of its type.
//
// Threads: runs on its stream's loop like every protocol.
#pragma once

#include <cstdint>

#include "common/LPProtocol.h"

namespace UCP {

class BaseProtocol : public Protocols::LPProtocol {
 public:
  BaseProtocol();

  // The factory of the header's type builds the packet (checking its
  // minimum size); a type without one raises "Protocol[%p] unsupported
  // command type 0x%06X (size: %u)".
  Protocols::LPPacket* createPacket(const uint8_t* header) override;
};

}  // namespace UCP
