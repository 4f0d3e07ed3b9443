// The transport (type 1, "P2B") that carries one media stream of a call to
// the media bridge: UDP first, then the direct and the proxy gateway, in
// that list order. It knows the bridge's media address, tells every channel
// when it changes, and keeps the bridge informed with ping records on the
// RTP and the RTCP path; the bridge answers each one, which gives the round
// trip, the bridge's counters and, through the channels, the moment a
// channel counts as established.
//
// Ping record (little-endian 32-bit words): 0 | session id | RTP key | flags
// (bit 0 active channel, bit 1 peer block follows, bit 2 peer selected) |
// stream id | send time (ms) | own counter block (28 bytes) | peer counter
// block (28 bytes, only in the 80-byte form). 52 bytes without the peer
// block.
//
// Threads: the event loop (see ARTPTransport); the ping records belong to
// it alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "voip/mte/ARTPTransport.h"

namespace gn::MTE::P2B {

class BridgeRTPChannel;

class BridgeRTPTransport : public ARTPTransport {
 public:
  // The shortest reply that reaches the counter block (offset 24 + 28).
  static constexpr size_t kFullReplySize = 52;
  static constexpr size_t kPingSize = 52;
  static constexpr size_t kPingWithPeerSize = 80;
  // Bits of a ping record's flags word.
  static constexpr uint32_t kActiveChannelFlag = 1;
  static constexpr uint32_t kPeerBlockFlag = 2;
  static constexpr uint32_t kPeerSelectedFlag = 4;

  // The periods the transport and its UDP channel run on. Tests shorten or
  // stretch them (and install a clock, see MTEClock.h); the product keeps the
  // defaults.
  struct Timing {
    uint32_t tickMs = 250;
    // No ping reply for longer than this: the UDP channel is PENDING again.
    uint32_t pingLostMs = 2500;
    // No packet at all for longer than this: the UDP channel reopens.
    uint32_t streamLostMs = 10000;
  };

  BridgeRTPTransport(ASIO::EventLoop* eventLoop, std::shared_ptr<VoIPSession> session, RTPAgent* agent,
                     int32_t media);
  ~BridgeRTPTransport() override;

  // The bridge's media address; port in host order.
  void setDST(const std::string& address, uint32_t port);
  void setPeerStats(const Ref<RTPStats>& stats) { m_peerStats = stats; }
  // A reply recognised by a channel: its round trip and the bridge's counters.
  void onPingReply(const uint8_t* record, size_t length, BridgeRTPChannel* channel, uint32_t nowMs, bool isRTCP);

  void onTimer() override;
  void onActiveChannelSelected() override;
  void close() override;

  // Before the first setDST.
  void setTiming(const Timing& timing) { m_timing = timing; }
  const Timing& timing() const { return m_timing; }
  const std::string& destinationAddress() const { return m_destinationAddress; }
  uint32_t destinationPort() const { return m_destinationPort; }
  const Ref<RTPStats>& peerStats() const { return m_peerStats; }

 private:
  // One round of pings on every started channel, both paths.
  void sendPings();
  void sendPingsThrice();

  std::string m_destinationAddress;
  uint32_t m_destinationPort = 0;
  int32_t m_pingCountdown = 0;
  uint8_t m_rtpPing[kPingWithPeerSize] = {};
  uint8_t m_rtcpPing[kPingWithPeerSize] = {};
  Ref<RTPStats> m_peerStats;
  Timing m_timing;
};

}  // namespace gn::MTE::P2B
