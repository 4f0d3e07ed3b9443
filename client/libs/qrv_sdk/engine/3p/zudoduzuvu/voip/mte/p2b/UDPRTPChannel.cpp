#include "voip/mte/p2b/UDPRTPChannel.h"

#include <utility>

#include "common/Logger.h"
#include "voip/mte/MTEClock.h"
#include "voip/mte/p2b/BridgeRTPTransport.h"
#include "voip/src/VoIPSession.h"

#define LOG_MA1(...) QRV_LOG(::Log::MA1, __VA_ARGS__)

namespace gn::MTE::P2B {

UDPRTPChannel::UDPSocket::UDPSocket(ASIO::EventLoop* eventLoop, UDPRTPChannel* channel, bool rtcpPath)
    : AUDPSocket(eventLoop), m_rtcpPath(rtcpPath), m_channel(channel) {}

void UDPRTPChannel::UDPSocket::close() {
  // Kept until the socket is closed: the last reference may be this one.
  Ref<UDPRTPChannel> channel = std::move(m_channel);
  AUDPSocket::close();
}

void UDPRTPChannel::UDPSocket::onPacket(const uint8_t* data, size_t length,
                                        const boost::asio::ip::udp::endpoint& from) {
  (void)from;  // a connected socket receives from the bridge only
  if (m_channel) m_channel->onPacket(data, length, m_rtcpPath);
}

UDPRTPChannel::UDPRTPChannel(BridgeRTPTransport* transport)
    : BridgeRTPChannel(transport, UDP, "UDP"), m_eventLoop(transport->eventLoop()) {
  LOG_MA1("MTE::UDPRTPChannel[%p]::UDPRTPChannel()", static_cast<void*>(this));
  // Unopened until the first destination; they hold no channel reference,
  // so an unused channel is freed without a close.
  m_rtpSocket = makeRef<UDPSocket>(m_eventLoop, nullptr, false);
  m_rtcpSocket = makeRef<UDPSocket>(m_eventLoop, nullptr, true);
}

UDPRTPChannel::~UDPRTPChannel() { LOG_MA1("MTE::UDPRTPChannel[%p]::~UDPRTPChannel()", static_cast<void*>(this)); }

bool UDPRTPChannel::isBetterThan(const ARTPChannel* best) const {
  return !best || BridgeRTPChannel::isBetterThan(best);
}

Ref<UDPRTPChannel::UDPSocket> UDPRTPChannel::rtpSocket() const {
  std::lock_guard<std::mutex> guard(m_socketLock);
  return m_rtpSocket;
}

Ref<UDPRTPChannel::UDPSocket> UDPRTPChannel::rtcpSocket() const {
  std::lock_guard<std::mutex> guard(m_socketLock);
  return m_rtcpSocket;
}

void UDPRTPChannel::replaceSocket(bool rtcpPath, const std::string& address, uint16_t port) {
  BridgeRTPTransport* owner = transport();
  std::shared_ptr<SBCInfo> info = owner->session() ? owner->session()->sbcInfo() : nullptr;
  auto socket = makeRef<UDPSocket>(m_eventLoop, this, rtcpPath);
  // A failed connect leaves an unopened socket in place: its sends fail and
  // the stream watchdog tries again.
  socket->connect(address, port, info, owner->media() == 1, true);
  Ref<UDPSocket> old;
  {
    std::lock_guard<std::mutex> guard(m_socketLock);
    Ref<UDPSocket>& slot = rtcpPath ? m_rtcpSocket : m_rtpSocket;
    old = std::exchange(slot, socket);
  }
  if (old) old->close();
  if (socket->isOpen()) socket->startReceive();
}

void UDPRTPChannel::restart() {
  BridgeRTPTransport* owner = transport();
  if (!owner) return;  // closed
  const std::string address = owner->destinationAddress();
  const uint32_t port = owner->destinationPort();
  replaceSocket(false, address, static_cast<uint16_t>(port));
  replaceSocket(true, address, static_cast<uint16_t>(port + 1));
  clearPingMask();
  const uint32_t now = nowMs();
  setLastPingTime(now);
  setLastPacketTime(now);
  setStatus(PENDING);
}

void UDPRTPChannel::onTimer() {
  BridgeRTPTransport* owner = transport();
  if (!owner) return;
  const BridgeRTPTransport::Timing& timing = owner->timing();
  const uint32_t now = nowMs();
  if (rtpSocket()->balance() <= kRestartBalance) {
    LOG_FLT("MTE::UDPRTPChannel[%p] too much errors on UDP sockets, restart ...", static_cast<void*>(this));
    restart();
    return;
  }
  const uint32_t sincePacket = now - lastPacketTime();
  if (sincePacket > timing.streamLostMs) {
    LOG_FLT("MTE::UDPRTPChannel[%p] stream lost on %u msec, restart ...", static_cast<void*>(this), sincePacket);
    restart();
    return;
  }
  const uint32_t sincePing = now - lastPingTime();
  if (sincePing > timing.pingLostMs) {
    LOG_FLT("MTE::UDPRTPChannel[%p] stream lost ping on %u msec, set state to pending ...", static_cast<void*>(this),
            sincePing);
    clearPingMask();
    // The line repeats once per ping time-out while the replies stay away.
    setLastPingTime(now);
    setStatus(PENDING);
  }
}

void UDPRTPChannel::close() {
  BridgeRTPChannel::close();
  Ref<UDPSocket> rtp, rtcp;
  {
    std::lock_guard<std::mutex> guard(m_socketLock);
    rtp = m_rtpSocket;
    rtcp = m_rtcpSocket;
  }
  rtp->close();
  rtcp->close();
}

bool UDPRTPChannel::sendRTP(const uint8_t* data, size_t length) {
  Ref<UDPSocket> socket = rtpSocket();
  return socket && socket->send(data, length);
}

bool UDPRTPChannel::sendRTCP(const uint8_t* data, size_t length) {
  Ref<UDPSocket> socket = rtcpSocket();
  return socket && socket->send(data, length);
}

// Pings go the way of media: the last round of a close may come from the
// owner's thread.
bool UDPRTPChannel::sendRTPPing(const uint8_t* data, size_t length) { return sendRTP(data, length); }

bool UDPRTPChannel::sendRTCPPing(const uint8_t* data, size_t length) { return sendRTCP(data, length); }

}  // namespace gn::MTE::P2B
