/*
 * Accepts peer links one at a time on the session's event loop. open() binds and listens,
 * startAccept() arms a single accept, and iosAccepted() hands the new socket to onNewConnection()
 * and arms the next one, or lets afterError() choose how to go on after a failure. Accepted links
 * are remembered by weak reference, so that stop() can close those no node has taken over. An open
 * acceptor is the condition for carrying on, and it is checked again after each step that could
 * have closed it.
 */
#include "libnode/P2PListener.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include "common/Connection.h"
#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/Logger.h"
#include "common/Timer.h"
#include "libnode/Node.h"
#include "libnode/P2PProtocol.h"
#include "libnode/PathFinder.h"
#include "libnode/SessionImpl.h"

namespace DP {

namespace {

// The first octet is the most significant byte: 0x7F000001 gives 127.0.0.1.
std::string dotted(uint32_t v4) {
  return std::to_string(v4 >> 24) + "." + std::to_string((v4 >> 16) & 0xFF) + "." +
         std::to_string((v4 >> 8) & 0xFF) + "." + std::to_string(v4 & 0xFF);
}

}  // namespace

P2PListener::AfterError P2PListener::afterError(const boost::system::error_code& ec) {
  namespace err = boost::asio::error;
  // These are what an accept reports when its acceptor has been closed, so there is nothing left
  // to accept on.
  if (ec == err::operation_aborted || ec == err::bad_descriptor) return AfterError::Stop;
  // The client gave up before its link was taken: nothing is wrong with the
  // listening socket.
  if (ec == err::connection_aborted || ec == err::connection_reset || ec == err::try_again ||
      ec == err::interrupted || ec == boost::system::errc::protocol_error)
    return AfterError::AcceptNow;
  // Out of descriptors or memory (and anything unforeseen): accepting at
  // once would fail the same way in a tight loop.
  return AfterError::RetryLater;
}

// The value is parsed as a long so that a number just above the port range is still read and then
// refused: "65536" gives 0, as does "0". std::from_chars skips no leading blanks, so " 5050" gives
// 0 too.
uint16_t P2PListener::basePortOf(const char* setting) {
  if (!setting) return kDefaultPort;
  const char* end = setting + std::strlen(setting);
  long value = 0;
  const auto [ptr, ec] = std::from_chars(setting, end, value);
  if (ec != std::errc() || ptr == setting || value < 1 || value > 65535) return 0;
  return static_cast<uint16_t>(value);
}

P2PListener::P2PListener(SessionImpl& session)
    : m_session(session), m_acceptor(session.processor().m_ioService) {
  QRV_LOG(Log::MA1, "DP::P2PListener::P2PListener()");
}

P2PListener::~P2PListener() {
  QRV_LOG(Log::MA1, "DP::P2PListener::~P2PListener()");
  if (m_retryTimer) m_retryTimer.as<ASIO::Timer>()->cancel();
  boost::system::error_code ignored;
  m_acceptor.close(ignored);
}

void P2PListener::start() { open(basePortOf(std::getenv("ZV_DP_P2PPORT"))); }

// Tries the ports from basePort upwards and falls back to a system port. Base 5040 tries 5040 to
// 5050; base 65530 stops after 65535, six ports in; base 0 skips the loop. A failed bind is caught
// inside the loop, so a taken port costs one attempt, while a failure of open(), the fallback bind
// or listen() ends in an Exception.
void P2PListener::open(uint16_t basePort) {
  using boost::asio::ip::tcp;
  try {
    m_acceptor.open(tcp::v4());
    bool bound = false;
    for (int i = 0; basePort != 0 && i < kPortTries && !bound; ++i) {
      const int port = basePort + i;
      if (port > 65535) break;
      try {
        m_acceptor.bind(tcp::endpoint(boost::asio::ip::address_v4::any(), static_cast<uint16_t>(port)));
        bound = true;
      } catch (const boost::system::system_error& e) {
        LOG_WRN("Failed bind P2P listener on port %i: %s", port, e.code().message().c_str());
      } catch (...) {
        LOG_PNC("Failed bind P2P listener on port %i: general error", port);
      }
    }
    if (!bound) m_acceptor.bind(tcp::endpoint(boost::asio::ip::address_v4::any(), 0));
    m_acceptor.listen(boost::asio::socket_base::max_listen_connections);
  } catch (const boost::system::system_error& e) {
    boost::system::error_code ignored;
    // Closing here makes getLocalPort() report 0 and leaves the acceptor ready for another open().
    m_acceptor.close(ignored);
    Exception::raisef("Can't open P2P server socket on: %s", e.what());
  }
  startAccept();
}

uint16_t P2PListener::getLocalPort() const {
  boost::system::error_code ec;
  const auto endpoint = m_acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void P2PListener::stop() {
  if (m_retryTimer) m_retryTimer.as<ASIO::Timer>()->cancel();
  boost::system::error_code ec;
  // Closing also completes a pending accept with operation_aborted, which releases the reference
  // its handler holds on the listener.
  m_acceptor.close(ec);
  if (ec) LOG_FLT("P2PListener::stop() - close: %s", ec.message().c_str());
  std::vector<std::weak_ptr<ASIO::IOStream>> accepted;
  // The list is emptied before any link is closed, so whatever a close sets off cannot disturb the
  // loop.
  accepted.swap(m_accepted);
  for (auto& weak : accepted) {
    std::shared_ptr<ASIO::IOStream> link = weak.lock();
    if (!link) continue;
    auto* protocol = dynamic_cast<P2PProtocol*>(link->getProtocol());
    RefObj::Ptr node = protocol ? m_session.pathFinder().findNode(protocol->peerNode()) : RefObj::Ptr();
    // A link is spared only if the node its protocol names holds this very link; a node that is
    // linked through another stream does not protect it.
    if (!node || node.as<Node>()->connection() != link) link->close();
  }
}

void P2PListener::startAccept() {
  // The protocol, which holds the session, comes with the client: a pending
  // accept must not keep a stopped session alive.
  auto connection = std::make_shared<ASIO::Connection>(m_session.processor(), nullptr, "P2PConnectionS");
  auto self = shared_from_this();
  if (m_injected) {
    boost::system::error_code ec = std::exchange(m_injected, {});
    // Posted rather than called, so that iosAccepted() runs from the event loop as it does after a
    // real accept, and not inside startAccept(). The exchange above clears the error, so one
    // accept fails per injection.
    boost::asio::post(m_acceptor.get_executor(), [self, connection, ec] { self->iosAccepted(connection, ec); });
    return;
  }
  m_acceptor.async_accept(connection->socket(), [self, connection](const boost::system::error_code& ec) {
    self->iosAccepted(connection, ec);
  });
}

void P2PListener::iosAccepted(const std::shared_ptr<ASIO::Connection>& connection,
                              const boost::system::error_code& ec) {
  if (!ec) {
    onNewConnection(connection);
    // Handling the new link may have stopped the listener, so the acceptor is checked before the
    // next accept is armed.
    if (m_acceptor.is_open()) startAccept();
    return;
  }
  if (ec != boost::asio::error::operation_aborted)
    LOG_FLT("Error in P2PListener::iosAccepted #%i - %s", ec.value(), ec.message().c_str());
  // Only a closed acceptor ends accepting: one client that gave up, or a full
  // descriptor table, must not end peer linking for the whole session.
  if (!m_acceptor.is_open()) return;
  switch (afterError(ec)) {
    case AfterError::Stop:
      return;
    case AfterError::AcceptNow:
      startAccept();
      return;
    case AfterError::RetryLater: {
      if (!m_retryTimer) m_retryTimer = RefObj::Ptr::adopt(new ASIO::Timer(m_session.processor().m_ioService));
      // The listener owns the timer, so a strong reference in its callback would form a cycle. The
      // acceptor is checked when the timer fires because stop() may have run during the pause.
      std::weak_ptr<P2PListener> weak = weak_from_this();
      m_retryTimer.as<ASIO::Timer>()->start(m_fdRetryMs, [weak] {
        auto self = weak.lock();
        if (self && self->m_acceptor.is_open()) self->startAccept();
      });
      return;
    }
  }
}

void P2PListener::onNewConnection(const std::shared_ptr<ASIO::Connection>& connection) {
  try {
    boost::system::error_code ec;
    const auto remote = connection->socket().remote_endpoint(ec);
    const uint32_t v4 = !ec && remote.address().is_v4() ? remote.address().to_v4().to_uint() : 0;
    boost::system::error_code localEc;
    const auto local = m_acceptor.local_endpoint(localEc);
    const std::string here = localEc ? std::string("?") : local.address().to_string() + ":" + std::to_string(local.port());
    LOG_INF("New P2P client connected to %s: %p from %s:%u", here.c_str(), static_cast<void*>(connection.get()),
            dotted(v4).c_str(), ec ? 0u : static_cast<unsigned>(remote.port()));
    // Ended links are dropped whenever a new one arrives, which keeps the list from growing with
    // each client over the session's life.
    std::erase_if(m_accepted, [](const std::weak_ptr<ASIO::IOStream>& w) { return w.expired(); });
    m_accepted.push_back(connection);
    // The protocol has to be in place before the connection is told that its socket is connected.
    connection->setProtocol(new P2PProtocol(m_session, P2PProtocol::kAccepted));
    connection->onSocketConnected();
  } catch (const Exception& e) {
    LOG_FLT("Exception '%s' in TCPAcceptor::onAccept: %s", e.name(), e.what());
  } catch (const std::exception& e) {
    LOG_FLT("Exception 'std::exception' in TCPAcceptor::onAccept: %s", e.what());
  }
}

}  // namespace DP
