/*
 * Drives the client side of the server connection. The handshake runs from Ready, answered with
 * one Hello, to Welcome, which sets the node's identity and reports the connection as ready. After
 * that applyPacket() picks a handler by packet type, and the handler passes the content to the
 * conference manager, a conference, a stream, the path finder or the session's events. Conferences
 * and streams are looked up by id for every packet, and one that refers to an unknown conference
 * is logged and dropped.
 */
#include "libnode/CSProtocol.h"

#include "common/Exception.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "libdp/Packets.h"
#include "libnode/Client.h"
#include "libnode/CnfManager.h"
#include "libnode/Conference.h"
#include "libnode/Node.h"
#include "libnode/PathFinder.h"
#include "libnode/SessionImpl.h"
#include "libnode/Stream.h"

namespace DP {

using namespace Packets;

namespace {
// Stands in for a text field the packet does not carry. It reaches the event callbacks and new
// stream names as well as the log.
constexpr const char* kUnknown = "UNKNOWN";
}  // namespace

// m_session is a plain reference, so the reference count taken here is what keeps the session
// alive until the destructor releases it.
CSProtocol::CSProtocol(SessionImpl& session) : m_session(session) {
  m_session.addRef();
  setIOTimeOut(m_session.ioTimeOutSec(), m_session.ioTicks());
}

CSProtocol::~CSProtocol() { m_session.release(); }

void CSProtocol::onConnected(ASIO::IOStream* stream) {
  if (!m_session.isStarted()) return;
  ControlProtocol::onConnected(stream);
}

// Not tied to isStarted(), unlike the other two entry points: the client learns of the closed
// connection even after the session has stopped. The base class finishes its own handling first.
void CSProtocol::onDisconnected(ASIO::IOStream* stream) {
  ControlProtocol::onDisconnected(stream);
  m_session.client().onServerConnectionClosed(stream);
}

// The handlers cast the packet to its concrete class without checking, so each case label has to
// match the class its handler casts to. Packets that arrive once the session is no longer started
// are dropped here, and types not listed go to the base protocol.
void CSProtocol::applyPacket(BasePacket* packet) {
  if (!m_session.isStarted()) return;
  switch (packet->type()) {
    case kReady:
      return onReady();
    case kWelcome:
      return onWelcome(*packet);
    case kHelloDeclined:
      return onHelloDeclined(*packet);
    case kCnfJoined:
      return onCnfJoined(*packet);
    case kCnfDeclined:
      return onCnfDeclined(*packet);
    case kNodeInfo:
      return onNodeInfo(*packet);
    case kCnfLeave:
      return onCnfLeave(*packet);
    case kCnfKicked:
      return onCnfKicked(*packet);
    case kStrmStarted:
      return onStrmStarted(*packet);
    case kStrmInfo:
      return onStrmInfo(*packet);
    case kStrmJoined:
      return onStrmJoined(*packet);
    case kStrmStoped:
      return onStrmStoped(*packet);
    case kStrmDeclined:
      return onStrmDeclined(*packet);
    case kN2NInfo:
      return onN2NInfo(*packet);
    default:
      ControlProtocol::applyPacket(packet);
  }
}

void CSProtocol::onReady() {
  // One Hello per protocol object: a second Ready on the same connection raises an exception
  // instead of introducing the node again. A new connection needs a new CSProtocol, as the flag is
  // never reset.
  if (m_helloSent) Exception::raise("CSProtocol::onReady() - hello packet already sent !");
  Client& client = m_session.client();
  auto* hello = new Hello;
  hello->setNodeFlags(m_session.nodeFlags());
  hello->setLocalIp(m_session.getLocalIp(m_stream));
  hello->setP2PPort(client.p2pPort());
  hello->setReserved(client.reserved1(), client.reserved2(), client.reserved3());
  hello->addCString(Hello::kName, client.nodeName());
  // Optional field, left out altogether when the text is empty.
  if (!m_session.nodeText().empty()) hello->addCString(Hello::kNodeText, m_session.nodeText());
  send(hello);
  m_helloSent = true;
}

void CSProtocol::onWelcome(const BasePacket& packet) {
  const auto& welcome = static_cast<const Welcome&>(packet);
  // The identity has to be in place before onConnectionReady(), so that whatever starts from there
  // already sees the id, key and network the server assigned.
  m_session.client().setIdentity(welcome.did(), welcome.key(), welcome.myNet());
  // The key is what a peer must present to reach this node: never logged.
  LOG_DBG("DP:: My DID %u, My KEY 0x%s, MyNet: 0x%08X", welcome.did(), "********", welcome.myNet());
  m_session.client().onConnectionReady(m_stream);
}

// Only logs the refusal; the connection is not closed here and no event is raised.
void CSProtocol::onHelloDeclined(const BasePacket& packet) {
  const auto& declined = static_cast<const HelloDeclined&>(packet);
  LOG_FLT("DP:: server decline our HELLO packet: %s", declined.getCString(HelloDeclined::kReason, kUnknown));
}

void CSProtocol::onCnfJoined(const BasePacket& packet) {
  const auto& joined = static_cast<const CnfJoined&>(packet);
  LOG_DBG("CSProtocol::onCnfJoined(%u)", joined.conferenceId());
  m_session.cnfManager().createConference(joined.conferenceId(), joined.name(), joined.seederPriority());
}

void CSProtocol::onCnfDeclined(const BasePacket& packet) {
  const auto& declined = static_cast<const CnfDeclined&>(packet);
  const char* name = declined.getCString(CnfDeclined::kName, kUnknown);
  const char* reason = declined.getCString(CnfDeclined::kReason, kUnknown);
  LOG_FLT("DP:: server decline join to conference '%s': %s", name, reason);
  m_session.events().onCnfDeclined(name, reason);
}

// The Ptr holds the conference for the length of the call, so it stays valid even if the manager
// lets go of it meanwhile. The other conference handlers rely on the same pattern.
void CSProtocol::onNodeInfo(const BasePacket& packet) {
  const auto& info = static_cast<const Packets::NodeInfo&>(packet);
  QRV_LOG(Log::DG2, "DP:: receive Node info for CID: %u, NID: %u", info.conferenceId(), info.nodeId());
  RefObj::Ptr conference = m_session.cnfManager().getConference(info.conferenceId());
  if (!conference) {
    LOG_PNC("DP:: onNodeInfo conference %u not found", info.conferenceId());
    return;
  }
  conference.as<Conference>()->onNodeInfo(info);
}

void CSProtocol::onCnfLeave(const BasePacket& packet) {
  const auto& leave = static_cast<const CnfLeave&>(packet);
  QRV_LOG(Log::DG2, "DP:: receive CnfLeave CID: %u, NID: %u", leave.conferenceId(), leave.nodeId());
  RefObj::Ptr conference = m_session.cnfManager().getConference(leave.conferenceId());
  if (!conference) {
    LOG_PNC("CSProtocol::onCnfLeave conference %u not found", leave.conferenceId());
    return;
  }
  conference.as<Conference>()->onNodeLeave(leave.nodeId());
}

void CSProtocol::onCnfKicked(const BasePacket& packet) {
  const uint32_t id = static_cast<const CnfKicked&>(packet).conferenceId();
  LOG_INF("DP:: onCnfKicked(%u)", id);
  // Closed before the event is raised, so a listener is told about a conference that the manager
  // has already been asked to drop.
  m_session.cnfManager().closeConference(id);
  m_session.events().onCnfKicked(id);
}

void CSProtocol::onStrmStarted(const BasePacket& packet) {
  const auto& started = static_cast<const StrmStarted&>(packet);
  LOG_DBG("DP:: onStrmStarted(cnf:%u, node:%u, strm:%u)", started.conferenceId(), started.node0(),
          started.streamId());
  RefObj::Ptr conference = m_session.cnfManager().getConference(started.conferenceId());
  if (!conference) {
    LOG_PNC("CSProtocol::onStrmStarted() conference %u not found", started.conferenceId());
    return;
  }
  conference.as<Conference>()->onStrmStarted(started.streamId(), started.streamType(), started.name(),
                                             started.node0());
}

void CSProtocol::onStrmInfo(const BasePacket& packet) {
  const auto& info = static_cast<const StrmInfo&>(packet);
  LOG_DBG("DP:: onStrmInfo(cnf:%u, n0:%u, strm:%u)", info.conferenceId(), info.node0(), info.streamId());
  RefObj::Ptr conference = m_session.cnfManager().getConference(info.conferenceId());
  if (!conference) {
    LOG_PNC("CSProtocol::onStrmInfo() conference %u not found", info.conferenceId());
    return;
  }
  // Announces the stream to the conference first, the same way onStrmStarted() does, because the
  // info may concern a stream this node has not met yet. The lookup afterwards then normally finds
  // it, and the details are applied only if it does.
  conference.as<Conference>()->onStrmStarted(info.streamId(), info.streamType(),
                                             info.getCString(StrmInfo::kName, kUnknown), info.node0());
  RefObj::Ptr stream = conference.as<Conference>()->getStream(info.streamId());
  if (stream) stream.as<Stream>()->applyStrmInfo(info);
}

void CSProtocol::onStrmJoined(const BasePacket& packet) {
  const auto& joined = static_cast<const StrmJoined&>(packet);
  LOG_DBG("DP:: onStrmJoined(cnf:%u, strm:%u, sn:%u, ln:%u, level:%u, delay:%u)", joined.conferenceId(),
          joined.streamId(), joined.sn(), joined.ln(), static_cast<unsigned>(joined.level()),
          joined.delay());
  RefObj::Ptr conference = m_session.cnfManager().getConference(joined.conferenceId());
  if (!conference) {
    LOG_PNC("CSProtocol::onStrmJoined() conference %u not found", joined.conferenceId());
    return;
  }
  RefObj::Ptr stream = conference.as<Conference>()->getStream(joined.streamId());
  // Unlike onStrmInfo(), this does not introduce a stream: a join for an unknown one is logged and
  // dropped.
  if (!stream) {
    LOG_PNC("CSProtocol::onStrmJoined() stream %u not found in conference %u", joined.streamId(),
            joined.conferenceId());
    return;
  }
  stream.as<Stream>()->applyStrmJoined(joined);
}

void CSProtocol::onStrmStoped(const BasePacket& packet) {
  const auto& stoped = static_cast<const StrmStoped&>(packet);
  LOG_DBG("DP:: onStrmStoped(cnf:%u, strm:%u)", stoped.conferenceId(), stoped.streamId());
  RefObj::Ptr conference = m_session.cnfManager().getConference(stoped.conferenceId());
  if (!conference) {
    LOG_PNC("CSProtocol::onStrmStoped() conference %u not found", stoped.conferenceId());
    return;
  }
  // The conference gets the whole packet and does the stream lookup itself, so an unknown stream
  // id is not caught here.
  conference.as<Conference>()->onStrmStoped(stoped);
}

void CSProtocol::onStrmDeclined(const BasePacket& packet) {
  const auto& declined = static_cast<const StrmDeclined&>(packet);
  const char* name = declined.getCString(StrmDeclined::kName, kUnknown);
  // A refusal without a conference id is reported with id 0.
  const uint32_t conferenceId = declined.getUInt32(StrmDeclined::kConferenceId, 0);
  const char* reason = declined.getCString(StrmDeclined::kReason, kUnknown);
  LOG_FLT("DP:: server decline start stream '%s' in conference %u: %s", name, conferenceId, reason);
  m_session.events().onStrmDeclined(conferenceId, name, reason);
}

// Records what one node reports about its link to another. The entry is stored in the reporter's
// own map under the other node's id, so the two directions of a link are kept apart: a report from
// 5 about 9 goes to node 5 under key 9, and one from 9 about 5 to node 9 under key 5.
void CSProtocol::onN2NInfo(const BasePacket& packet) {
  const auto& info = static_cast<const N2NInfo&>(packet);
  // A reporter this node does not know is of no interest.
  RefObj::Ptr reporter = m_session.pathFinder().findNode(info.reporter());
  if (!reporter) return;
  N2NEntry entry;
  entry.vpBalance = info.vpBalance();
  entry.connected = info.connected() ? 1 : 0;
  entry.pingMin = static_cast<int32_t>(info.rttMin());
  entry.pingAvg = static_cast<int32_t>(info.rttAvg());
  entry.pingMax = static_cast<int32_t>(info.rttMax());
  reporter.as<Node>()->n2nMap().set(info.otherNode(), entry);
}

}  // namespace DP
