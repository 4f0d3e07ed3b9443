// How a data-protocol session makes its connections and learns its local
// address; implemented by the session's user. Without one, a session opens
// plain TCP connections and announces its socket's own IPv4 address.
//
// Threads: called on the session's processor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ASIO {
class EventLoop;
class IOStream;
}  // namespace ASIO

namespace Protocols {
class IProtocol;
}

namespace DP {

class NetworkManager {
 public:
  // Connection kinds of createConnection.
  enum Mode : uint32_t { kServer = 1, kSystemProxy = 2, kNode = 3 };

  virtual ~NetworkManager() = default;
  // The IPv4 address to announce for a connection, first octet in the most
  // significant byte; 0 when there is none.
  virtual uint32_t getLocalIp(ASIO::IOStream* stream) = 0;
  // A stream that carries the protocol (it owns it from now on) and has been
  // told to connect. timeout in seconds; text1 and text2 are empty for the
  // server connection.
  virtual std::shared_ptr<ASIO::IOStream> createConnection(const std::string& host, uint32_t port,
                                                           const std::string& text1,
                                                           const std::string& text2, uint32_t timeout,
                                                           uint32_t mode, ASIO::EventLoop& processor,
                                                           Protocols::IProtocol* protocol) = 0;
};

}  // namespace DP
