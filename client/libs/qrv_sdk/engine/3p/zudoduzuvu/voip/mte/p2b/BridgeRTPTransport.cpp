#include "voip/mte/p2b/BridgeRTPTransport.h"

#include <cstring>

#include "common/Logger.h"
#include "voip/mte/p2b/BridgeRTPChannel.h"

namespace gn::MTE::P2B {

namespace {
constexpr uint32_t kTickMs = 250;
}

BridgeRTPTransport::BridgeRTPTransport(ASIO::EventLoop* eventLoop, std::shared_ptr<VoIPSession> session,
                                       RTPAgent* agent, int32_t media)
    : ARTPTransport(eventLoop, std::move(session), agent, media, P2B) {
  LOG_DBG("MTE::BridgeRTPTransport[%p] create transport for media %i", static_cast<void*>(this), media);
  // The bridge path is the one in use unless the peer path is selected.
  stats().selected = true;
}

BridgeRTPTransport::~BridgeRTPTransport() = default;

void BridgeRTPTransport::setDST(const std::string& address, uint32_t port) {
  if (isClosed()) {
    LOG_FLT("MTE:: Ignore setDST on closed transport");
    return;
  }
  if (port == m_destinationPort && address == m_destinationAddress) {
    LOG_DBG("MTE::BridgeRTPTransport ignore same destination address [%s:%u]", address.c_str(), port);
    return;
  }
  LOG_DBG("MTE::BridgeRTPTransport change destination address [%s:%u] to [%s:%u]", m_destinationAddress.c_str(),
          m_destinationPort, address.c_str(), port);
  m_destinationAddress = address;
  m_destinationPort = port;
  if (stats().state == OFF) setState(PROBE);
  for (auto& channel : channels())
    if (auto* bridgeChannel = dynamic_cast<BridgeRTPChannel*>(channel.get())) bridgeChannel->onDestinationChanged();
  if (!tickRunning()) startTick(kTickMs);
  if (!activeChannel()) selectActiveChannel(false);
}

void BridgeRTPTransport::onPingReply(const uint8_t* record, size_t length, BridgeRTPChannel* channel, uint32_t nowMs,
                                     bool isRTCP) {
  (void)channel;
  // The shorter reply forms do not reach the send time and the counters:
  // they only count as received.
  if (length < kFullReplySize) {
    ++(isRTCP ? stats().rtcpRecv : stats().rtpRecv);
    return;
  }
  uint32_t sendTime;
  std::memcpy(&sendTime, record + 20, 4);
  stats().addPingSample(nowMs - sendTime);
  stats().onBridgeReport(record, isRTCP);
}

}  // namespace gn::MTE::P2B
