/*
 * Ties a session to the life of one WebSocket connection. The finished handshake attaches the
 * stream to the session, text frames feed the session's parser, and a disconnect detaches the
 * stream and forgets the session, so setSession is needed again before further frames can be
 * handled. A CLOSE frame detaches nothing here; that is left to onDisconnected.
 */
#include "libws2sip/xfl/WSProtocol.h"

#include "common/IOStream.h"
#include "common/Logger.h"
#include "libws2sip/xfl/BaseFrameParser.h"
#include "libws2sip/xfl/BaseSession.h"
#include "libws2sip/xfl/LogMask.h"

namespace XFL {

void WSProtocol::onHandShakeCompleted() {
  if (m_session) m_session->attachConnection(m_stream);
}

void WSProtocol::onFrame(uint32_t opcode, const uint8_t* data, uint32_t length) {
  const char* text = reinterpret_cast<const char*>(data);
  if (!m_session) {
    LOG_FLT("XFL::WSSession[%p] received frame data, but session not assigned. Type %u (%u "
            "bytes) from [%p]:%s",
            static_cast<void*>(m_session), opcode, length, static_cast<void*>(m_stream),
            maskFrameText(text, length).c_str());
    return;
  }
  // In the answering role, acks and texts of up to four bytes are not logged; the length test also
  // keeps the four-byte comparison inside the data.
  const bool quiet = !(m_flags & ClientRole) &&
                     (length <= 4 || (length >= 4 && std::string_view(text, 4) == "<ack"));
  if (!quiet)
    QRV_LOG(Log::IO1, "XFL::WSSession[%p] on receive frame data %u (%u bytes) from [%p]:%s",
            static_cast<void*>(m_session), opcode, length, static_cast<void*>(m_stream),
            maskFrameText(text, length).c_str());
  if (opcode == OpText) {
    m_session->parser()->parse(text, length);
  } else if (opcode == OpClose) {
    // The code is big-endian: the bytes 0x03 0xE9 give 3 * 256 + 233 = 1001. A CLOSE without a
    // code counts as 0.
    const uint32_t code = length >= 2 ? (uint32_t(data[0]) << 8) | data[1] : 0;
    if (code == 1001) {
      LOG_DBG("XFL::WSSession[%p] user leave or reload the page (con: %p)",
              static_cast<void*>(m_session), static_cast<void*>(m_stream));
      onPeerLeft();
    } else {
      LOG_DBG("XFL::WSSession[%p] receive CLOSE frame with code %u (con: %p)",
              static_cast<void*>(m_session), code, static_cast<void*>(m_stream));
    }
  } else {
    LOG_WRN("XFL::WSSession[%p] ignore frame type %u", static_cast<void*>(m_session), opcode);
  }
}

void WSProtocol::onDisconnected(ASIO::IOStream* stream) {
  WEBSocket::onDisconnected(stream);
  if (BaseSession* session = m_session) {
    // Cleared before the call, so anything detachConnection sets off finds no session here and
    // cannot detach it twice.
    m_session = nullptr;
    session->detachConnection(stream);
  }
}

}  // namespace XFL
