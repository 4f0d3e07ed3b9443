/*
 * Builds the text of one frame in m_buffer and hands it to the session. Commands gather behind a
 * 64-character blank zone; flush takes the next id, writes the header against the end of that
 * zone, closes the frame and queues or sends it. The buffer then returns to the blank zone alone,
 * which is what hasContent treats as empty.
 */
#include "libws2sip/xfl/BaseFrameWriter.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/Logger.h"
#include "common/XMLException.h"
#include "libws2sip/xfl/BaseSession.h"
#include "libws2sip/xfl/LogMask.h"
#include "libws2sip/xfl/OutFrame.h"

namespace XFL {

BaseFrameWriter::BaseFrameWriter(BaseSession& session) : m_session(session) {
  m_buffer.reserve(2048);
  m_buffer.assign(kHeaderZone, ' ');
}

void BaseFrameWriter::addAttr(const char* name, const std::string& text) {
  m_buffer += ' ';
  m_buffer += name;
  m_buffer += "=\"";
  XML::escape(m_buffer, text);
  m_buffer += '"';
}

namespace {
template <class... A>
void appendNumber(std::string& out, const char* name, const char* format, A... value) {
  // The longest value, 18446744073709551615, has 20 digits, so 24 leaves room for the terminator.
  char digits[24];
  const int n = std::snprintf(digits, sizeof digits, format, value...);
  out += ' ';
  out += name;
  out += "=\"";
  out.append(digits, static_cast<size_t>(n));
  out += '"';
}
}  // namespace

void BaseFrameWriter::addIntAttr(const char* name, int32_t value) {
  appendNumber(m_buffer, name, "%" PRId32, value);
}
void BaseFrameWriter::addUIntAttr(const char* name, uint32_t value) {
  appendNumber(m_buffer, name, "%" PRIu32, value);
}
void BaseFrameWriter::addUInt64Attr(const char* name, uint64_t value) {
  appendNumber(m_buffer, name, "%" PRIu64, value);
}

// Tested before a command is appended, so a long command is never split and a frame may exceed the
// limit. A size of 24576 stays; 24577 is flushed.
void BaseFrameWriter::flushIfFull() {
  if (m_buffer.size() > kFlushLimit) flush();
}

void BaseFrameWriter::flush() {
  // Must come before writeFrame, which accepts only the id handed out last.
  const uint32_t id = m_session.nextOutId();
  char header[kHeaderZone + 1];
  int n = std::snprintf(header, sizeof header, "<frame id=\"%u\" ack=\"%u\">", id,
                        m_session.lastInId());
  if (n < 0 || n > static_cast<int>(kHeaderZone)) n = kHeaderZone;
  // For id 12 and ack 7 the header has 23 characters, so the frame starts at 41 and the blanks
  // before it are not sent. Two ten-digit numbers make 40, still within the zone.
  const size_t start = kHeaderZone - static_cast<size_t>(n);
  std::memcpy(m_buffer.data() + start, header, static_cast<size_t>(n));
  m_buffer += "</frame>";
  // Taken after the end tag is appended, since that may move the buffer.
  const char* text = m_buffer.data() + start;
  const uint32_t length = static_cast<uint32_t>(m_buffer.size() - start);
  OutFrame* frame = m_session.makeOutFrame(text, length, id);
  // The buffer is reset first: writeFrame may throw.
  const bool sent = [&] {
    try {
      return m_session.writeFrame(frame);
    } catch (...) {
      m_buffer.assign(kHeaderZone, ' ');
      throw;
    }
  }();
  if (sent)
    QRV_LOG(Log::IO1, "XFL::BaseSession[%p] sent data to [%p]: %s", static_cast<void*>(&m_session),
            static_cast<void*>(m_session.connection()), maskFrameText(text, length).c_str());
  else
    QRV_LOG(Log::IO1, "XFL::BaseSession[%p] append data to output queue: %s",
            static_cast<void*>(&m_session), maskFrameText(text, length).c_str());
  // On the normal path the reset comes last, because text points into this buffer and the log
  // calls read it.
  m_buffer.assign(kHeaderZone, ' ');
}

}  // namespace XFL
