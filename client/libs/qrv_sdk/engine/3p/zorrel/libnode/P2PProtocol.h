// The protocol of a peer-to-peer link between two nodes of a conference:
// authenticates both ends by the ids and keys the server handed out,
// measures the round trip and carries the stream packets (subscriptions,
// data, declines, per-stream pings and statistics) and node data.
//
// P2PBaseProtocol holds what does not depend on the session: the packet
// factory, the per-stream ping answers and the streams this link subscribes
// to. P2PProtocol is a session's link.
//
// Threads: the session's processor (the loop of the link). The link owns the
// protocol.
#pragma once

#include <cstdint>
#include <map>

#include "common/RefObj.h"
#include "libdp/BaseProtocol.h"

namespace DP {

class BaseStream;
class SessionImpl;

class P2PBaseProtocol : public BaseProtocol {
 public:
  explicit P2PBaseProtocol(const char* name);
  ~P2PBaseProtocol() override;

  void onConnected(ASIO::IOStream* stream) override;
  // A Ping when none is outstanding, then the keep-alive rule.
  bool onIOTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) override;
  void onAllBuffersWriten(ASIO::IOStream* stream) override;
  // Lets go of every stream this link subscribed to.
  void onDisconnected(ASIO::IOStream* stream) override;
  Protocols::LPPacket* createPacket(const uint8_t* header) override;
  Packets::BasePacket* newPacket(uint32_t type, uint32_t length) override;
  void applyPacket(Packets::BasePacket* packet) override;

  // Called by a stream that took or let go of this link as a subscriber;
  // a second take or a release of an unknown stream throws.
  void onSubscribed(BaseStream& stream);
  void onUnsubscribed(BaseStream& stream);
  size_t subscribedCount() const { return m_streams.size(); }

  void sendSubscribe(uint32_t conferenceId, uint32_t streamId, uint32_t fromIdx);
  void sendUnSubscribe(uint32_t conferenceId, uint32_t streamId);

  // The local stream a stream packet is for; null when there is none.
  virtual RefObj::Ptr getStream(uint32_t conferenceId, uint32_t streamId) = 0;

 private:
  std::map<BaseStream*, RefObj::Ptr> m_streams;
};

class P2PProtocol : public P2PBaseProtocol {
 public:
  enum Role : int32_t { kAccepted = 1, kInitiated = 2 };

  // Holds one reference on the session for its life.
  P2PProtocol(SessionImpl& session, int32_t role);
  ~P2PProtocol() override;

  // An initiated link presents itself with a P2PHello.
  void onConnected(ASIO::IOStream* stream) override;
  // Reports a link that failed before its first packet, then the close, to
  // the connection manager.
  void onDisconnected(ASIO::IOStream* stream) override;
  void applyPacket(Packets::BasePacket* packet) override;
  bool onRoundTrip(uint32_t sample) override;
  RefObj::Ptr getStream(uint32_t conferenceId, uint32_t streamId) override;

  // The stream of a received packet; null (after a log line) when the
  // conference or stream is unknown. needNode: throws while the peer is not
  // known yet.
  RefObj::Ptr findStream(const char* name, uint32_t conferenceId, uint32_t streamId, bool needNode);

  int32_t role() const { return m_role; }
  // A packet has arrived on this link.
  bool gotPacket() const { return m_gotPacket; }
  uint32_t peerNode() const { return m_peerNode; }
  uint32_t peerKey() const { return m_peerKey; }
  void setPeer(uint32_t node, uint32_t key) {
    m_peerNode = node;
    m_peerKey = key;
  }
  SessionImpl& session() { return m_session; }

 private:
  void onHello(const Packets::BasePacket& packet);
  void onWelcome(const Packets::BasePacket& packet);
  void onNodeData(Packets::BasePacket* packet);
  void onDCNodeData(const Packets::BasePacket& packet);

  SessionImpl& m_session;
  const int32_t m_role;
  bool m_firstPacketPending;
  bool m_gotPacket = false;
  uint32_t m_peerNode = 0;
  uint32_t m_peerKey = 0;
};

}  // namespace DP
