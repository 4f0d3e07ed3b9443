/*
 * Sorts a bridge channel's incoming packets: media goes to the transport's RTP or RTCP handler,
 * ping replies to its reply handler. The first reply on each path sets a bit, and with both bits
 * set the channel becomes established and the transport is told. After close the transport pointer
 * is null and packets are dropped.
 */
#include "voip/mte/p2b/BridgeRTPChannel.h"

#include <cstring>

#include "common/Logger.h"
#include "voip/mte/MTEClock.h"
#include "voip/mte/p2b/BridgeRTPTransport.h"

namespace gn::MTE::P2B {

BridgeRTPChannel::BridgeRTPChannel(BridgeRTPTransport* transport, uint32_t type, const char* name)
    : ARTPChannel(type, name), m_transport(transport), m_lastPingTime(nowMs()), m_lastPacketTime(m_lastPingTime) {}

void BridgeRTPChannel::close() {
  ARTPChannel::close();
  m_transport = nullptr;
}

bool BridgeRTPChannel::isPingReply(const uint8_t* data, size_t length) {
  // Media never starts with a zero word: its first byte carries version 2.
  if (length != 16 && length != 40 && length != 44 && length != 52 && length != 80) return false;
  uint32_t first;
  std::memcpy(&first, data, 4);
  return first == 0;
}

void BridgeRTPChannel::onPacket(const uint8_t* data, size_t length, bool isRTCP) {
  if (!m_transport) {
    LOG_WRN("MTE::UDPRTPChannel ignore RTP/RTCP packet on incavtive channel");
    return;
  }
  // Too short to hold the first word: nothing a bridge or a peer sends.
  if (length < 4) return;
  const uint32_t now = nowMs();
  // Any packet renews this time, but only a ping reply renews the ping time below.
  m_lastPacketTime = now;
  if (!isPingReply(data, length)) {
    if (isRTCP)
      m_transport->onReceivedRTCP(data, length);
    else
      m_transport->onReceivedRTP(data, length);
    return;
  }
  m_lastPingTime = now;
  m_transport->onPingReply(data, length, this, now, isRTCP);
  if (!m_transport) return;  // closed from inside the reply handling
  const uint32_t bit = isRTCP ? RTCP_PATH : RTP_PATH;
  // Later replies on a path stop here, so establishing again by pings needs the mask cleared
  // first.
  if (m_pingMask & bit) return;
  LOG_EVT("MTE::BridgeRTPChannel[%p] receive initial ping for %s", static_cast<void*>(this), isRTCP ? "RTCP" : "RTP");
  m_pingMask |= bit;
  if (m_pingMask == (RTP_PATH | RTCP_PATH) && m_status != ESTABLISHED) {
    LOG_EVT("MTE::BridgeRTPChannel[%p] channel established by PING packets", static_cast<void*>(this));
    setStatus(ESTABLISHED);
  }
}

void BridgeRTPChannel::setStatus(int32_t status) {
  if (status == m_status) return;
  LOG_DBG("MTE::BridgeRTPChannel[%p]::setStatus(%i) - old status %i", static_cast<void*>(this), status, m_status);
  // Stored before the call, so the transport already sees the new status, and a nested call with
  // the same value returns at once.
  m_status = status;
  if (m_transport) m_transport->onChannelStatusChanged(this);
}

}  // namespace gn::MTE::P2B
