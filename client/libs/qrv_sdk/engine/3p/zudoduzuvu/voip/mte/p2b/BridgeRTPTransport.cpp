#include "voip/mte/p2b/BridgeRTPTransport.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/Logger.h"
#include "voip/mte/MTEClock.h"
#include "voip/mte/p2b/BridgeRTPChannel.h"
#include "voip/mte/p2b/GWRTPChannel.h"
#include "voip/mte/p2b/UDPRTPChannel.h"
#include "voip/src/VoIPSession.h"

namespace gn::MTE::P2B {

namespace {

// Offsets inside a ping record.
constexpr size_t kSessionAt = 4;
constexpr size_t kKeyAt = 8;
constexpr size_t kFlagsAt = 12;
constexpr size_t kStreamAt = 16;
constexpr size_t kSendTimeAt = 20;
constexpr size_t kOwnBlockAt = 24;
constexpr size_t kPeerBlockAt = 52;
// Inside a counter block.
constexpr size_t kBlockRecvAt = 0;
constexpr size_t kBlockSentAt = 8;

// The record is a wire format: little-endian whatever the host.
void putLE32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t getLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void addOneToSent(uint8_t* record) {
  uint8_t* sent = record + kOwnBlockAt + kBlockSentAt;
  putLE32(sent, getLE32(sent) + 1);
}

bool forcedYes(const char* name) {
  const char* value = std::getenv(name);
  return value && std::strcmp(value, "YES") == 0;
}

}  // namespace

BridgeRTPTransport::BridgeRTPTransport(ASIO::EventLoop* eventLoop, std::shared_ptr<VoIPSession> session,
                                       RTPAgent* agent, int32_t media)
    : ARTPTransport(eventLoop, std::move(session), agent, media, P2B) {
  LOG_DBG("MTE::BridgeRTPTransport[%p] create transport for media %i", static_cast<void*>(this), media);
  // The bridge path is the one in use unless the peer path is selected.
  stats().selected = true;

  if (forcedYes("ZV_FORCE_USE_GW"))
    LOG_WRN("MTE:: ZV_FORCE_USE_GW set to YES");
  else
    addChannel(new UDPRTPChannel(this));
  if (forcedYes("ZV_FORCE_USE_PROXY"))
    LOG_WRN("MTE:: ZV_FORCE_USE_PROXY set to YES");
  else
    addChannel(new GWRTPChannel(this, false));
  addChannel(new GWRTPChannel(this, true));

  uint32_t sid = 0;
  uint32_t rtpKey = 0;
  if (const auto& s = this->session()) {
    if (std::shared_ptr<SBCInfo> info = s->sbcInfo()) {
      std::lock_guard<std::mutex> guard(info->lock);
      sid = info->sid;
      rtpKey = info->rtpKey;
    }
  }
  for (uint8_t* record : {m_rtpPing, m_rtcpPing}) {
    putLE32(record + kSessionAt, sid);
    putLE32(record + kKeyAt, rtpKey);
    putLE32(record + kStreamAt, stats().id);
  }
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
  // Taken before the channels hear of the change: a channel's new status
  // already makes the first selection, whose new active channel sends the
  // pings itself. Three pings per change, not six.
  const bool hadActive = static_cast<bool>(activeChannel());
  for (auto& channel : channels())
    if (auto* bridgeChannel = dynamic_cast<BridgeRTPChannel*>(channel.get())) bridgeChannel->onDestinationChanged();
  if (!tickRunning()) startTick(m_timing.tickMs);
  if (!hadActive)
    selectActiveChannel(false);
  else
    sendPingsThrice();
}

void BridgeRTPTransport::sendPings() {
  uint8_t block[RTPStats::kBlockSize];
  stats().rtpBlock(block);
  std::memcpy(m_rtpPing + kOwnBlockAt, block, sizeof block);
  stats().rtcpBlock(block);
  std::memcpy(m_rtcpPing + kOwnBlockAt, block, sizeof block);
  // The ping counts itself among the packets sent.
  addOneToSent(m_rtpPing);
  addOneToSent(m_rtcpPing);

  uint32_t flags = 0;
  size_t length = kPingSize;
  if (m_peerStats) {
    m_peerStats->rtpBlock(m_rtpPing + kPeerBlockAt);
    m_peerStats->rtcpBlock(m_rtcpPing + kPeerBlockAt);
    const uint8_t* peerRtp = m_rtpPing + kPeerBlockAt;
    if (getLE32(peerRtp + kBlockRecvAt) != 0 || getLE32(peerRtp + kBlockSentAt) != 0) {
      flags = kPeerBlockFlag | (m_peerStats->selected ? kPeerSelectedFlag : 0);
      length = kPingWithPeerSize;
    }
  }
  const uint32_t sendTime = nowMs();
  putLE32(m_rtpPing + kSendTimeAt, sendTime);
  putLE32(m_rtcpPing + kSendTimeAt, sendTime);

  const Ref<ARTPChannel> active = activeChannel();
  for (auto& channel : channels()) {
    if (!channel->started()) continue;
    const uint32_t channelFlags = flags | (channel.get() == active.get() ? kActiveChannelFlag : 0);
    putLE32(m_rtpPing + kFlagsAt, channelFlags);
    if (channel->sendRTPPing(m_rtpPing, length)) {
      stats().rtpSent.fetch_add(1, std::memory_order_relaxed);
      ++stats().rtpPing;
      addOneToSent(m_rtpPing);
    }
    putLE32(m_rtcpPing + kFlagsAt, channelFlags);
    if (channel->sendRTCPPing(m_rtcpPing, length)) {
      stats().rtcpSent.fetch_add(1, std::memory_order_relaxed);
      ++stats().rtcpPing;
      addOneToSent(m_rtcpPing);
    }
  }
}

void BridgeRTPTransport::sendPingsThrice() {
  for (int i = 0; i < 3; ++i) sendPings();
}

void BridgeRTPTransport::onTimer() {
  ARTPTransport::onTimer();
  if (isClosed()) return;  // a channel's tick may end in the owner's close
  if (m_pingCountdown > 0) {
    --m_pingCountdown;
    return;
  }
  sendPings();
  // Every 250 ms while probing, every 500 ms once an established channel
  // carries the media.
  const Ref<ARTPChannel> active = activeChannel();
  if (active && active->established()) m_pingCountdown = 1;
}

void BridgeRTPTransport::onActiveChannelSelected() {
  // The bridge learns the new active channel at once.
  sendPingsThrice();
}

void BridgeRTPTransport::close() {
  // The bridge receives the final counters.
  if (!isClosed()) sendPingsThrice();
  ARTPTransport::close();
}

void BridgeRTPTransport::onPingReply(const uint8_t* record, size_t length, BridgeRTPChannel* channel, uint32_t nowMs,
                                     bool isRTCP) {
  (void)channel;
  // The shorter reply forms end before the send time and the counter block:
  // they count as received and establish the path, nothing more.
  if (length < kFullReplySize) {
    ++(isRTCP ? stats().rtcpRecv : stats().rtpRecv);
    return;
  }
  stats().addPingSample(nowMs - getLE32(record + kSendTimeAt));
  stats().onBridgeReport(record, isRTCP);
}

}  // namespace gn::MTE::P2B
