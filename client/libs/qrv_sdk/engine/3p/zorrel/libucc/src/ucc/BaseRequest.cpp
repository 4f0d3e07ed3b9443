#include "ucc/BaseRequest.h"

#include <memory>
#include <utility>

#include "common/EventLoop.h"
#include "common/Logger.h"
#include "ucc/ClientImpl.h"
#include "ucc/ProgressStatus.h"
#include "ucc/Transport.h"
#include "ucp/pkt/BasePacket.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCC {

BaseRequest::BaseRequest(ClientImpl& client, UCP::PKT::BasePacket* packet, const char* name)
    : m_client(client), m_packet(packet), m_name(name), m_id(client.transport().nextRequestId()) {
  m_packet->setRequestId(m_id);
  QRV_LOG(Log::MA2, "UCC::%s[%p]::BaseRequest(%u)", m_name, static_cast<void*>(this), m_id);
}

BaseRequest::~BaseRequest() {
  QRV_LOG(Log::MA2, "UCC::%s[%p]::~BaseRequest(%u)", m_name, static_cast<void*>(this), m_id);
  m_packet->release();
}

void BaseRequest::send() {
  if (m_client.state() != Established) {
    onFailed(aborted());
    release();
    return;
  }
  m_packet->addRef();
  m_client.transport().send(m_packet);
  m_client.transport().registerRequest(this);
}

void BaseRequest::post() {
  // The client outlives its requests; a request still queued when the loop
  // goes is deleted with the task.
  RefObj::Ptr keep(&m_client);
  struct Owner {
    BaseRequest* request = nullptr;
    ~Owner() {
      if (request) request->release();
    }
  };
  auto owner = std::make_shared<Owner>();
  owner->request = this;
  m_client.loop().post([keep, owner] { std::exchange(owner->request, nullptr)->send(); });
}

bool BaseRequest::reply(UCP::PKT::BasePacket& packet) {
  switch (packet.type()) {
    case UCP::PKT::TypeOk:
      onOk(packet);
      break;
    case UCP::PKT::TypeError:
      onError(packet);
      break;
    default:
      onOther(packet);
      break;
  }
  return packet.hasFlags(UCP::PKT::FlagFinal);
}

void BaseRequest::abort() { onFailed(aborted()); }

ProgressStatus BaseRequest::aborted() {
  ProgressStatus status;
  status.state = ProgressStatus::Failed;
  status.code = ProgressStatus::kAborted;
  status.text = "Command aborted";
  return status;
}

void BaseRequest::onResult(const ProgressStatus&) {}

void BaseRequest::onOk(UCP::PKT::BasePacket& packet) {
  ProgressStatus status;
  readOkValues(status, static_cast<UCP::PKT::KVPacket&>(packet), m_client.uidForChannel(packet.channel()));
  onResult(status);
}

void BaseRequest::onFailed(const ProgressStatus&) {}

void BaseRequest::onError(UCP::PKT::BasePacket& packet) {
  ProgressStatus status;
  readErrorStatus(status, static_cast<UCP::PKT::Error&>(packet));
  onFailed(status);
}

void BaseRequest::onOther(UCP::PKT::BasePacket&) {}

}  // namespace UCC
