// One path of the direct media route to the other party: one UDP socket, the
// peer's address from a candidate it announced, and a 96-byte PING/PONG
// exchange that proves the path both ways, measures its round trip and
// carries each side's counters and its choice of active path. The LAN and
// STUN channels differ only in how they learn their own address and which
// candidates they take.
//
// Threads: everything runs on the transport's event loop except sendRTP and
// sendRTCP (media threads), which copy the socket reference and the remote
// endpoint under m_lock; reset and endpoint changes write them under it.
// Lifetime: the channel and its socket hold each other; close() breaks the
// cycle.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "voip/mte/ARTPChannel.h"
#include "voip/mte/AUDPSocket.h"
#include "voip/mte/MTERef.h"
#include "voip/mte/p2p/ICECandidate.h"

namespace gn::MTE::P2P {

class DirectRTPTransport;

class DirectRTPChannel : public ARTPChannel {
 public:
  static constexpr size_t kPingSize = 96;
  static constexpr size_t kSTUNSize = 36;
  static constexpr uint32_t kRTTWindow = 10;

  // The channel's clocks; tests shorten them, the product never does.
  struct Timing {
    uint32_t pongLostMs = 2000;    // ESTABLISHED falls back to PENDING after this
    uint32_t switchHoldMs = 5000;  // no switching of paths this soon after a change
    uint32_t runHoldMs = 30000;    // a losing path keeps probing this long
  };
  static Timing& timing();

  class UDPSocket : public AUDPSocket {
   public:
    UDPSocket(ASIO::EventLoop* eventLoop, DirectRTPChannel* channel);
    // Lets go of the channel first, then closes the socket.
    void close() override;
    const boost::asio::ip::udp::endpoint& lastSender() const { return m_lastSender; }

   protected:
    void onPacket(const uint8_t* data, size_t length, const boost::asio::ip::udp::endpoint& from) override;

   private:
    Ref<DirectRTPChannel> m_channel;  // null once closed
    boost::asio::ip::udp::endpoint m_lastSender;
  };

  DirectRTPChannel(DirectRTPTransport* transport, uint32_t type, const char* name);
  ~DirectRTPChannel() override;

  bool isBetterThan(const ARTPChannel* best) const override;
  bool shouldRun(const ARTPChannel* best) const override;
  void start(int32_t startIndex) override;
  void stop() override;
  void onTimer() override;
  void close() override;
  void activate() override;
  void deactivate() override;
  bool sendRTP(const uint8_t* data, size_t length) override;
  bool sendRTCP(const uint8_t* data, size_t length) override;
  bool sendRTPPing(const uint8_t* data, size_t length) override;
  bool sendRTCPPing(const uint8_t* data, size_t length) override;

  // A 36-byte command of type 2 arrived (the STUN channel takes it); from is
  // its sender.
  virtual void onSTUNResponse(const uint8_t* packet, const boost::asio::ip::udp::endpoint& from);
  // The peer info or the encryption was (re)made.
  virtual void onPeerInfoChanged();
  // True when the channel takes the peer's candidate; replaced is the one of
  // the same id it replaces, or null.
  virtual bool offerRemoteCandidate(ICECandidate* candidate, ICECandidate* replaced);
  // The transport stopped: no candidates, a new unopened socket.
  virtual void reset();

  // One datagram from the socket.
  void onPacket(const uint8_t* data, size_t length, const boost::asio::ip::udp::endpoint& from);
  void setStatus(int32_t status);
  void updateStatus();
  void sendPing();
  // The line for the debug console.
  std::string statusLine() const;

  // For the transport, the console and tests.
  DirectRTPTransport* transport() const { return m_transport; }
  ICECandidate* localCandidate() const { return m_localCandidate.get(); }
  ICECandidate* remoteCandidate() const { return m_remoteCandidate.get(); }
  Ref<UDPSocket> socket() const;
  boost::asio::ip::udp::endpoint remoteEndpoint() const;
  bool activeOnPeer() const { return m_activeOnPeer; }
  uint32_t lastChangeTime() const { return m_lastChangeTime; }
  uint32_t averageRTT() const { return m_avgRTT; }
  uint32_t minRTT() const { return m_minRTT; }
  uint32_t maxRTT() const { return m_maxRTT; }
  uint32_t lastRTT() const { return m_lastRTT; }
  uint32_t rttSamples() const { return m_rttCount; }
  // One round-trip sample into the window.
  void addRTT(uint32_t rtt);
  // For tests of the ranking: the clock of the last change.
  void setLastChangeTime(uint32_t ms) { m_lastChangeTime = ms; }

 protected:
  void setRemoteEndpoint(uint32_t address, uint32_t port);
  // The candidate replacement both concrete channels share; then the
  // endpoint, updateStatus and two pings.
  void takeRemoteCandidate(ICECandidate* candidate, ICECandidate* replaced);
  void setLocalCandidate(ICECandidate* candidate);
  bool sendToRemote(const uint8_t* data, size_t length);
  // Replaces the socket with a bound one that hands its datagrams here.
  bool bindSocket();

  DirectRTPTransport* m_transport;  // not counted; null after close
  Ref<ICECandidate> m_localCandidate;
  Ref<ICECandidate> m_remoteCandidate;

 private:
  void onCommand(const uint8_t* data, size_t length, const boost::asio::ip::udp::endpoint& from);
  void onPingPong(uint8_t* packet);
  bool checkBlock(const uint8_t* block, uint32_t id, uint32_t key, uint32_t strm, const ICECandidate* candidate,
                  const char* label) const;
  void countSend(bool ok);

  ASIO::EventLoop* const m_eventLoop;
  Ref<UDPSocket> m_socket;                      // under m_lock
  boost::asio::ip::udp::endpoint m_remote;      // under m_lock
  mutable std::mutex m_lock;
  uint32_t m_lastPongTime = 0;
  uint32_t m_lastChangeTime = 0;
  bool m_activeOnPeer = false;
  uint32_t m_minRTT = 0;
  uint32_t m_ring[kRTTWindow] = {};
  uint32_t m_rttSum = 0;
  uint32_t m_avgRTT = 0;
  uint32_t m_rttCount = 0;
  uint32_t m_maxRTT = 0;
  uint32_t m_lastRTT = 0;
};

}  // namespace gn::MTE::P2P
