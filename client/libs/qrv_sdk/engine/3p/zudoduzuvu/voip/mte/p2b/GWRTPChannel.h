// A channel to the media bridge through the client gateway over WebSocket,
// reached directly (type 40000, "DIRECT_GW") or through the user's proxy
// (type 20000, "PROXY_GW"). Only its place in the bridge transport exists so
// far: it never connects, stays DOWN and sends nothing, so the UDP channel
// carries the media.
//
// Threads: the owning transport's event loop (see ARTPChannel).
#pragma once

#include "voip/mte/p2b/BridgeRTPChannel.h"

namespace gn::MTE::P2B {

class GWRTPChannel : public BridgeRTPChannel {
 public:
  GWRTPChannel(BridgeRTPTransport* transport, bool viaProxy);
  ~GWRTPChannel() override;

  void stop() override;
  void close() override;
  // Without a gateway connection nothing goes out.
  bool sendRTP(const uint8_t*, size_t) override { return false; }
  bool sendRTCP(const uint8_t*, size_t) override { return false; }
  bool sendRTPPing(const uint8_t*, size_t) override { return false; }
  bool sendRTCPPing(const uint8_t*, size_t) override { return false; }
  // The destination travels once per gateway connection.
  void onDestinationChanged() override {}

  bool viaProxy() const { return m_viaProxy; }

 private:
  const bool m_viaProxy;
};

}  // namespace gn::MTE::P2B
