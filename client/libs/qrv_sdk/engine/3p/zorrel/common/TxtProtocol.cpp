/*
 * Cuts received bytes into lines inside one receive area and passes them to applyLine; also sends
 * plain and formatted text. onConnected offers the stream the whole area, and onDataReceived scans
 * the new bytes, then hands back through data and size where the next read goes. The pending
 * start, fill position and last line end carry an unfinished line or a split pair from one read to
 * the next.
 */
#include "common/TxtProtocol.h"

#include <cstdarg>
#include <cstring>

#include "common/Format.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "common/StrBuffer.h"

namespace ASIO {

void sendText(IOStream& stream, const std::string& text) {
  stream.sendBuffer(new Utils::StrBuffer(text));
}

void sendTextf(IOStream& stream, const char* format, ...) {
  auto* buffer = new Utils::StrBuffer;
  va_list args;
  va_start(args, format);
  Utils::vformat(buffer->text(), format, args);
  va_end(args);
  stream.sendBuffer(buffer);
}

void sendCString(IOStream& stream, const char* text) {
  stream.sendData(text, static_cast<uint32_t>(std::strlen(text)));
}

}  // namespace ASIO

namespace Protocols {

namespace {
bool isEol(uint8_t c) { return c == '\r' || c == '\n'; }
}  // namespace

// A maximum of 0 becomes 1, so a read has room for at least one byte.
TxtProtocol::TxtProtocol(uint32_t maxCommandSize) : m_area(maxCommandSize ? maxCommandSize : 1) {}

void TxtProtocol::onConnected(ASIO::IOStream* stream) {
  IProtocol::onConnected(stream);
  m_pendingStart = 0;
  m_fill = 0;
  m_lastEol = 0;
  stream->setReadMode(ASIO::IOStream::ReadPartial);
  stream->requestData(m_area.mutableData(), m_area.size());
}

bool TxtProtocol::onDataReceived(ASIO::IOStream* stream, uint8_t*& data, uint32_t& size) {
  uint8_t* const area = m_area.mutableData();
  const uint32_t capacity = m_area.size();
  // Scanning starts at the new bytes, since the kept part of an unfinished line is known to hold
  // no line end.
  uint8_t* p = area + m_fill;
  uint8_t* const end = p + size;
  uint8_t* lineStart = area + m_pendingStart;

  // The second half of a pair whose first half ended the previous read.
  if (p < end && m_fill == m_pendingStart && m_lastEol && isEol(*p) && *p != m_lastEol) {
    QRV_LOG(Log::IO1, "%s[%p] colapse splitted EOL", stream->getName(), static_cast<void*>(stream));
    ++p;
    lineStart = p;
  }
  bool endedAtPair = false;
  char lastEol = 0;
  for (; p < end; ++p) {
    if (!isEol(*p)) continue;
    const char eol = static_cast<char>(*p);
    *p = 0;
    // The text lies in the receive area, which later reads overwrite, so an implementation that
    // keeps it must copy it. Empty lines arrive with length 0.
    applyLine(reinterpret_cast<char*>(lineStart), static_cast<uint32_t>(p - lineStart));
    endedAtPair = false;
    lastEol = eol;
    // Only two different characters make a pair: "a\r\nb" has one line end, while "a\n\nb" has an
    // empty line in between.
    if (p + 1 < end && isEol(p[1]) && p[1] != eol) {
      ++p;
      endedAtPair = true;
    }
    lineStart = p + 1;
  }

  if (lineStart == end) {
    // A complete pair is not remembered, otherwise a line end opening the next read would be
    // swallowed.
    m_lastEol = endedAtPair ? 0 : lastEol;
    m_pendingStart = 0;
    m_fill = 0;
    data = area;
    size = capacity;
    return true;
  }
  m_lastEol = 0;
  m_pendingStart = static_cast<uint32_t>(lineStart - area);
  m_fill = static_cast<uint32_t>(end - area);
  // Bytes move only when the area is full. With capacity 16 and a line pending from 10, its 6
  // bytes go to the front and the next read gets 10. A line that starts at 0 and fills the area is
  // too long, so text can have at most capacity - 1 bytes.
  if (m_fill == capacity) {
    if (m_pendingStart == 0) {
      protocolErrorf("TxtProtocol::onDataReceived() - command to large (max size is: %u bytes)",
                     capacity);
      return false;
    }
    std::memmove(area, lineStart, m_fill - m_pendingStart);
    m_fill -= m_pendingStart;
    m_pendingStart = 0;
  }
  data = area + m_fill;
  size = capacity - m_fill;
  return true;
}

void TxtProtocol::sendText(const char* text) {
  if (!m_stream) {
    LOG_PNC("TxtProtocol[%p]::sendText(%s) - no connection fro this protocol",
            static_cast<void*>(this), text);
    return;
  }
  ASIO::sendCString(*m_stream, text);
}

void TxtProtocol::sendString(const std::string& text) {
  if (!m_stream) {
    LOG_PNC("TxtProtocol[%p]::sendText(%s) - no connection fro this protocol",
            static_cast<void*>(this), text.c_str());
    return;
  }
  ASIO::sendText(*m_stream, text);
}

// Formatting comes before the stream check in sendString, so without a stream the log shows the
// finished text.
void TxtProtocol::sendTextf(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  Utils::vformat(text, format, args);
  va_end(args);
  sendString(text);
}

}  // namespace Protocols
