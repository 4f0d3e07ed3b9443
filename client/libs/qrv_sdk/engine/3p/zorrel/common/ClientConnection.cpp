#include "common/ClientConnection.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <sstream>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/IOError.h"
#include "common/Logger.h"

namespace ASIO {

namespace {
std::string toText(const boost::asio::ip::tcp::endpoint& ep) {
  std::ostringstream out;
  out << ep;
  return out.str();
}
}  // namespace

ClientConnection::ClientConnection(EventLoop& loop, Protocols::IProtocol* protocol,
                                   const char* name)
    : Connection(loop, protocol, name),
      m_resolver(loop.m_ioService),
      m_connectTimer(loop.m_ioService) {}

void ClientConnection::connect(const std::string& host, uint32_t port, uint32_t timeoutSec) {
  if (getState() != StateCreated)
    Exception::raisef("%s[%p]::connect() current state is %u", m_name, static_cast<void*>(this),
                      getState());
  setState(StateConnecting);
  m_connectTimeout = timeoutSec;
  setupConnectTimeout();
  LOG_DBG("%s[%p] start resolve request for [%s]", m_name, static_cast<void*>(this),
          host.c_str());
  auto self = std::static_pointer_cast<ClientConnection>(shared_from_this());
  // A numeric address needs no lookup: the resolver would still ask the
  // system (a netlink dump of the interfaces on every connect).
  boost::system::error_code parseError;
  const boost::asio::ip::address address = boost::asio::ip::make_address(host, parseError);
  if (!parseError) {
    Results results = Results::create(boost::asio::ip::tcp::endpoint(address, static_cast<unsigned short>(port)),
                                      host, std::to_string(port));
    boost::asio::post(m_resolver.get_executor(), [self, results = std::move(results)]() mutable {
      self->onResolved({}, std::move(results));
    });
    return;
  }
  m_resolver.async_resolve(
      host, std::to_string(port), boost::asio::ip::tcp::resolver::address_configured,
      [self](const boost::system::error_code& ec, Results results) {
        self->onResolved(ec, std::move(results));
      });
}

void ClientConnection::connectAll(const std::string& host, uint32_t port, uint32_t timeoutSec) {
  m_connectFlags |= TryAllAddresses;
  connect(host, port, timeoutSec);
}

void ClientConnection::cancelConnectTimer() {
  ++m_connectTimerGeneration;
  boost::system::error_code ignored;
  m_connectTimer.cancel(ignored);
}

void ClientConnection::setupConnectTimeout() {
  cancelConnectTimer();
  const uint32_t t = m_connectTimeout ? m_connectTimeout : getIOTimeOutSec();
  if (t == 0) return;
  QRV_LOG(Log::IO1, "%s[%p] setup connection timeout to %u", m_name, static_cast<void*>(this), t);
  auto self = std::static_pointer_cast<ClientConnection>(shared_from_this());
  const uint64_t generation = m_connectTimerGeneration;
  m_connectTimer.expires_after(std::chrono::seconds(t));
  m_connectTimer.async_wait([self, generation](const boost::system::error_code& ec) {
    self->onConnectTimeout(ec, generation);
  });
}

void ClientConnection::onResolved(const boost::system::error_code& ec, Results results) {
  if (getState() != StateConnecting) {
    cancelConnectTimer();
    LOG_DBG("%s[%p]::onResolved() ignored for state %u", m_name, static_cast<void*>(this),
            getState());
    return;
  }
  LOG_DBG("%s[%p]::onResolved() ...", m_name, static_cast<void*>(this));
  if (ec) {
    cancelConnectTimer();
    onIOError(OpResolve, Error(ec));
    return;
  }
  m_results.reset();
  if (!results.empty()) {
    m_results = std::make_shared<std::vector<boost::asio::ip::tcp::endpoint>>();
    for (const auto& entry : results) m_results->push_back(entry.endpoint());
  }
  m_resultIndex = 0;
  if (m_endpointCheck && m_results) {
    for (const auto& ep : *m_results) {
      if (m_endpointCheck(ep)) continue;
      const std::string refused = toText(ep);
      m_results.reset();
      cancelConnectTimer();
      onIOError(OpConnect, Error("Address refused: " + refused, -1));
      return;
    }
  }
  if (nextEndpoint()) {
    tryConnect();
    return;
  }
  cancelConnectTimer();
  onIOError(OpConnect, Error("No suitable endpoint found", -1));
}

void ClientConnection::advance() {
  if (!m_results) return;
  if (++m_resultIndex >= m_results->size()) {
    m_results.reset();
    m_resultIndex = 0;
  }
}

bool ClientConnection::nextEndpoint() {
  while (m_results) {
    const boost::asio::ip::tcp::endpoint ep = (*m_results)[m_resultIndex];
    const bool v6 = ep.address().is_v6();
    if (m_connectFlags & (v6 ? AllowIPv6 : AllowIPv4)) return true;
    LOG_DBG("%s[%p] skip %s endpoint %s", m_name, static_cast<void*>(this), v6 ? "IPv6" : "IPv4",
            toText(ep).c_str());
    advance();
  }
  return false;
}

void ClientConnection::tryConnect() {
  const boost::asio::ip::tcp::endpoint ep = (*m_results)[m_resultIndex];
  const bool v6 = ep.address().is_v6();
  LOG_DBG("%s[%p]::tryConnect() to %s", m_name, static_cast<void*>(this), toText(ep).c_str());
  if (!(m_connectFlags & TryAllAddresses)) m_connectFlags &= ~(v6 ? AllowIPv6 : AllowIPv4);
  setupConnectTimeout();
  startConnect(ep);
  advance();
}

void ClientConnection::startConnect(const boost::asio::ip::tcp::endpoint& ep) {
  auto self = std::static_pointer_cast<ClientConnection>(shared_from_this());
  boost::system::error_code ec;
  if (!m_socket.is_open()) m_socket.open(ep.protocol(), ec);
  if (!ec) m_socket.native_non_blocking(true, ec);
  if (!ec) {
    if (::connect(m_socket.native_handle(), ep.data(), static_cast<socklen_t>(ep.size())) != 0) {
      if (errno == EINPROGRESS || errno == EINTR) {
        // A connecting socket turns writable only once the connect has
        // ended, either way: its error is then the outcome. (The library's
        // own connect would first ask the system again whether it has.)
        m_socket.async_wait(boost::asio::ip::tcp::socket::wait_write,
                            [self](const boost::system::error_code& waited) {
                              boost::system::error_code outcome = waited;
                              if (!outcome) {
                                int error = 0;
                                socklen_t length = sizeof error;
                                if (::getsockopt(self->m_socket.native_handle(), SOL_SOCKET, SO_ERROR, &error,
                                                 &length) != 0)
                                  error = errno;
                                if (error) outcome = boost::system::error_code(error, boost::system::system_category());
                              }
                              self->onSocketConnect(outcome);
                            });
        return;
      }
      ec = boost::system::error_code(errno, boost::system::system_category());
    }
  }
  // Connected or refused at once: reported from the loop all the same.
  boost::asio::post(m_socket.get_executor(), [self, ec] { self->onSocketConnect(ec); });
}

void ClientConnection::onSocketConnect(const boost::system::error_code& result) {
  // A time-out or a close has already settled this attempt (and, with no
  // address left, reported it): its late completion must not report again.
  if (getState() != StateConnecting) {
    LOG_DBG("%s[%p]::onSocketConnect() ignored for state %u", m_name, static_cast<void*>(this),
            getState());
    return;
  }
  boost::system::error_code ec = result;
  // The time-out closed the socket after the connect had already completed.
  if (!ec && !m_socket.is_open()) ec = boost::asio::error::operation_aborted;
  if (ec) {
    LOG_WRN("%s[%p] - connection failed width error %i: %s. Try connect to next address ...",
            m_name, static_cast<void*>(this), ec.value(), ec.message().c_str());
    if (nextEndpoint()) {
      boost::system::error_code ignored;
      m_socket.close(ignored);
      tryConnect();
      return;
    }
    cancelConnectTimer();
    onIOError(OpConnect, Error(ec));
    return;
  }
  std::string text;
  try {
    // The local port is asked of the system only when the line is written.
    const auto localPort = [this] {
      boost::system::error_code portEc;
      const auto local = m_socket.local_endpoint(portEc);
      return portEc ? 0u : static_cast<unsigned>(local.port());
    };
    LOG_DBG("%s[%p] connected from local port %u", m_name, static_cast<void*>(this), localPort());
    cancelConnectTimer();
    if (m_connectFlags & NoDelayOnConnect) Connection::setNoDelay(true);
    onSocketConnected();
    return;
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "UNKNOWN";
  }
  onIOError(OpConnect, Error(text, -1));
}

void ClientConnection::onConnectTimeout(const boost::system::error_code& ec, uint64_t generation) {
  if (ec == boost::asio::error::operation_aborted || generation != m_connectTimerGeneration) return;
  if (getState() != StateConnecting) return;
  LOG_WRN("%s[%p] - connection timed out. Cancel connection request and look for next endpoint",
          m_name, static_cast<void*>(this));
  m_resolver.cancel();
  boost::system::error_code ignored;
  m_socket.close(ignored);
  if (!nextEndpoint()) onIOError(OpConnect, Error("Connection timed out", -1));
}

const char* ClientConnection::opName(uint32_t op) {
  if (op == OpResolve) return "RESOLVE";
  if (op == OpConnect) return "CONNECT";
  return Connection::opName(op);
}

void ClientConnection::setNoDelay(bool on) {
  if (on)
    m_connectFlags |= NoDelayOnConnect;
  else
    m_connectFlags &= ~NoDelayOnConnect;
  if (isConnected()) Connection::setNoDelay(on);
}

void ClientConnection::close() {
  Connection::close();
  m_resolver.cancel();
  cancelConnectTimer();
}

}  // namespace ASIO
