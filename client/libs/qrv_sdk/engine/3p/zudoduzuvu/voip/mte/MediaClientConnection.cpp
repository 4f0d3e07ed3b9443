/*
 * Adds byte counting around the base connection's send and read paths, then passes each call on
 * unchanged.
 */
#include "voip/mte/MediaClientConnection.h"

#include "common/Buffer.h"

namespace gn::MTE {

MediaClientConnection::MediaClientConnection(TCPStats* counters, ASIO::EventLoop& loop,
                                             Protocols::IProtocol* protocol, const char* name)
    : ClientConnection(loop, protocol, name), m_counters(counters) {}

void MediaClientConnection::sendBuffer(Utils::IBuffer* buffer) {
  // Bytes are counted when handed over for sending, not when written, so a buffer whose write
  // later fails is still included.
  if (m_counters && buffer) m_counters->addSent(buffer->size());
  ClientConnection::sendBuffer(buffer);
}

void MediaClientConnection::onRead(uint8_t* data, const boost::system::error_code& ec, std::size_t bytes) {
  // Bytes that arrived with an error were read all the same.
  if (m_counters && bytes != 0) m_counters->addReceived(bytes);
  ClientConnection::onRead(data, ec, bytes);
}

}  // namespace gn::MTE
