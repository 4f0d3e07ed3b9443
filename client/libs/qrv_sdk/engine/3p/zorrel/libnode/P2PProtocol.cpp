/*
 * Runs the peer-to-peer protocol over one link. The initiating side sends Hello once connected,
 * the accepting side checks it and answers Welcome, and the initiating side replies with Ready;
 * either says Bye if the path finder declines the link. newPacket() builds incoming packets by
 * type, and applyPacket() in P2PProtocol handles those that need the session and passes the rest
 * down to P2PBaseProtocol, which also keeps the list of streams subscribed on the link. Stream
 * packets are routed by conference and stream id, which requires a known peer node. The connection
 * manager is told about connecting, the first packet, the handshake and the end of the link.
 */
#include "libnode/P2PProtocol.h"

#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "common/StrRef.h"
#include "libdp/Packets.h"
#include "libnode/BaseStream.h"
#include "libnode/Client.h"
#include "libnode/CnfManager.h"
#include "libnode/Conference.h"
#include "libnode/DCDataHook.h"
#include "libnode/Data.h"
#include "libnode/Node.h"
#include "libnode/P2PConManager.h"
#include "libnode/PathFinder.h"
#include "libnode/RDataManager.h"
#include "libnode/SessionImpl.h"
#include "libnode/Stream.h"

namespace DP {

using namespace Packets;

namespace {
// Keys are never shown in clear.
constexpr uint32_t kMaskedKey = 0xFFFFFFFFu;

// Turns the raw stream pointer into shared ownership for callees that take it; a null pointer
// gives an empty one. The stream must already be owned by a shared_ptr.
std::shared_ptr<ASIO::IOStream> shared(ASIO::IOStream* stream) {
  return stream ? stream->shared_from_this() : std::shared_ptr<ASIO::IOStream>();
}
}  // namespace

// ---------------------------------------------------------------------------

P2PBaseProtocol::P2PBaseProtocol(const char* name) : BaseProtocol(name) {}

// onDisconnected() empties the map, so streams left here mean that the protocol ended without it
// or that one subscribed afterwards.
P2PBaseProtocol::~P2PBaseProtocol() {
  if (!m_streams.empty())
    LOG_PNC("P2PBaseProtocol::~P2PBaseProtocol() - m_streams.size() > 0 (%i)", static_cast<int>(m_streams.size()));
}

void P2PBaseProtocol::onConnected(ASIO::IOStream* stream) { BaseProtocol::onConnected(stream); }

bool P2PBaseProtocol::onIOTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) {
  sendPing();
  return BaseProtocol::onIOTick(readTicksLeft, writeTicksLeft);
}

// Works on a copy of the references: a stream that unsubscribes during its callback erases itself
// from m_streams, which would invalidate the iterator of a loop over the map. The copy also keeps
// each stream alive until its callback returns.
void P2PBaseProtocol::onAllBuffersWriten(ASIO::IOStream* stream) {
  std::vector<RefObj::Ptr> streams;
  for (auto& [s, ref] : m_streams) streams.push_back(ref);
  for (RefObj::Ptr& s : streams) s.as<BaseStream>()->onSubscriberAllBuffersWriten(stream);
}

void P2PBaseProtocol::onDisconnected(ASIO::IOStream* stream) {
  BaseProtocol::onDisconnected(stream);
  std::map<BaseStream*, RefObj::Ptr> streams;
  // The map is swapped out first, so changes to m_streams made while the streams unsubscribe do
  // not touch the map being walked. The local references keep the streams alive until the loop is
  // done.
  streams.swap(m_streams);
  for (auto& [s, ref] : streams) s->unSubscribe(stream, false);
}

void P2PBaseProtocol::onSubscribed(BaseStream& stream) {
  if (m_streams.count(&stream))
    Exception::raisef("P2PBaseProtocol::onSubscribed(%p) - stream already exist in subscribed list",
                      static_cast<void*>(&stream));
  // The map holds a reference, so a stream stays alive as long as it is subscribed on this link.
  // The raw pointer is the key, and one stream can be entered once.
  m_streams[&stream] = RefObj::Ptr(&stream);
}

void P2PBaseProtocol::onUnsubscribed(BaseStream& stream) {
  auto it = m_streams.find(&stream);
  if (it == m_streams.end())
    Exception::raisef("P2PBaseProtocol::onUnsubscribed(%p) - stream not found exist in subscribed list",
                      static_cast<void*>(&stream));
  // This may be the last reference to the stream. Moving it out delays its destruction until the
  // method returns, when the map no longer has the entry.
  RefObj::Ptr keep = std::move(it->second);
  m_streams.erase(it);
}

void P2PBaseProtocol::sendSubscribe(uint32_t conferenceId, uint32_t streamId, uint32_t fromIdx) {
  auto* packet = new P2PStrmSubscribe();
  packet->setConferenceId(conferenceId);
  packet->setStreamId(streamId);
  packet->setStartIndex(fromIdx);
  send(packet);
}

void P2PBaseProtocol::sendUnSubscribe(uint32_t conferenceId, uint32_t streamId) {
  auto* packet = new P2PStrmUnSubscribe();
  packet->setConferenceId(conferenceId);
  packet->setStreamId(streamId);
  send(packet);
}

// Errors raised while a packet is being built, such as the size checks in newPacket(), end here:
// they become a protocol error on this link, and the null result tells the caller that there is no
// packet.
Protocols::LPPacket* P2PBaseProtocol::createPacket(const uint8_t* header) {
  try {
    return BaseProtocol::createPacket(header);
  } catch (const std::exception& e) {
    protocolErrorf("%s", e.what());
    return nullptr;
  }
}

// Creates an empty packet object for the type in the header. length counts the whole packet with
// its header, so the variable-size types are given the remaining bytes as Received, while the
// fixed ones need no length. Types not listed go to the base class.
BasePacket* P2PBaseProtocol::newPacket(uint32_t type, uint32_t length) {
  const Received received{length - BasePacket::kHeaderSize};
  switch (type) {
    case kP2PHello:
      return new P2PHello();
    case kP2PWelcome:
      return new P2PWelcome();
    case kP2PStrmSubscribe:
      return new P2PStrmSubscribe();
    case kP2PStrmUnSubscribe:
      return new P2PStrmUnSubscribe();
    case kP2PStrmSubscribed:
      return new P2PStrmSubscribed();
    case kP2PStrmDataAck:
      return new P2PStrmDataAck();
    case kP2PStrmDecline:
      return new P2PStrmDecline();
    case kP2PStrmPing:
      return new P2PStrmPing();
    case kP2PStrmPong:
      return new P2PStrmPong();
    case kP2PLimitsInfo:
      return new P2PLimitsInfo();
    case kP2PStrmRDataAck:
      return new P2PStrmRDataAck();
    case kP2PStrmData:
      // The smallest length accepted for this type, header included: 23 raises, 24 passes. The
      // checks below work the same way with their own minimum.
      if (length < 24) Exception::raisef("Incorrect size (%u) for P2PStrmData packet", length);
      return new P2PStrmData(received);
    case kP2PNodeData:
      if (length < 24) Exception::raisef("Incorrect size (%u) for P2PNodeData packet", length);
      return new P2PNodeData(received);
    case kP2PStrmStat:
      return new P2PStrmStat(received);
    case kP2PDCNodeData:
      if (length < 12) Exception::raisef("Incorrect size (%u) for P2PDCNodeData packet", length);
      return new P2PDCNodeData(received);
    case kP2PStrmRData:
      if (length < 32) Exception::raisef("Incorrect size (%u) for P2PStrmRData packet", length);
      return new P2PStrmRData(received);
    default:
      return BaseProtocol::newPacket(type, length);
  }
}

// Handles the stream packets that need no more than a stream lookup. getStream() is supplied by
// the derived class; when it finds nothing, the packet is dropped and the link goes on.
void P2PBaseProtocol::applyPacket(BasePacket* packet) {
  switch (packet->type()) {
    case kP2PStrmPing: {
      const auto* ping = static_cast<P2PStrmPing*>(packet);
      // The sender's time goes back unchanged, together with the ids that let its getStream() find
      // the stream the ping was for.
      send(new P2PStrmPong(ping->conferenceId(), ping->streamId(), ping->time()));
      return;
    }
    case kP2PStrmPong: {
      const auto* pong = static_cast<P2PStrmPong*>(packet);
      if (RefObj::Ptr s = getStream(pong->conferenceId(), pong->streamId()))
        s.as<BaseStream>()->onPong(*pong, m_stream);
      return;
    }
    case kP2PStrmStat: {
      const auto* stat = static_cast<P2PStrmStat*>(packet);
      if (RefObj::Ptr s = getStream(stat->conferenceId(), stat->streamId()))
        s.as<BaseStream>()->onStat(*stat, m_stream);
      return;
    }
    case kP2PStrmRData: {
      auto* data = static_cast<P2PStrmRData*>(packet);
      if (RefObj::Ptr s = getStream(data->conferenceId(), data->streamId()))
        s.as<BaseStream>()->rdm().onNewDataReceived(*data, m_stream);
      return;
    }
    case kP2PStrmRDataAck: {
      const auto* ack = static_cast<P2PStrmRDataAck*>(packet);
      if (RefObj::Ptr s = getStream(ack->conferenceId(), ack->streamId()))
        s.as<BaseStream>()->rdm().onDataAckReceived(*ack);
      return;
    }
    default:
      BaseProtocol::applyPacket(packet);
  }
}

// ---------------------------------------------------------------------------

P2PProtocol::P2PProtocol(SessionImpl& session, int32_t role)
    : P2PBaseProtocol(role == kAccepted ? "DP::P2PSrvProto" : "DP::P2PCliProto"),
      m_session(session),
      m_role(role),
      m_firstPacketPending(role == kInitiated) {
  // Paired with release() in the destructor: the session cannot go away while a protocol still
  // refers to it.
  m_session.addRef();
}

P2PProtocol::~P2PProtocol() { m_session.release(); }

void P2PProtocol::onConnected(ASIO::IOStream* stream) {
  P2PBaseProtocol::onConnected(stream);
  // The accepting side stays silent here, as it learns who the peer is from the Hello.
  if (m_role != kInitiated) return;
  // Reported before the Hello is sent, so that stop() can already close this stream while the
  // handshake is running.
  m_session.p2pConManager().onLinkConnected(m_peerNode, stream);
  auto* hello = new P2PHello();
  // The callee pair is what the other side compares with its own id and key; the caller pair tells
  // it who is calling and comes back in the Welcome.
  hello->setCalleeDid(m_peerNode);
  hello->setCalleeKey(m_peerKey);
  hello->setCallerDid(m_session.getMyNodeId());
  hello->setCallerKey(m_session.client().getMyKey());
  send(hello);
}

void P2PProtocol::onDisconnected(ASIO::IOStream* stream) {
  P2PBaseProtocol::onDisconnected(stream);
  // A stopped session neither counts the failure nor links the node again.
  if (!m_session.isStarted()) return;
  // Still pending means that an initiated link ended without a single packet. The failure is
  // counted before onConnectionClosed() reads the balance: a node at -4 drops to -5 here and is
  // then not retried.
  if (m_firstPacketPending) {
    m_firstPacketPending = false;
    // An error while counting must not keep onConnectionClosed() below from running, as that frees
    // the attempt's slot.
    try {
      m_session.p2pConManager().onFailed(m_peerNode);
    } catch (const std::exception& e) {
      LOG_PNC("Error in onFailVP handler: %s", e.what());
    }
  }
  m_session.p2pConManager().onConnectionClosed(m_peerNode, stream);
}

// A missing peer node is a protocol violation and raises, whereas an unknown conference or stream
// is logged and gives an empty pointer, so a packet for something already gone does not end the
// link. name serves the messages only.
RefObj::Ptr P2PProtocol::findStream(const char* name, uint32_t conferenceId, uint32_t streamId, bool needNode) {
  if (needNode && m_peerNode == 0)
    Exception::raisef("P2PProtocol::%s - node not assigned. Missing HELLO/Welcome ?", name);
  RefObj::Ptr conference = m_session.cnfManager().getConference(conferenceId);
  if (!conference) {
    LOG_FLT("P2PProtocol::%s - conference %u not found", name, conferenceId);
    return RefObj::Ptr();
  }
  RefObj::Ptr stream = conference.as<Conference>()->getStream(streamId);
  if (!stream)
    LOG_FLT("P2PProtocol::%s - stream %u not found in conference %u '%s'", name, streamId, conferenceId,
            conference.as<Conference>()->name().c_str());
  return stream;
}

// The lookup that P2PBaseProtocol::applyPacket() relies on for pongs, statistics and RData
// packets.
RefObj::Ptr P2PProtocol::getStream(uint32_t conferenceId, uint32_t streamId) {
  return findStream("getStream", conferenceId, streamId, true);
}

void P2PProtocol::applyPacket(BasePacket* packet) {
  if (!m_session.isStarted()) return;
  m_gotPacket = true;
  // Any packet type counts as the first one, even a Bye or a Welcome that is refused later.
  // Clearing the flag means a link raises the node's balance once and cannot be counted as failed
  // when it ends.
  if (m_firstPacketPending) {
    m_firstPacketPending = false;
    m_session.p2pConManager().onFirstPacket(m_peerNode);
  }
  switch (packet->type()) {
    case kReady:
      // The answering side says Ready when it takes the link; the initiating
      // side starts its pings at the Welcome instead.
      if (m_role == kAccepted) {
        --m_pendingPings;
        sendPing();
      }
      return;
    case kP2PHello:
      return onHello(*packet);
    case kP2PWelcome:
      return onWelcome(*packet);
    // Data for a stream that is not here is answered with an unsubscribe, so that the peer stops
    // sending it.
    case kP2PStrmData: {
      auto* data = static_cast<P2PStrmData*>(packet);
      if (RefObj::Ptr s = findStream("onStrmData", data->conferenceId(), data->streamId(), true))
        s.as<Stream>()->onStreamData(*data, m_peerNode, shared(m_stream));
      else
        sendUnSubscribe(data->conferenceId(), data->streamId());
      return;
    }
    case kP2PStrmSubscribe: {
      const auto* sub = static_cast<P2PStrmSubscribe*>(packet);
      if (RefObj::Ptr s = findStream("onStrmSubscribe", sub->conferenceId(), sub->streamId(), true))
        s.as<Stream>()->onStrmSubscribe(shared(m_stream), sub->startIndex());
      return;
    }
    case kP2PStrmUnSubscribe: {
      const auto* unsub = static_cast<P2PStrmUnSubscribe*>(packet);
      if (RefObj::Ptr s = findStream("onStrmUnSubscribe", unsub->conferenceId(), unsub->streamId(), true))
        s.as<Stream>()->unSubscribe(m_stream, true);
      return;
    }
    case kP2PStrmSubscribed: {
      const auto* subscribed = static_cast<P2PStrmSubscribed*>(packet);
      if (RefObj::Ptr s =
              findStream("onStrmSubscribed", subscribed->conferenceId(), subscribed->streamId(), true))
        s.as<Stream>()->onSubscribed(*subscribed, m_peerNode, shared(m_stream));
      return;
    }
    case kP2PStrmDataAck: {
      const auto* ack = static_cast<P2PStrmDataAck*>(packet);
      if (RefObj::Ptr s = findStream("onStrmDataAck", ack->conferenceId(), ack->streamId(), true))
        s.as<Stream>()->onDataAck(m_stream, *ack);
      return;
    }
    case kP2PStrmDecline: {
      const auto* decline = static_cast<P2PStrmDecline*>(packet);
      if (RefObj::Ptr s = findStream("onStrmDecline", decline->conferenceId(), decline->streamId(), true))
        s.as<Stream>()->onStrmDecline(m_stream, decline->reason());
      return;
    }
    case kP2PLimitsInfo: {
      RefObj::Ptr node = m_session.pathFinder().findNode(m_peerNode);
      // Two links to one node can exist for a time. The balance is taken only from the link the
      // node actually uses, so a surplus one cannot overwrite it.
      if (node && node.as<Node>()->connection().get() == m_stream)
        m_session.pathFinder().onLimitsInfo(*node.as<Node>(), static_cast<P2PLimitsInfo*>(packet)->balance());
      return;
    }
    case kP2PNodeData:
      return onNodeData(packet);
    case kP2PDCNodeData:
      return onDCNodeData(*packet);
    default:
      P2PBaseProtocol::applyPacket(packet);
  }
}

// The callee id and key must both be ours before anything is stored, so a refused Hello leaves the
// peer unset. The path finder then decides whether the node takes this link, and a declined peer
// gets a Bye instead of a Welcome.
void P2PProtocol::onHello(const BasePacket& packet) {
  const auto& hello = static_cast<const P2PHello&>(packet);
  const uint32_t myId = m_session.getMyNodeId();
  if (hello.calleeDid() != myId)
    Exception::raisef("P2PProtocol::onHello() incorrect DID (got %u need %u)", hello.calleeDid(), myId);
  if (hello.calleeKey() != m_session.client().getMyKey())
    Exception::raisef("P2PProtocol::onHello() incorrect KEY (got %u need %u)", kMaskedKey, kMaskedKey);
  // Set before the handshake is reported: from here on, stream packets pass the peer check in
  // findStream(), and P2PListener::stop() can find the node this link belongs to.
  m_peerNode = hello.callerDid();
  m_peerKey = hello.callerKey();
  if (m_session.p2pConManager().onHandShakeFinished(m_peerNode, shared(m_stream))) {
    m_peerVersion = hello.version();
    auto* welcome = new P2PWelcome();
    welcome->setCallerDid(hello.callerDid());
    welcome->setCallerKey(hello.callerKey());
    welcome->setAnswererDid(myId);
    welcome->setAnswererKey(m_session.client().getMyKey());
    // The Welcome is queued ahead of the ping, so that the peer can finish its handshake first.
    send(welcome);
    sendPing();
  } else {
    sendBye();
  }
}

void P2PProtocol::onWelcome(const BasePacket& packet) {
  if (m_role == kAccepted) Exception::raise("Received WELCOME packet on server side!");
  const auto& welcome = static_cast<const P2PWelcome&>(packet);
  const uint32_t myId = m_session.getMyNodeId();
  // The Welcome has to repeat the caller id and key sent in our Hello. A mismatch is logged and
  // answered with a Bye, without an exception and without reporting a finished handshake.
  if (welcome.callerDid() != myId || welcome.callerKey() != m_session.client().getMyKey()) {
    LOG_FLT("Receive WELCOME for not our node (receive: %u %u, have: %u, %u)", welcome.callerDid(), kMaskedKey,
            myId, kMaskedKey);
    sendBye();
    return;
  }
  // Besides asking the path finder, this frees the attempt's slot, so a waiting request may start
  // from inside this call even if the link is then declined.
  if (m_session.p2pConManager().onHandShakeFinished(m_peerNode, shared(m_stream))) {
    m_peerVersion = welcome.version();
    // Ready makes the accepting side send a ping of its own; without an instance it is skipped and
    // the handshake still counts as finished here.
    if (Ready* ready = Ready::instance()) send(ready);
    --m_pendingPings;
    sendPing();
  } else {
    LOG_DBG("HandShake ignored, close this P2P connection");
    sendBye();
  }
}

void P2PProtocol::onNodeData(BasePacket* packet) {
  auto* data = static_cast<P2PNodeData*>(packet);
  const uint32_t myId = m_session.getMyNodeId();
  if (data->receiver() != myId)
    Exception::raisef("P2PProtocol::onNodeData() receive node data to %u but our node is %u", data->receiver(),
                      myId);
  // Only a system proxy may relay for others: on a link to node 7, data sent by node 9 passes if 7
  // is a system proxy and raises if it is a regular node.
  if (data->sender() != m_peerNode) {
    RefObj::Ptr node = m_session.pathFinder().findNode(m_peerNode);
    if (!node) Exception::raisef("P2PProtocol::onNodeData() - node %u not found for connection", m_peerNode);
    if (!node.as<Node>()->isSysProxy())
      Exception::raisef("P2PProtocol::onNodeData() - sender %u but this connection relate to %u", data->sender(),
                        m_peerNode);
  }
  // The event object is built around the packet itself, not a copy, so it gets a reference of its
  // own that lasts beyond this call.
  packet->addRef();
  RefObj::Ptr object = RefObj::Ptr::adopt(new NodeDataImpl(&m_session, packet));
  // Reports the original sender, which differs from m_peerNode when a proxy relayed the data.
  m_session.events().onNodeData(data->sender(), object);
}

void P2PProtocol::onDCNodeData(const BasePacket& packet) {
  const auto& data = static_cast<const P2PDCNodeData&>(packet);
  // The hook sees the packet first, and one it takes skips the checks and the event below.
  if (DCDataHook* hook = m_session.dataHook(); hook && hook->onDCNodeData(data)) return;
  RefObj::Ptr node = m_session.pathFinder().findNode(m_peerNode);
  if (!node) Exception::raisef("P2PProtocol::onDCNodeData() - node %u not found for connection", m_peerNode);
  if (!node.as<Node>()->isSysProxy())
    Exception::raise("P2PProtocol::onDCNodeData() - receive DC N2N data from regular node (not a system proxy)");
  if (!m_session.cnfManager().getConference(data.conferenceId()))
    Exception::raisef("Receive DC Node data to unknown conference %u", data.conferenceId());
  const char* source = "";
  std::string target;
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  // Fields may come in any order. An entry with a known name but another type is ignored, and if a
  // name is repeated the last one wins.
  for (auto it = data.first(); !it.atEnd(); it.next()) {
    if (it.name() == P2PDCNodeData::kSource && it.type() == KVPacket::kCString) source = it.getCStr();
    if (it.name() == P2PDCNodeData::kDestination && it.type() == KVPacket::kCString) target = it.getCStr();
    if (it.name() == P2PDCNodeData::kData && it.type() == KVPacket::kBin) bytes = it.getBinary(size);
  }
  const std::string& myName = m_session.client().nodeName();
  // The part of the node name before the first colon is the address: "abc:1" gives "abc". Without
  // a colon, find() returns npos and substr() keeps the whole name.
  const std::string myPrefix = myName.substr(0, myName.find(':'));
  if (target != myPrefix) Exception::raise("Receive DC Node data for different node [" + target + "]");
  m_session.events().onDCNodeData(Utils::StrRef(source), bytes, size);
}

bool P2PProtocol::onRoundTrip(uint32_t sample) {
  // Read before the base class takes in the sample, which may lower the minimum; afterwards there
  // would be nothing left to compare with.
  const uint32_t oldMin = rttMin();
  const bool first = P2PBaseProtocol::onRoundTrip(sample);
  // Later samples matter only if they beat the minimum: with a minimum of 80, a sample of 90 ends
  // here.
  if (!first && sample >= oldMin) return first;
  RefObj::Ptr node = m_session.pathFinder().findNode(m_peerNode);
  if (!node || node.as<Node>()->connection().get() != m_stream) return first;
  // A new minimum above 20 is followed by another ping, to see whether it falls further, and is
  // not announced yet. The first sample, or a new minimum of 20 or less, is announced at once:
  // with a minimum of 80, a sample of 50 pings again and one of 15 goes to the node and the path
  // finder.
  if (!first && sample < oldMin && sample > 20) {
    sendPing();
  } else {
    node.as<Node>()->sendN2NInfo();
    m_session.pathFinder().onNodeP2PConnectionUpdated(*node.as<Node>());
  }
  return first;
}

}  // namespace DP
