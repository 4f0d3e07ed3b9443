#include "common/IOStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <string>

#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>

#include "common/Buffer.h"
#include "common/EventLoop.h"
#include "common/Format.h"
#include "common/IOError.h"
#include "common/IProtocol.h"
#include "common/Logger.h"

namespace ASIO {

namespace {
std::atomic<uint64_t> g_serial{0};

// Calls the protocol's onError (or prints the error) and keeps whatever the
// handler throws from escaping: the stream must close in every case.
void reportError(IOStream& stream, Protocols::IProtocol* protocol, uint32_t op,
                 const Error& error, bool plainName, const char* where) {
  try {
    if (protocol) {
      protocol->onError(&stream, op, error);
    } else {
      std::string first;
      if (plainName)
        first = stream.getName();
      else
        Utils::format(first, "%s[%p]", stream.getName(), static_cast<void*>(&stream));
      error.print(first.c_str(), stream.opName(op));
    }
  } catch (const boost::exception& e) {
    LOG_FLT("Boost exception in %s handler: %s", where,
            boost::diagnostic_information(e).c_str());
  } catch (const std::exception& e) {
    LOG_FLT("Exception in %s handler: %s", where, e.what());
  } catch (...) {
    LOG_FLT("Exception in %s handler: UNKNOWN", where);
  }
}
}  // namespace

IOStream::IOStream(const char* name, Protocols::IProtocol* protocol)
    : m_name(name), m_protocol(protocol), m_serial(++g_serial) {
  QRV_LOG(Log::MA1, "%s[%p:%llu]::IOStream()", m_name, static_cast<void*>(this),
          static_cast<unsigned long long>(m_serial));
}

IOStream::~IOStream() {
  QRV_LOG(Log::MA1, "%s[%p:%llu]::~IOStream()", m_name, static_cast<void*>(this),
          static_cast<unsigned long long>(m_serial));
  if (Protocols::IProtocol* protocol = std::exchange(m_protocol, nullptr))
    protocol->release(this);
}

void IOStream::onConnected() {
  if (m_state != StateCreated && m_state != StateConnecting) {
    LOG_FLT("%s[%p] Ignore onConnected in state %u", m_name, static_cast<void*>(this), m_state);
    return;
  }
  m_state = StateConnected;
  if (m_protocol) m_protocol->onConnected(this);
}

bool IOStream::onData(uint8_t*& data, uint32_t& size) {
  if (m_state == StateConnected)
    return m_protocol ? m_protocol->onDataReceived(this, data, size) : false;
  if (m_state == StateFlushing) {
    LOG_WRN("%s[%p] Ignore data on flushing state", m_name, static_cast<void*>(this));
    return false;
  }
  LOG_PNC("%s[%p] Ignore data on state %u", m_name, static_cast<void*>(this), m_state);
  return false;
}

void IOStream::onAllBuffersWriten() {
  if (m_state == StateFlushing) {
    close();
  } else if (m_state == StateConnected) {
    if (m_protocol) m_protocol->onAllDataSent(this);
  } else {
    LOG_PNC("%s[%p]::onAllBuffersWriten connection state is %u", m_name,
            static_cast<void*>(this), m_state);
  }
}

bool IOStream::onIdleTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) {
  return m_protocol ? m_protocol->onIdleTick(readTicksLeft, writeTicksLeft) : false;
}

void IOStream::onClosed() {
  LOG_EVT("%s[%p] closed", m_name, static_cast<void*>(this));
  if (m_protocol) m_protocol->onDisconnected(this);
}

const char* IOStream::opName(uint32_t op) {
  if (op == OpRead) return "READ";
  if (op == OpWrite) return "WRITE";
  if (m_protocol) {
    if (const char* name = m_protocol->opName(op)) return name;
  }
  return "UNKNOWN";
}

IOStream* IOStream::getBaseStream() { return this; }

IOStream* IOStream::getTopStream() {
  return m_protocol ? m_protocol->getTopStream(this) : this;
}

void IOStream::returnData(const uint8_t* data, uint32_t size) {
  if (size == 0) return;
  if (!m_returned) {
    m_returned = std::make_unique<Utils::Buffer>();
    m_returnedOffset = 0;
  }
  m_returned->append(data, size);
}

void IOStream::retireReturned() {
  // A read the previous protocol asked for may still be pending into this
  // memory: it stays with the stream until the stream goes.
  m_retired.push_back(std::move(m_returned));
}

uint32_t IOStream::takeReturnedData(uint8_t* buffer, uint32_t size) {
  if (!m_returned) return 0;
  const uint32_t left = m_returned->size() - m_returnedOffset;
  const uint32_t n = std::min(size, left);
  if (n) std::memcpy(buffer, m_returned->data() + m_returnedOffset, n);
  m_returnedOffset += n;
  if (m_returnedOffset >= m_returned->size()) {
    retireReturned();
    m_returnedOffset = 0;
  }
  return n;
}

void IOStream::swapReturnedData(Utils::Buffer& buffer) {
  if (!m_returned) m_returned = std::make_unique<Utils::Buffer>();
  // Bytes already served again are not the next protocol's.
  m_returned->lshift(m_returnedOffset);
  m_returnedOffset = 0;
  m_returned->swap(buffer);
  if (m_returned->size() == 0) retireReturned();
}

Utils::Buffer* IOStream::allocBuffer(uint32_t size, uint32_t flags) {
  return Utils::Buffer::forSending(size, flags);
}

void IOStream::sendData(const void* data, uint32_t size, uint32_t flags) {
  Utils::Buffer* buffer = allocBuffer(size, flags);
  if (size) std::memcpy(buffer->mutableData(), data, size);
  sendBuffer(buffer);
}

void IOStream::onProtocolError(uint32_t op, const Error& error) {
  reportError(*this, m_protocol, op, error, true, "Protocol error");
  close();
}

void IOStream::onIOError(uint32_t op, const Error& error) {
  reportError(*this, m_protocol, op, error, false, "IO Error");
  close();
}

void IOStream::close() {
  if (m_state == StateClosed) return;
  m_state = StateClosed;
  onClosed();
}

void IOStream::flushAndClose() {
  if (isSendQueueEmpty()) {
    close();
  } else if (m_state == StateConnected) {
    m_state = StateFlushing;
  } else {
    LOG_DBG("%s[%p]::flushAndClose connection state is %u", m_name, static_cast<void*>(this),
            m_state);
  }
}

void IOStream::flushAndPostClose() {
  if (isSendQueueEmpty()) {
    postClose(true);
  } else if (m_state == StateConnected) {
    m_state = StateFlushing;
  } else {
    LOG_DBG("%s[%p]::flushAndPostClose connection state is %u", m_name,
            static_cast<void*>(this), m_state);
  }
}

void IOStream::postClose(bool closing) {
  if (m_state == StateClosed) {
    LOG_DBG("%s[%p]::postClose() ignored, connection state is %u", m_name,
            static_cast<void*>(this), m_state);
    return;
  }
  if (closing) m_state = StateClosing;
  boost::asio::post(getEventLoop().m_ioService, [self = shared_from_this()] { self->close(); });
}

Protocols::IProtocol* IOStream::takeProtocol() { return std::exchange(m_protocol, nullptr); }

}  // namespace ASIO
