// The preferred channel to the media bridge: RTP and RTCP over two connected
// UDP sockets, the RTCP one on the RTP port plus one. It opens its sockets
// whenever the bridge's destination is set or changes, is established by the
// bridge's ping replies on both paths, and watches three clocks on every
// tick: too many socket errors or a stream silent for longer than the stream
// time-out make it reopen its sockets; ping replies missing for longer than
// the ping time-out make it PENDING again.
//
// Threads: restart, ticks, close, the ping sends and packet delivery run on
// the transport's event loop. sendRTP and sendRTCP run on media threads: they
// copy the socket reference under m_socketLock and send outside it, so a
// concurrent restart closes the old socket under a send that then fails
// cleanly.
// Lifetime: the channel and its sockets hold each other; close() breaks the
// cycle.
#pragma once

#include <mutex>

#include "voip/mte/AUDPSocket.h"
#include "voip/mte/MTERef.h"
#include "voip/mte/p2b/BridgeRTPChannel.h"

namespace gn::MTE::P2B {

class UDPRTPChannel : public BridgeRTPChannel {
 public:
  // The RTP socket's balance at which the sockets are reopened.
  static constexpr int32_t kRestartBalance = -10;

  // One path's socket; hands its datagrams to the channel.
  class UDPSocket : public AUDPSocket {
   public:
    UDPSocket(ASIO::EventLoop* eventLoop, UDPRTPChannel* channel, bool rtcpPath);
    // Lets go of the channel first, then closes the socket.
    void close() override;

   protected:
    void onPacket(const uint8_t* data, size_t length, const boost::asio::ip::udp::endpoint& from) override;

   private:
    const bool m_rtcpPath;
    Ref<UDPRTPChannel> m_channel;  // null once closed
  };

  explicit UDPRTPChannel(BridgeRTPTransport* transport);
  ~UDPRTPChannel() override;

  // Counts itself better than no channel, so it carries the media while
  // nothing is established yet.
  bool isBetterThan(const ARTPChannel* best) const override;
  // The watchdog.
  void onTimer() override;
  void close() override;
  bool sendRTP(const uint8_t* data, size_t length) override;
  bool sendRTCP(const uint8_t* data, size_t length) override;
  bool sendRTPPing(const uint8_t* data, size_t length) override;
  bool sendRTCPPing(const uint8_t* data, size_t length) override;
  void onDestinationChanged() override { restart(); }

  // Reopens both sockets to the transport's destination; PENDING until ping
  // replies come back on both paths.
  void restart();

  // For tests: the current sockets.
  Ref<UDPSocket> rtpSocket() const;
  Ref<UDPSocket> rtcpSocket() const;

 private:
  void replaceSocket(bool rtcpPath, const std::string& address, uint16_t port);

  ASIO::EventLoop* const m_eventLoop;
  Ref<UDPSocket> m_rtpSocket;   // under m_socketLock
  Ref<UDPSocket> m_rtcpSocket;  // under m_socketLock
  mutable std::mutex m_socketLock;
};

}  // namespace gn::MTE::P2B
