#include "libnode/Stream.h"

#include <vector>

#include "common/IOStream.h"
#include "common/Logger.h"
#include "libdp/Packets.h"
#include "libnode/AbstractSDM.h"
#include "libnode/Client.h"
#include "libnode/GlintorSDM.h"
#include "libnode/SessionImpl.h"
#include "libnode/TestSDM.h"

namespace DP {

Stream::Stream(SessionImpl& session, uint32_t conferenceId, uint32_t streamId, uint32_t streamType,
               std::string name, uint32_t node0)
    : BaseStream(conferenceId, streamId, streamType, std::move(name), node0), m_session(session) {
  QRV_LOG(Log::MA1, "Stream::Stream(%u: %s)", streamId, this->name().c_str());
  m_session.addRef();
  if (isOwnStream()) {
    level = 0;
    advertisedDelay = 0;
    pingDelay = 0;
  }
}

Stream::~Stream() { m_session.release(); }

AbstractSDM* Stream::createSDM(uint32_t type) {
  if (type == 1) return new CTestSDM(*this, m_session.events());
  return BaseStream::createSDM(type);
}

bool Stream::isOwnStream() const { return m_session.getMyNodeId() == ownerNodeId(); }

void Stream::sendStrmJoined(uint32_t sn) {
  auto* packet = new Packets::StrmJoined();
  packet->setStreamId(streamId());
  packet->setConferenceId(conferenceId());
  packet->setSn(sn);
  packet->setLn(0);
  packet->setLevel(level);
  packet->setDelay(advertisedTotal());
  m_session.client().send2Server(packet);
}

void Stream::applyStrmJoined(const Packets::StrmJoined& packet) {
  const StrmNodeMap before = nodeMap();
  auto it = before.find(packet.ln());
  const bool change = it == before.end() || it->second.level != packet.level() || it->second.sn != packet.sn();
  onSNMEntry(SNMEntry{packet.ln(), packet.sn(), packet.level(), packet.delay()});
  if (change) m_session.events().onStrmJoined(conferenceId(), streamId());
}

void Stream::applyStrmInfo(const Packets::StrmInfo& packet) {
  for (auto it = packet.first(); !it.atEnd(); it.next())
    if (it.name() == Packets::StrmInfo::kSNMEntry && it.type() == Packets::KVPacket::kSNMEntry)
      onSNMEntry(it.getSNMEntry());
  m_session.events().onStrmJoined(conferenceId(), streamId());
}

void Stream::close() {
  if (m_closed.exchange(true)) return;
  std::vector<ASIO::IOStream*> links;
  for (ASIO::IOStream* link : subscriberLinks()) {
    link->sendBuffer(new Packets::P2PStrmDecline(conferenceId(), streamId(), 3));
    links.push_back(link);
  }
  for (ASIO::IOStream* link : links) unSubscribe(link, true);
  m_session.events().onStrmStoped(conferenceId(), streamId());
}

}  // namespace DP
