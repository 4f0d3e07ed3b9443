/*
 * Runs an accept cycle on the loop: startAccept gets a fresh connection from the factory and waits
 * for a client on its socket, then onAccept hands the connection back to the factory and calls
 * startAccept again. A failed accept rejoins the cycle after a pause on a timer, while a cancelled
 * one ends it. The endpoint must be set before listen, and listen must succeed before the first
 * startAccept.
 */
#include "common/TCPAcceptor.h"

#include <exception>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <boost/system/system_error.hpp>

#include "common/Connection.h"
#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/Logger.h"
#include "common/Timer.h"

namespace ASIO {

void IConnectionFactory::onConnectionAccepted(const std::shared_ptr<Connection>& connection,
                                              uint32_t /*kind*/) {
  connection->onSocketConnected();
}

// Until setEndpoint is called, the endpoint is any IPv4 address with port 0, so the system picks a
// port at bind and getLocalPort tells which.
TCPAcceptor::TCPAcceptor(IConnectionFactory& factory, EventLoop& loop)
    : m_factory(factory),
      m_loop(loop),
      m_endpoint(boost::asio::ip::address_v4::any(), 0),
      m_acceptor(loop.m_ioService) {
  s_live.fetch_add(1, std::memory_order_relaxed);
}

TCPAcceptor::~TCPAcceptor() {
  QRV_LOG(Log::MA1, "TCPAcceptor::~TCPAcceptor(%p)", static_cast<void*>(this));
  // A pending wait holds its own reference to the timer, so dropping the pointer alone would leave
  // the wait running.
  if (m_retryTimer) m_retryTimer.as<Timer>()->cancel();
  m_retryTimer.reset();
  boost::system::error_code ignored;
  m_acceptor.close(ignored);
  s_live.fetch_sub(1, std::memory_order_relaxed);
}

void TCPAcceptor::setEndpoint(const std::string& address, uint16_t port) {
  m_endpoint = boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address(address), port);
}

void TCPAcceptor::listen(bool reuseAddress) {
  try {
    m_acceptor.open(boost::asio::ip::tcp::v4());
    if (reuseAddress) m_acceptor.set_option(boost::asio::socket_base::reuse_address(true));
    m_acceptor.bind(m_endpoint);
    m_acceptor.listen(boost::asio::socket_base::max_listen_connections);
  } catch (const boost::system::system_error& e) {
    boost::system::error_code ignored;
    // An acceptor left open would make the next open fail, so closing it allows another listen.
    // The close error is ignored to report the original one.
    m_acceptor.close(ignored);
    Exception::raisef("Can't open TCP socket on %s:%i. %s",
                      m_endpoint.address().to_string().c_str(), m_endpoint.port(), e.what());
  }
}

uint16_t TCPAcceptor::getLocalPort() const {
  boost::system::error_code ec;
  const auto ep = m_acceptor.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

void TCPAcceptor::close() {
  boost::system::error_code ignored;
  m_acceptor.close(ignored);
}

void TCPAcceptor::startAccept() {
  std::shared_ptr<Connection> connection = m_factory.createConnection(0);
  if (!connection) return;
  // The handler owns both objects: the accept writes into the connection's socket, and the
  // completion calls a member of the acceptor.
  auto self = shared_from_this();
  m_acceptor.async_accept(connection->socket(),
                          [self, connection](const boost::system::error_code& ec) {
                            self->onAccept(connection, ec);
                          });
}

void TCPAcceptor::onAccept(const std::shared_ptr<Connection>& connection,
                           const boost::system::error_code& ec) {
  // Returning without a new accept lets the handler release the acceptor and the connection.
  if (ec == boost::asio::error::operation_aborted) return;
  if (ec) {
    LOG_FLT("Error in TCPAcceptor::onAccept #%i - %s retry in %ums", ec.value(),
            ec.message().c_str(), m_retryDelayMs);
    // The pause keeps a lasting error from spinning the loop. The timer is made on the first
    // failure and reused later.
    if (!m_retryTimer) m_retryTimer = RefObj::Ptr::adopt(new Timer(m_loop.m_ioService));
    // A weak pointer lets the owner drop the acceptor during the pause; the retry then does
    // nothing.
    std::weak_ptr<TCPAcceptor> weak = weak_from_this();
    m_retryTimer.as<Timer>()->start(m_retryDelayMs, [weak] {
      if (auto self = weak.lock()) self->startAccept();
    });
    return;
  }
  // An exception from the factory is logged and goes no further, so one failing client neither
  // reaches the loop nor stops the startAccept below.
  try {
    boost::system::error_code epEc;
    const auto remote = connection->socket().remote_endpoint(epEc);
    uint32_t v4 = 0;
    // The client may already be gone, so the endpoint is read without throwing; a failure or an
    // IPv6 client is logged with an all-zero address.
    if (!epEc && remote.address().is_v4()) v4 = remote.address().to_v4().to_uint();
    LOG_INF("New client connected to %s: %p from %s:%u", connection->getName(),
            static_cast<void*>(connection.get()),
            (std::to_string(v4 >> 24) + "." + std::to_string((v4 >> 16) & 0xFF) + "." +
             std::to_string((v4 >> 8) & 0xFF) + "." + std::to_string(v4 & 0xFF))
                .c_str(),
            epEc ? 0u : remote.port());
    m_factory.onConnectionAccepted(connection, 0);
  } catch (const Exception& e) {
    LOG_FLT("Exception '%s' in TCPAcceptor::onAccept: %s", e.name(), e.what());
  } catch (const boost::exception& e) {
    LOG_FLT("Boost exception in TCPAcceptor::onAccept: %s",
            boost::diagnostic_information(e).c_str());
  } catch (const std::exception& e) {
    LOG_FLT("Exception in TCPAcceptor::onAccept: %s", e.what());
  } catch (...) {
    LOG_FLT("Unknown exception in TCPAcceptor::onAccept");
  }
  startAccept();
}

}  // namespace ASIO
