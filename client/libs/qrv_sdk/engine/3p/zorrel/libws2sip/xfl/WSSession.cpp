/*
 * Turns session texts into complete WebSocket text frames, masked or not according to the role.
 * Numbered frames are returned to the caller, while acks go straight to the attached stream and
 * carry the last input id at that moment.
 */
#include "libws2sip/xfl/WSSession.h"

#include <cstdio>

#include "common/IOStream.h"
#include "common/Logger.h"
#include "libws2sip/protocols/WebSocket.h"
#include "libws2sip/xfl/OutFrame.h"

namespace XFL {

OutFrame* WSSession::makeOutFrame(const char* data, uint32_t length, uint32_t id) {
  // Starts with one reference, which passes to the caller.
  auto* frame = new OutFrame(id);
  Protocols::WEBSocket::encodeFrame(*frame, true, Protocols::WEBSocket::OpText, m_clientRole,
                                    data, length);
  return frame;
}

// Callers check m_connection first. The text needs at most 26 characters (12 + 10 digits + 4), so
// 48 bytes hold it and n is its true length.
void WSSession::sendAckFrame() {
  char text[48];
  const int n = std::snprintf(text, sizeof text, "<ack lrfId=\"%u\" />", m_lastInId);
  Utils::Buffer* out = m_connection->allocBuffer(0, 0);
  Protocols::WEBSocket::encodeFrame(*out, true, Protocols::WEBSocket::OpText, m_clientRole, text,
                                    static_cast<uint32_t>(n));
  m_connection->sendBuffer(out);
  if (m_clientRole)
    QRV_LOG(Log::IO2, "XFL::WSSession[%p] sent data to [%p]: %s", static_cast<void*>(this),
            static_cast<void*>(m_connection), text);
}

void WSSession::sendAck() {
  if (m_connection) sendAckFrame();
}

void WSSession::onAck(uint32_t id) {
  BaseSession::onAck(id);
  // Only the answering role replies; if both did, one ack would set off an endless exchange.
  if (m_clientRole || !m_connection) return;
  sendAckFrame();
  QRV_LOG(Log::IO2, "XFL::WSSession[%p] do ACK %u <-> %u with connection %p",
          static_cast<void*>(this), id, m_lastInId, static_cast<void*>(m_connection));
}

}  // namespace XFL
