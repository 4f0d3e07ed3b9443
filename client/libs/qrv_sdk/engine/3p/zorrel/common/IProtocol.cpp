#include "common/IProtocol.h"

#include <cstdarg>
#include <string>

#include "common/Format.h"
#include "common/IOError.h"
#include "common/IOStream.h"

namespace Protocols {

const char* IProtocol::opName(uint32_t /*op*/) { return nullptr; }

ASIO::IOStream* IProtocol::getTopStream(ASIO::IOStream* stream) { return stream; }

bool IProtocol::onIdleTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) {
  return onIOTick(readTicksLeft, writeTicksLeft);
}

bool IProtocol::onIOTick(uint32_t /*readTicksLeft*/, uint32_t /*writeTicksLeft*/) { return false; }

void IProtocol::onConnected(ASIO::IOStream* stream) { m_stream = stream; }

void IProtocol::onAllDataSent(ASIO::IOStream* stream) { onAllBuffersWriten(stream); }

void IProtocol::onAllBuffersWriten(ASIO::IOStream* /*stream*/) {}

void IProtocol::protocolError(uint32_t op, const ASIO::Error& error) {
  if (m_stream) m_stream->onProtocolError(op, error);
}

void IProtocol::onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) {
  if (m_errorHandler && m_errorHandler->onError(stream, op, error)) return;
  std::string first;
  Utils::format(first, "%s[%p]", stream->getName(), static_cast<void*>(stream));
  error.print(first.c_str(), stream->opName(op));
}

void IProtocol::onDisconnected(ASIO::IOStream* /*stream*/) {}

void IProtocol::onStreamDetached(ASIO::IOStream* /*stream*/) { m_stream = nullptr; }

void IProtocol::release(ASIO::IOStream* /*stream*/) { delete this; }

void IProtocol::closeConnection(ASIO::IOStream* stream) { stream->postClose(true); }

void IProtocol::protocolErrorf(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  Utils::vformat(text, format, args);
  va_end(args);
  protocolError(1, ASIO::Error(std::move(text)));
}

}  // namespace Protocols
