// The transport (type 1, "P2B") that carries one media stream of a call to
// the media bridge. This is its core: the destination, the selected flag it
// starts with, the ping replies' round trips and counters, and the peer
// statistics it is given. Its UDP and gateway channels and the periodic pings
// come with the bridge's own media path.
//
// Threads: the event loop (see ARTPTransport).
#pragma once

#include <string>

#include "voip/mte/ARTPTransport.h"

namespace gn::MTE::P2B {

class BridgeRTPChannel;

class BridgeRTPTransport : public ARTPTransport {
 public:
  // The shortest reply that reaches the counter block (offset 24 + 28).
  static constexpr size_t kFullReplySize = 52;

  BridgeRTPTransport(ASIO::EventLoop* eventLoop, std::shared_ptr<VoIPSession> session, RTPAgent* agent,
                     int32_t media);
  ~BridgeRTPTransport() override;

  // The bridge's media address; port in host order.
  void setDST(const std::string& address, uint32_t port);
  void setPeerStats(const Ref<RTPStats>& stats) { m_peerStats = stats; }
  // A reply recognised by a channel: its round trip and the bridge's counters.
  void onPingReply(const uint8_t* record, size_t length, BridgeRTPChannel* channel, uint32_t nowMs, bool isRTCP);

  const std::string& destinationAddress() const { return m_destinationAddress; }
  uint32_t destinationPort() const { return m_destinationPort; }
  const Ref<RTPStats>& peerStats() const { return m_peerStats; }

 private:
  std::string m_destinationAddress;
  uint32_t m_destinationPort = 0;
  Ref<RTPStats> m_peerStats;
};

}  // namespace gn::MTE::P2B
