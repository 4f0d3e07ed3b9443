// A TCP connection: the socket end of the stream model. Accepted connections
// are started by the acceptor's factory through onSocketConnected; outgoing
// ones are ClientConnection.
//
// Threads: see IOStream. Every socket completion holds the connection alive
// until it has run; the destructor closes a socket that is still open.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "common/BaseIOStream.h"

namespace ASIO {

class Connection : public BaseIOStream {
 public:
  Connection(EventLoop& loop, Protocols::IProtocol* protocol, const char* name);
  ~Connection() override;

  virtual void onRead(uint8_t* data, const boost::system::error_code& ec, std::size_t bytes);

  void requestData(uint8_t* buffer, uint32_t size) override;
  void sendBuffer(Utils::IBuffer* buffer) override;
  void close() override;
  void setNoDelay(bool on) override;
  // The size setters and getters throw the I/O library's system error.
  void setSysSNDBuf(int32_t bytes) override;
  int32_t getSysSNDBuf() override;
  void setSysRCVBuf(int32_t bytes) override;
  int32_t getSysRCVBuf() override;
  // "address:port", an IPv6 address in square brackets.
  std::string getLocalAddress() override;
  std::string getRemoteAddress() override;

  bool isIPv6();
  // Host order; the IPv4 getters throw bad_address_cast for an IPv6 socket.
  uint32_t getAddressV4();
  uint16_t getLocalPort();
  uint16_t getRemotePort();
  uint32_t getRemoteAddressV4();
  boost::asio::ip::address_v6::bytes_type getRemoteAddressV6();
  // The local address's 16 bytes; throws bad_address_cast for an IPv4 socket.
  boost::asio::ip::address_v6::bytes_type getAddressV6();

  // The socket is connected (or accepted): start the I/O timer, send what
  // waits in the queue and tell the protocol.
  void onSocketConnected();

  boost::asio::ip::tcp::socket& socket() { return m_socket; }
  // Live connections in the process (shown by the debug console).
  static int32_t liveCount() { return s_live.load(std::memory_order_relaxed); }

 protected:
  void startWrite();
  void iosWriteComplete(const boost::system::error_code& ec, std::size_t bytes);

  boost::asio::ip::tcp::socket m_socket;

 private:
  static inline std::atomic<int32_t> s_live{0};
};

}  // namespace ASIO
