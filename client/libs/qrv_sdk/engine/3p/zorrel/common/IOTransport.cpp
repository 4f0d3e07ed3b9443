#include "common/IOTransport.h"

#include "common/Exception.h"
#include "common/IOError.h"
#include "common/Logger.h"

namespace ASIO {

IOTransport::IOTransport(EventLoop& loop, const char* name, Protocols::IProtocol* protocol)
    : IOStream(name, protocol), m_loop(loop), m_self(this) {}

IOTransport::~IOTransport() = default;

IOStream* IOTransport::getBaseStream() {
  return m_lowerStream ? m_lowerStream->getBaseStream() : this;
}

std::string IOTransport::getLocalAddress() {
  return m_lowerStream ? m_lowerStream->getLocalAddress() : "LOST_IO_TRANSPORT";
}

std::string IOTransport::getRemoteAddress() {
  return m_lowerStream ? m_lowerStream->getRemoteAddress() : "LOST_IO_TRANSPORT";
}

void IOTransport::setIOTimeOut(uint32_t seconds, uint32_t checks) {
  if (m_lowerStream) return m_lowerStream->setIOTimeOut(seconds, checks);
  LOG_PNC("%s::setIOTimeOut(%u, %u) - stream not defined for this transport", m_name, seconds,
          checks);
}

uint32_t IOTransport::getIOTimeOutSec() {
  if (m_lowerStream) return m_lowerStream->getIOTimeOutSec();
  LOG_PNC("%s::getIOTimeOutSec() - stream not defined for this transport", m_name);
  return 0;
}

void IOTransport::setNoDelay(bool on) {
  if (m_lowerStream) return m_lowerStream->setNoDelay(on);
  LOG_PNC("%s::setNoDelay() - stream not defined for this transport", m_name);
}

void IOTransport::setSysSNDBuf(int32_t bytes) {
  if (m_lowerStream) return m_lowerStream->setSysSNDBuf(bytes);
  LOG_PNC("%s::setSysSNDBuf(%i) - stream not defined for this transport", m_name, bytes);
}

int32_t IOTransport::getSysSNDBuf() {
  if (m_lowerStream) return m_lowerStream->getSysSNDBuf();
  LOG_PNC("%s::getSysSNDBuf() - stream not defined for this transport", m_name);
  return 0;
}

void IOTransport::setSysRCVBuf(int32_t bytes) {
  if (m_lowerStream) return m_lowerStream->setSysRCVBuf(bytes);
  LOG_PNC("%s::setSysRCVBuf(%i) - stream not defined for this transport", m_name, bytes);
}

int32_t IOTransport::getSysRCVBuf() {
  if (m_lowerStream) return m_lowerStream->getSysRCVBuf();
  LOG_PNC("%s::getSysRCVBuf() - stream not defined for this transport", m_name);
  return 0;
}

bool IOTransport::isSendQueueEmpty() {
  return m_lowerStream ? m_lowerStream->isSendQueueEmpty() : false;
}

uint32_t IOTransport::getSendQueueCount() {
  return m_lowerStream ? m_lowerStream->getSendQueueCount() : 0;
}

uint32_t IOTransport::getSendQueueSize() {
  return m_lowerStream ? m_lowerStream->getSendQueueSize() : 0;
}

void IOTransport::returnData(const uint8_t* data, uint32_t size) {
  LOG_PNC("IOTransport::returnData(%p, %u) - not supported", static_cast<const void*>(data), size);
  Exception::raisef("IOTransport::returnData(%p, %u) - not supported",
                    static_cast<const void*>(data), size);
}

void IOTransport::onProtocolError(uint32_t op, const Error& error) {
  if (m_lowerStream) return m_lowerStream->onProtocolError(op, error);
  IOStream::onProtocolError(op, error);
}

void IOTransport::onIOError(uint32_t op, const Error& error) {
  if (m_lowerStream) return m_lowerStream->onIOError(op, error);
  IOStream::onIOError(op, error);
}

void IOTransport::close() {
  if (m_lowerStream) {
    // The lower stream's onDisconnected empties m_lowerStream under us.
    std::shared_ptr<IOStream> lower = m_lowerStream;
    lower->close();
    return;
  }
  IOStream::close();
}

const char* IOTransport::opName(uint32_t op) { return IOStream::opName(op); }

bool IOTransport::onIdleTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) {
  if (!isConnected()) return false;
  return IOStream::onIdleTick(readTicksLeft, writeTicksLeft);
}

ASIO::IOStream* IOTransport::getTopStream(ASIO::IOStream* /*stream*/) {
  return IOStream::getTopStream();
}

void IOTransport::onConnected(ASIO::IOStream* lower) {
  IProtocol::onConnected(lower);
  m_lowerStream = lower->shared_from_this();
}

void IOTransport::onAllDataSent(ASIO::IOStream* /*lower*/) {
  if (isConnected()) IOStream::onAllBuffersWriten();
}

void IOTransport::onError(ASIO::IOStream* lower, uint32_t op, const Error& error) {
  if (m_protocol) {
    m_protocol->onError(this, op, error);
    return;
  }
  IProtocol::onError(lower, op, error);
}

void IOTransport::onDisconnected(ASIO::IOStream* lower) {
  // Keeps the stream below alive through this call.
  std::shared_ptr<IOStream> keep = m_lowerStream ? m_lowerStream : lower->weak_from_this().lock();
  // Keeps this transport alive too: the protocol above may drop its last
  // outside reference while it hears onDisconnected.
  std::shared_ptr<IOStream> self = weak_from_this().lock();
  m_stream = nullptr;
  IOStream::close();
  m_lowerStream.reset();
}

void IOTransport::release(ASIO::IOStream* /*lower*/) {
  m_lowerStream.reset();
  m_stream = nullptr;
  // May destroy this transport: nothing may touch it afterwards.
  std::shared_ptr<IOTransport> self = std::move(m_self);
}

}  // namespace ASIO
