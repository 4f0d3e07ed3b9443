// The direct path to the peer's public address as the service's STUN server
// reflects it (type 60000, "STUN"): bound at its first start when the
// transport knows the server, it sends 36-byte requests every 250 ms while
// the peer's endpoint is unknown and every 500 ms afterwards until it is
// established; its candidate follows the reflected address, and it takes
// only the peer's STUN candidates. Responses count only from the server's
// own address and port.
//
// Threads: the transport's event loop.
#pragma once

#include "voip/mte/p2p/DirectRTPChannel.h"

namespace gn::MTE::P2P {

class STUNRTPChannel : public DirectRTPChannel {
 public:
  explicit STUNRTPChannel(DirectRTPTransport* transport);

  void start(int32_t startIndex) override;
  void onTimer() override;
  void onSTUNResponse(const uint8_t* packet, const boost::asio::ip::udp::endpoint& from) override;
  bool offerRemoteCandidate(ICECandidate* candidate, ICECandidate* replaced) override;

  void sendSTUNRequest();
  boost::asio::ip::udp::endpoint serverEndpoint() const { return m_server; }

 private:
  boost::asio::ip::udp::endpoint m_server;  // port 0 until started
  int32_t m_countdown = 0;
};

}  // namespace gn::MTE::P2P
