// The data-protocol link between a client and its server: the packet types
// of that link on top of the common ones.
//
// Threads: as BaseProtocol.
#pragma once

#include "libdp/BaseProtocol.h"

namespace DP {

class ControlProtocol : public BaseProtocol {
 public:
  ControlProtocol() : BaseProtocol("DP::ControlProtocol") {}
  Packets::BasePacket* newPacket(uint32_t type, uint32_t length) override;
};

}  // namespace DP
