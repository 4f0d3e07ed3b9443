// A TCP byte stream through the media gateway, inside a WebSocket: towards
// the protocol above an ordinary stream, towards the stream below (TCP,
// perhaps through an HTTP proxy, perhaps with TLS) a WebSocket client.
//
// Kinds 1 and 2 open a tunnel: the upgrade for "<path>tcp.gw", a text
// "CONNECT host:port", the gateway's text "CONNECTED" (anything else fails
// the connection), for kind 1 a text "FORWARD_MY_IP"; then each buffer sent is
// one binary frame and binary frames carry the bytes back. Kind 3 speaks to
// the bandwidth-measurement service ("<path>bwm.gw"): it is connected once the
// upgrade is done and hands every frame to the protocol above as it came.
//
// Threads: the event loop of the stack; nothing is locked.
#pragma once

#include <cstdint>
#include <string>

#include "common/IOTransport.h"
#include "common/ReadBuffer.h"
#include "libws2sip/protocols/WebSocket.h"

namespace gn {

class GWTransport : public ASIO::IOTransport, public Protocols::WEBSocket {
 public:
  // The protocol above of kind 3 gets every frame through this.
  class FrameSink {
   public:
    virtual ~FrameSink() = default;
    virtual void onGatewayFrame(uint32_t opcode, const uint8_t* data, uint32_t size) = 0;
  };

  // target: "host:port" the gateway connects to (kinds 1, 2); path: the
  // gateway URL's path; gateway: "host:port" for the upgrade's Host.
  GWTransport(ASIO::EventLoop& loop, Protocols::IProtocol* above, std::string target, std::string path,
              std::string gateway, uint32_t kind);
  ~GWTransport() override;

  // Stream side.
  void sendBuffer(Utils::IBuffer* buffer) override;
  void requestData(uint8_t* buffer, uint32_t size) override;
  void close() override;
  bool onIdleTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) override;

  // Protocol side.
  using IOTransport::onConnected;
  void onConnected(ASIO::IOStream* lower) override;
  bool onDataReceived(ASIO::IOStream* lower, uint8_t*& data, uint32_t& size) override;
  using IOTransport::onAllBuffersWriten;
  void onAllBuffersWriten(ASIO::IOStream* lower) override;
  void onError(ASIO::IOStream* lower, uint32_t op, const ASIO::Error& error) override;
  void onDisconnected(ASIO::IOStream* lower) override;
  void onStreamDetached(ASIO::IOStream* lower) override;
  ASIO::IOStream* getTopStream(ASIO::IOStream* lower) override { return IOTransport::getTopStream(lower); }
  const char* opName(uint32_t op) override { return IOTransport::opName(op); }

  // WebSocket hooks.
  void onHandShakeCompleted() override;
  void onFrame(uint32_t opcode, const uint8_t* data, uint32_t length) override;

  // The WebSocket resource this transport asks for.
  std::string resource() const;
  uint32_t kind() const { return m_kind; }
  uint32_t pendingBytes() const { return m_reader.pendingSize(); }

 private:
  const std::string m_target;
  const std::string m_path;
  const std::string m_gateway;
  const uint32_t m_kind;
  ASIO::ReadBuffer m_reader;
};

}  // namespace gn
