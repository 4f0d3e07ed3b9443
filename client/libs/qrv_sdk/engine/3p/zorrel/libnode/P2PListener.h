// The session's peer-to-peer listening port: a TCP acceptor on the first free
// port of a small range (ZV_DP_P2PPORT, else 5040, and the ten after it),
// else on a port the system chooses. Every accepted link carries a new
// P2PProtocol of the accepting role; the client announces the bound port in
// its Hello.
//
// Threads: the session's processor. Made and opened when the client starts,
// closed when it stops; a pending accept or retry holds the listener alive
// (shared ownership) until it completes, so close() is what ends it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "common/RefObj.h"

namespace ASIO {
class Connection;
class IOStream;
}  // namespace ASIO

namespace DP {

class SessionImpl;

class P2PListener : public std::enable_shared_from_this<P2PListener> {
 public:
  static constexpr uint16_t kDefaultPort = 5040;
  // The base port and the ten after it are tried before a system port.
  static constexpr int kPortTries = 11;
  // The pause before accepting again once the process or the system ran
  // out of file descriptors.
  static constexpr uint32_t kFdRetryMs = 1000;

  // What to do after an accept completed with an error.
  enum class AfterError { Stop, AcceptNow, RetryLater };
  static AfterError afterError(const boost::system::error_code& ec);
  // The base port a setting names: unset is the default; text that is not a
  // decimal number, or one outside 1..65535, is 0 (a system port at once).
  static uint16_t basePortOf(const char* setting);

  explicit P2PListener(SessionImpl& session);
  ~P2PListener();
  P2PListener(const P2PListener&) = delete;
  P2PListener& operator=(const P2PListener&) = delete;

  // Binds (base port from ZV_DP_P2PPORT), listens and starts accepting;
  // throws Exception "Can't open P2P server socket on: %s" on failure.
  void start();
  void open(uint16_t basePort);
  // Closes the acceptor and the accepted links whose handshake has not
  // finished (the others belong to their nodes).
  void stop();
  // The bound port, 0 when none.
  uint16_t getLocalPort() const;
  SessionImpl& session() { return m_session; }
  void setFdRetryMs(uint32_t ms) { m_fdRetryMs = ms; }
  // Tests: the next accept completes with this error instead of waiting for
  // a client.
  void failNextAccept(const boost::system::error_code& ec) { m_injected = ec; }

 private:
  void startAccept();
  void iosAccepted(const std::shared_ptr<ASIO::Connection>& connection, const boost::system::error_code& ec);
  void onNewConnection(const std::shared_ptr<ASIO::Connection>& connection);

  SessionImpl& m_session;
  boost::asio::ip::tcp::acceptor m_acceptor;
  RefObj::Ptr m_retryTimer;  // an ASIO::Timer
  uint32_t m_fdRetryMs = kFdRetryMs;
  boost::system::error_code m_injected;
  std::vector<std::weak_ptr<ASIO::IOStream>> m_accepted;
};

}  // namespace DP
