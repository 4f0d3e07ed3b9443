#include "libdp/ControlProtocol.h"

#include "libdp/Packets.h"

namespace DP {

Packets::BasePacket* ControlProtocol::newPacket(uint32_t type, uint32_t length) {
  // Variable classes take the announced size; createPacket has already
  // refused a length under the header's.
  const Packets::Received received{length - Packets::BasePacket::kHeaderSize};
  switch (type) {
    case Packets::kHello:
      return new Packets::Hello(received);
    case Packets::kCnfJoin:
      return new Packets::CnfJoin(received);
    case Packets::kNodeInfo:
      return new Packets::NodeInfo(received);
    case Packets::kCnfJoined:
      return new Packets::CnfJoined(received);
    case Packets::kHelloDeclined:
      return new Packets::HelloDeclined(received);
    case Packets::kCnfDeclined:
      return new Packets::CnfDeclined(received);
    case Packets::kStrmStart:
      return new Packets::StrmStart(received);
    case Packets::kStrmStarted:
      return new Packets::StrmStarted(received);
    case Packets::kStrmInfo:
      return new Packets::StrmInfo(received);
    case Packets::kStrmDeclined:
      return new Packets::StrmDeclined(received);
    case Packets::kWelcome:
      return new Packets::Welcome;
    case Packets::kCnfLeave:
      return new Packets::CnfLeave;
    case Packets::kCnfKicked:
      return new Packets::CnfKicked;
    case Packets::kStrmJoined:
      return new Packets::StrmJoined;
    case Packets::kStrmStoped:
      return new Packets::StrmStoped;
    case Packets::kN2NInfo:
      return new Packets::N2NInfo;
    case Packets::kClientIP:
      return new Packets::ClientIP;
    default:
      return BaseProtocol::newPacket(type, length);
  }
}

}  // namespace DP
