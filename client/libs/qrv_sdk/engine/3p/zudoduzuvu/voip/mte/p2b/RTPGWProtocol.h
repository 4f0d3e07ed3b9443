// The WebSocket client protocol of one gateway connection: opens the
// session with the client gateway, names the bridge destination ("SETDST
// host:port"), waits for "READY" and turns frames of opcode 3 (RTP) and 4
// (RTCP) into packets of its channel.
//
// Threads: every callback runs on the event loop of the connection, which is
// the bridge transport's. Ownership: the stream below owns the protocol; the
// channel only points at it while it holds the connection, and detach()
// cuts the way back before the channel lets the connection go.
#pragma once

#include <cstdint>
#include <string>

#include "libws2sip/protocols/WebSocket.h"

namespace gn::MTE::P2B {

class GWRTPChannel;

class RTPGWProtocol : public Protocols::WEBSocket {
 public:
  static constexpr uint32_t kInitialBuffer = 1400;
  static constexpr uint32_t kMaxBuffer = 32768;
  // Opcodes the gateway uses for the packet kinds.
  static constexpr uint32_t kOpRTP = 3;
  static constexpr uint32_t kOpRTCP = 4;

  RTPGWProtocol(GWRTPChannel* channel, std::string resource, std::string host);
  ~RTPGWProtocol() override;

  void onConnected(ASIO::IOStream* stream) override;
  void onDisconnected(ASIO::IOStream* stream) override;
  void onHandShakeCompleted() override;
  void onFrame(uint32_t opcode, const uint8_t* data, uint32_t length) override;

  // No channel from now on; closes the WebSocket (a close frame when open).
  void detach();
  GWRTPChannel* channel() const { return m_channel; }
  const std::string& resource() const { return m_resource; }
  const std::string& host() const { return m_host; }

 private:
  const std::string m_resource;
  const std::string m_host;
  GWRTPChannel* m_channel;  // not counted; null once detached
};

}  // namespace gn::MTE::P2B
