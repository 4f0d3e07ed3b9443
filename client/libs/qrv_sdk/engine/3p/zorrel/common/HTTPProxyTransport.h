// Opens a tunnel through an HTTP proxy with CONNECT, then gets out of the
// way: on status 200 the carried protocol is moved onto the connection to the
// proxy and this transport is released, so the conversation goes on as if
// the connection had been made to the target directly.
//
// Threads: everything runs on the loop of the connection below.
// Ownership: as every IOTransport, it owns itself until the connection below
// releases it; the creator builds it around the protocol to carry, sets the
// target and makes it the protocol of a new ClientConnection to the proxy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/Buffer.h"
#include "common/HTTPReplyParser.h"
#include "common/IOTransport.h"

namespace ASIO {

class HTTPProxyTransport : public IOTransport {
 public:
  // The reply header must fit in this many bytes.
  static constexpr uint32_t kReplyCapacity = 4096;

  HTTPProxyTransport(EventLoop& loop, Protocols::IProtocol* protocol);

  // The carried protocol talks to the connection below, never to the tunnel:
  // both throw Exception.
  void requestData(uint8_t* buffer, uint32_t size) override;
  void sendBuffer(Utils::IBuffer* buffer) override;

  void onConnected(IOStream* lower) override;
  // Throws Exception when the proxy declines or its reply header is too
  // large; the connection below turns that into a read error.
  bool onDataReceived(IOStream* lower, uint8_t*& data, uint32_t& size) override;

  // Posted once the proxy has said 200: hands the carried protocol over to
  // the connection below and lets the tunnel go.
  static void completeProxyConnection(const std::shared_ptr<IOStream>& lower,
                                      const std::shared_ptr<IOStream>& transport);

  std::string targetHost;
  uint32_t targetPort = 0;

 private:
  Utils::Buffer m_reply;
  // Decides where the reply's head ends (interim replies skipped), the same
  // way however the bytes arrive; the buffer's capacity bounds it.
  Protocols::HTTP::ReplyParser m_parser{kReplyCapacity};
};

}  // namespace ASIO
