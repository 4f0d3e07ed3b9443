// Listens on a TCP port and turns each incoming client into a Connection made
// by a factory, which also decides what protocol the connection carries.
//
// Threads: everything runs on the acceptor's loop. The acceptor lives in a
// shared pointer; a pending accept holds it alive until it completes, so the
// owner ends it by closing it (close()) or by dropping it after the loop has
// stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "common/RefObj.h"

namespace ASIO {

class Connection;
class EventLoop;

class IConnectionFactory {
 public:
  virtual ~IConnectionFactory() = default;
  // A new connection, not yet connected, with its protocol attached; none
  // stops the acceptor's loop. The argument is always 0 here.
  virtual std::shared_ptr<Connection> createConnection(uint32_t kind) = 0;
  // The connection's socket has been accepted; the default starts it.
  virtual void onConnectionAccepted(const std::shared_ptr<Connection>& connection, uint32_t kind);
};

class TCPAcceptor : public std::enable_shared_from_this<TCPAcceptor> {
 public:
  // The factory and the loop must outlive the acceptor.
  TCPAcceptor(IConnectionFactory& factory, EventLoop& loop);
  ~TCPAcceptor();
  TCPAcceptor(const TCPAcceptor&) = delete;
  TCPAcceptor& operator=(const TCPAcceptor&) = delete;

  // An IPv4 or IPv6 literal; an invalid text throws the I/O library's error.
  void setEndpoint(const std::string& address, uint16_t port);
  // Opens an IPv4 socket, binds and listens; throws Exception
  // "Can't open TCP socket on %s:%i. %s" on any failure.
  void listen(bool reuseAddress);
  // Accepts one client; called once after listen, then after every accept.
  void startAccept();
  // Stops accepting: the pending accept completes as cancelled.
  void close();

  // The port actually bound (useful after listening on port 0).
  uint16_t getLocalPort() const;
  const boost::asio::ip::tcp::endpoint& getEndpoint() const { return m_endpoint; }

  static int32_t liveCount() { return s_live.load(std::memory_order_relaxed); }
  // The pause before an accept that failed is tried again (500 ms); tests
  // may shorten it.
  void setRetryDelayMs(uint32_t ms) { m_retryDelayMs = ms; }

 private:
  void onAccept(const std::shared_ptr<Connection>& connection,
                const boost::system::error_code& ec);

  IConnectionFactory& m_factory;
  EventLoop& m_loop;
  boost::asio::ip::tcp::endpoint m_endpoint;
  boost::asio::ip::tcp::acceptor m_acceptor;
  RefObj::Ptr m_retryTimer;  // an ASIO::Timer
  uint32_t m_retryDelayMs = 500;
  static inline std::atomic<int32_t> s_live{0};
};

}  // namespace ASIO
