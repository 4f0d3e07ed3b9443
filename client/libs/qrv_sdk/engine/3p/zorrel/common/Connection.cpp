#include "common/Connection.h"

#include <exception>
#include <memory>

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <boost/system/system_error.hpp>

#include "common/Buffer.h"
#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/Format.h"
#include "common/IOError.h"
#include "common/Logger.h"

namespace ASIO {

namespace {
std::string endpointText(const boost::asio::ip::tcp::endpoint& ep) {
  std::string text;
  if (ep.address().is_v6())
    Utils::format(text, "[%s]:%u", ep.address().to_string().c_str(), ep.port());
  else
    Utils::format(text, "%s:%u", ep.address().to_string().c_str(), ep.port());
  return text;
}

template <class Option>
int32_t readIntOption(boost::asio::ip::tcp::socket& socket) {
  Option option;
  boost::system::error_code ec;
  socket.get_option(option, ec);
  if (ec) throw boost::system::system_error(ec, "get_option");
  return option.value();
}
}  // namespace

Connection::Connection(EventLoop& loop, Protocols::IProtocol* protocol, const char* name)
    : BaseIOStream(loop, name, protocol), m_socket(loop.m_ioService) {
  s_live.fetch_add(1, std::memory_order_relaxed);
}

Connection::~Connection() {
  boost::system::error_code ec;
  if (m_socket.is_open()) m_socket.close(ec);
  s_live.fetch_sub(1, std::memory_order_relaxed);
}

void Connection::sendBuffer(Utils::IBuffer* buffer) {
  const uint32_t state = getState();
  if (state == StateCreated || state == StateConnecting) {
    m_queue.push(buffer);
    return;
  }
  if (state != StateConnected) {
    LOG_WRN("%s[%p]::sendBuffer() ignore data for connection state %u", m_name,
            static_cast<void*>(this), state);
    buffer->release();
    return;
  }
  const uint32_t limit = getSendQueueLimit();
  if (limit != 0 && m_queue.bytes() >= limit) {
    LOG_FLT("%s[%p] send queue overflow (have %u limit %u)", m_name, static_cast<void*>(this),
            m_queue.bytes(), limit);
    buffer->release();
    postClose(true);
    return;
  }
  if (m_queue.push(buffer)) startWrite();
}

void Connection::startWrite() {
  if (m_queue.empty()) return;
  const uint32_t flags = m_queue.pumpQueue();
  if (flags & Utils::IBuffer::NoDelay) setNoDelay(true);
  auto self = std::static_pointer_cast<Connection>(shared_from_this());
  boost::asio::async_write(m_socket, m_queue.sendingView(),
                           [self](const boost::system::error_code& ec, std::size_t bytes) {
                             self->iosWriteComplete(ec, bytes);
                           });
}

void Connection::iosWriteComplete(const boost::system::error_code& ec, std::size_t /*bytes*/) {
  m_writeIdleTicks = 0;
  if (!isConnected()) return;
  if (ec) {
    onIOError(OpWrite, Error(ec));
    return;
  }
  std::string text;
  try {
    const uint32_t flags = m_queue.iosWriteComplete();
    if (flags & Utils::IBuffer::NoDelay) setNoDelay(false);
    if (flags & Utils::IBuffer::CloseAfterWrite)
      close();
    else if (!m_queue.empty())
      startWrite();
    else
      onAllBuffersWriten();
    return;
  } catch (const Exception& e) {
    LOG_FLT("%s in %s::iosWriteComplete - %s", e.name(), m_name, e.what());
    text = e.what();
  } catch (const boost::exception& e) {
    text = boost::diagnostic_information(e);
    LOG_FLT("BOOST::EXCEPTION in %s::iosWriteComplete - %s", m_name, text.c_str());
  } catch (const std::exception& e) {
    LOG_FLT("STD::EXCEPTION in %s::iosWriteComplete - %s", m_name, e.what());
    text = e.what();
  } catch (...) {
    LOG_FLT("STD::EXCEPTION in %s::iosWriteComplete - UNKNOWN", m_name);
    text = "UNKNOWN";
  }
  onIOError(OpWrite, Error(text, -1));
}

void Connection::requestData(uint8_t* buffer, uint32_t size) {
  auto self = std::static_pointer_cast<Connection>(shared_from_this());
  const uint32_t r = takeReturnedData(buffer, size);
  if (r > 0) {
    QRV_LOG(Log::IO2, "%s[%p]::requestData re-read %u returned bytes ...", m_name,
            static_cast<void*>(this), r);
    if (r == size || getReadMode() == ReadPartial) {
      boost::asio::post(m_loop.m_ioService,
                        [self, buffer, r] { self->onRead(buffer, boost::system::error_code(), r); });
      return;
    }
    LOG_PNC("Connection::requestData() - untested CASE");
  }
  uint8_t* rest = buffer + r;
  const uint32_t restSize = size - r;
  if (getReadMode() != ReadPartial) {
    // The protocol gets its whole buffer back: the returned bytes in front of
    // the ones read now.
    boost::asio::async_read(m_socket, boost::asio::buffer(rest, restSize),
                            [self, buffer, r](const boost::system::error_code& ec, std::size_t n) {
                              self->onRead(buffer, ec, n + r);
                            });
    return;
  }
  if (size == 0) {
    m_socket.async_wait(boost::asio::ip::tcp::socket::wait_read,
                        [self, buffer](const boost::system::error_code& ec) {
                          self->onRead(buffer, ec, 0);
                        });
    return;
  }
  m_socket.async_read_some(boost::asio::buffer(buffer, size),
                           [self, buffer](const boost::system::error_code& ec, std::size_t n) {
                             self->onRead(buffer, ec, n);
                           });
}

void Connection::onRead(uint8_t* data, const boost::system::error_code& ec, std::size_t bytes) {
  m_readIdleTicks = 0;
  if (getState() != StateConnected) return;
  if (ec) {
    onIOError(OpRead, Error(ec));
    return;
  }
  std::string text;
  try {
    uint32_t size = static_cast<uint32_t>(bytes);
    if (onData(data, size) && m_socket.is_open()) requestData(data, size);
    return;
  } catch (const Exception& e) {
    LOG_FLT("%s in %s::onDataReceived - %s", e.name(), m_name, e.what());
    text = e.what();
  } catch (const boost::exception& e) {
    text = boost::diagnostic_information(e);
    LOG_FLT("STD::EXCEPTION in %s::onDataReceived - %s", m_name, text.c_str());
  } catch (const std::exception& e) {
    LOG_FLT("STD::EXCEPTION in %s::onDataReceived - %s", m_name, e.what());
    text = e.what();
  } catch (...) {
    LOG_FLT("STD::EXCEPTION in %s::onDataReceived - UNKNOWN", m_name);
    text = "UNKNOWN";
  }
  onIOError(OpRead, Error(text, -1));
}

void Connection::onSocketConnected() {
  resetIdleCounters();
  cancelIOTimer();
  restartIOTimer(true);
  if (!m_queue.empty()) {
    QRV_LOG(Log::IO1, "%s[%p] connected start sending pending data now ...", m_name,
            static_cast<void*>(this));
    startWrite();
  }
  onConnected();
}

void Connection::close() {
  if (m_socket.is_open()) {
    boost::system::error_code ec;
    m_socket.cancel(ec);
    if (!ec) m_socket.close(ec);
    if (ec) {
      LOG_PNC("%s[%p]::close - %s", m_name, static_cast<void*>(this), ec.message().c_str());
      boost::system::error_code ignored;
      m_socket.close(ignored);
    }
  }
  BaseIOStream::close();
}

void Connection::setNoDelay(bool on) {
  boost::system::error_code ec;
  m_socket.set_option(boost::asio::ip::tcp::no_delay(on), ec);
  if (ec) LOG_FLT("%s::setNoDetaly() - set option fail: %s", m_name, ec.message().c_str());
}

void Connection::setSysSNDBuf(int32_t bytes) {
  m_socket.set_option(boost::asio::socket_base::send_buffer_size(bytes));
}

int32_t Connection::getSysSNDBuf() {
  return readIntOption<boost::asio::socket_base::send_buffer_size>(m_socket);
}

void Connection::setSysRCVBuf(int32_t bytes) {
  m_socket.set_option(boost::asio::socket_base::receive_buffer_size(bytes));
}

int32_t Connection::getSysRCVBuf() {
  return readIntOption<boost::asio::socket_base::receive_buffer_size>(m_socket);
}

std::string Connection::getLocalAddress() { return endpointText(m_socket.local_endpoint()); }

std::string Connection::getRemoteAddress() { return endpointText(m_socket.remote_endpoint()); }

bool Connection::isIPv6() { return !m_socket.local_endpoint().address().is_v4(); }

uint32_t Connection::getAddressV4() {
  return m_socket.local_endpoint().address().to_v4().to_uint();
}

uint16_t Connection::getLocalPort() { return m_socket.local_endpoint().port(); }

uint16_t Connection::getRemotePort() { return m_socket.remote_endpoint().port(); }

uint32_t Connection::getRemoteAddressV4() {
  return m_socket.remote_endpoint().address().to_v4().to_uint();
}

boost::asio::ip::address_v6::bytes_type Connection::getRemoteAddressV6() {
  return m_socket.remote_endpoint().address().to_v6().to_bytes();
}

boost::asio::ip::address_v6::bytes_type Connection::getAddressV6() {
  return m_socket.local_endpoint().address().to_v6().to_bytes();
}

}  // namespace ASIO
