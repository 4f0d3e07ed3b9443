// The base of the channels to the media bridge (UDP and the gateways): tells
// the bridge's ping replies from media and counts the channel established
// once replies came back on both the RTP and the RTCP path.
//
// Threads: the owning transport's event loop (see ARTPChannel).
#pragma once

#include "voip/mte/ARTPChannel.h"

namespace gn::MTE::P2B {

class BridgeRTPTransport;

class BridgeRTPChannel : public ARTPChannel {
 public:
  enum PathBit : uint32_t { RTP_PATH = 1, RTCP_PATH = 2 };

  BridgeRTPChannel(BridgeRTPTransport* transport, uint32_t type, const char* name);

  // The bridge's media address changed: probe it again.
  virtual void onDestinationChanged() = 0;
  void close() override;

  // Every received packet of the channel.
  void onPacket(const uint8_t* data, size_t length, bool isRTCP);
  void setStatus(int32_t status);

  // True when the datagram has a ping reply's shape: a zero first word and
  // one of the reply lengths.
  static bool isPingReply(const uint8_t* data, size_t length);

  BridgeRTPTransport* transport() const { return m_transport; }
  uint32_t lastPingTime() const { return m_lastPingTime; }
  uint32_t lastPacketTime() const { return m_lastPacketTime; }
  uint32_t pingMask() const { return m_pingMask; }

 protected:
  void clearPingMask() { m_pingMask = 0; }
  void setLastPingTime(uint32_t now) { m_lastPingTime = now; }
  void setLastPacketTime(uint32_t now) { m_lastPacketTime = now; }

 private:
  BridgeRTPTransport* m_transport;  // not counted; null once closed
  uint32_t m_lastPingTime;
  uint32_t m_lastPacketTime;
  uint32_t m_pingMask = 0;
};

}  // namespace gn::MTE::P2B
