/*
 * Hands the length-prefix reader its header size and, for each header, reads the type at byte 8 to
 * pick a factory; the raise keeps a null factory from being called.
 */
#include "ucp/BaseProtocol.h"

#include "common/Exception.h"
#include "ucp/pkt/BasePacket.h"
#include "ucp/pkt/PacketFactory.h"
#include "ucp/pkt/Wire.h"

namespace UCP {

BaseProtocol::BaseProtocol() : LPProtocol(PKT::BasePacket::kHeaderSize) {}

Protocols::LPPacket* BaseProtocol::createPacket(const uint8_t* header) {
  const uint32_t type = Wire::u32(header + 8);
  PKT::PacketFactory factory = PKT::packetFactory(type);
  if (!factory)
    Exception::raisef("Protocol[%p] unsupported command type 0x%06X (size: %u)", static_cast<void*>(this), type,
                      Wire::u32(header));
  return factory(header);
}

}  // namespace UCP
