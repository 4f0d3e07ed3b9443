#include "ucc/BaseRequest.h"

#include "ucc/ClientImpl.h"
#include "ucc/ProgressStatus.h"
#include "ucc/Transport.h"
#include "ucp/pkt/BasePacket.h"

namespace UCC {

BaseRequest::BaseRequest(ClientImpl& client, UCP::PKT::BasePacket* packet, const char* name)
    : m_client(client), m_packet(packet), m_name(name), m_id(client.transport().nextRequestId()) {
  m_packet->setRequestId(m_id);
}

BaseRequest::~BaseRequest() { m_packet->release(); }

bool BaseRequest::reply(UCP::PKT::BasePacket& packet) {
  switch (packet.type()) {
    case UCP::PKT::TypeOk:
      onOk(packet);
      break;
    case UCP::PKT::TypeError:
      onError(packet);
      break;
    default:
      onReply(packet);
      break;
  }
  return packet.hasFlags(UCP::PKT::FlagFinal);
}

void BaseRequest::abort() { onFailure(ProgressStatus::kAborted, "Command aborted"); }

void BaseRequest::onOk(UCP::PKT::BasePacket&) {}
void BaseRequest::onError(UCP::PKT::BasePacket&) {}
void BaseRequest::onReply(UCP::PKT::BasePacket&) {}
void BaseRequest::onFailure(uint32_t, const std::string&) {}

}  // namespace UCC
