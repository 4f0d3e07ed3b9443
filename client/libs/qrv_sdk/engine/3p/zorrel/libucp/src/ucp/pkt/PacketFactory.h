// The table of packet factories by type: what builds a received packet
// from its 16 header bytes, checking its type's minimum size.
//
// Threads: the table is written once during program start (by the
// static-object manager's start-up routines, before any connection exists)
// and only read afterwards.
#pragma once

#include <cstdint>

#include "ucp/pkt/BasePacket.h"

namespace UCP::PKT {

using PacketFactory = BasePacket* (*)(const uint8_t* header);

// Null for a type of 42 or more and for a type nobody registered.
PacketFactory packetFactory(uint32_t type);
// Types of 42 or more are ignored.
void setPacketFactory(uint32_t type, PacketFactory factory);

// The factory of a packet class with a receive constructor.
template <class P>
BasePacket* makeReceived(const uint8_t* header) {
  return new P(header);
}

// The packet library's start-up routine, registered with the static-object
// manager at create and destroy priority 10: every type the client reads
// but 7, 10, 23, 33 and 36, which the chat client library's routine adds.
void registerPacketFactories();

}  // namespace UCP::PKT
