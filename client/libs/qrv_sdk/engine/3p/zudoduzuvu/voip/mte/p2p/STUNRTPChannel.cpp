/*
 * Learns this side's public address from the STUN server and offers it as the local candidate.
 * start() binds the socket and sends the first requests, onTimer() repeats them until the channel
 * is established, and onSTUNResponse() turns an accepted answer into the candidate. Requests and
 * answers are read and written as little-endian 32-bit words, and an answer must carry back the
 * id, key and strm of the request. While m_server has port 0, nothing is sent or accepted.
 */
#include "voip/mte/p2p/STUNRTPChannel.h"

#include <exception>

#include "common/Logger.h"
#include "voip/mte/p2p/DirectRTPTransport.h"

namespace gn::MTE::P2P {

namespace udp = boost::asio::ip;

namespace {

// Assembles the word byte by byte, so host byte order and the alignment of the packet do not
// matter.
uint32_t stunWord(const uint8_t* p, size_t at) {
  p += at;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void putStunWord(uint8_t* p, size_t at, uint32_t v) {
  p += at;
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

STUNRTPChannel::STUNRTPChannel(DirectRTPTransport* transport)
    : DirectRTPChannel(transport, STUN, "STUN"), m_server(udp::address_v4(), 0) {}

void STUNRTPChannel::start(int32_t startIndex) {
  DirectRTPChannel::start(startIndex);
  // make_address_v4() throws on text that is not an IPv4 address; the catch keeps that from
  // leaving start(), and updateStatus() still runs.
  try {
    if (!m_transport || m_transport->stunPort() == 0) {
      LOG_WRN("MTE::P2P::STUNRTPChannel[%p] STUN address unknown, skip STUN channel", static_cast<void*>(this));
    } else if (!socket()->isOpen() && bindSocket()) {
      // The host was checked to be dotted IPv4 when the transport was made.
      m_server = udp::udp::endpoint(udp::make_address_v4(m_transport->stunHost()),
                                    static_cast<uint16_t>(m_transport->stunPort()));
      socket()->startReceive();
      sendSTUNRequest();
      sendSTUNRequest();
    }
  } catch (const std::exception& e) {
    LOG_PNC("MTE::P2P::STUNRTPChannel[%p] fail start channel: %s", static_cast<void*>(this), e.what());
  }
  // A restart or peer info that came before both candidates may have made
  // the channel ready meanwhile.
  updateStatus();
}

void STUNRTPChannel::sendSTUNRequest() {
  if (m_server.port() == 0 || !m_transport) return;
  const DirectRTPTransport::PeerInfo& own = m_transport->own();
  // Zero-filled, so the words not written below, such as the one at offset 32, go out as 0.
  uint8_t request[kSTUNSize] = {};
  putStunWord(request, 4, 2);
  putStunWord(request, 8, 1);
  putStunWord(request, 20, own.id);
  putStunWord(request, 24, own.key);
  putStunWord(request, 28, own.strm);
  socket()->sendTo(request, sizeof request, m_server);
}

void STUNRTPChannel::onTimer() {
  DirectRTPChannel::onTimer();
  if (m_status == ESTABLISHED) return;
  if (m_countdown > 0) {
    --m_countdown;
    return;
  }
  sendSTUNRequest();
  // With the peer's endpoint known, the next tick only counts down and the one after it sends, so
  // every second tick sends; otherwise each tick does.
  m_countdown = remoteEndpoint().port() != 0 ? 1 : 0;
}

// The length is not passed in: the caller must hand over at least 36 bytes, because the word at
// offset 32 is read.
void STUNRTPChannel::onSTUNResponse(const uint8_t* packet, const udp::udp::endpoint& from) {
  if (!m_transport) return;
  const DirectRTPTransport::PeerInfo& own = m_transport->own();
  if (m_server.port() == 0 || from != m_server) {
    LOG_FLT("MTE::P2P:: decline STUN response from [%s:%u], not the STUN server", from.address().to_string().c_str(),
            static_cast<unsigned>(from.port()));
    return;
  }
  const uint32_t id = stunWord(packet, 20), key = stunWord(packet, 24), strm = stunWord(packet, 28);
  const uint32_t last = stunWord(packet, 32);
  if (id != own.id || key != own.key || strm != own.strm || last != 0) {
    LOG_FLT("MTE::P2P:: decline STUN response ([%u, %u, %u, %u] vs [%u, %u, %u, %u])", own.id, own.key, own.strm, 0u,
            id, key, strm, last);
    return;
  }
  // The word has the form ICECandidate uses, first octet in the high byte: bytes 05 71 00 CB read
  // as 0xCB007105, which is 203.0.113.5.
  const uint32_t address = stunWord(packet, 12);
  const uint32_t port = stunWord(packet, 16);
  if (m_localCandidate) {
    // Repeated answers with the same address and port end here, so the candidate keeps its id and
    // is not announced anew.
    if (m_localCandidate->address == address && m_localCandidate->port == port) return;
    LOG_DBG("MTE::P2P::STUNRTPChannel[%p] My ICE candidate changed, update it ...", static_cast<void*>(this));
    m_transport->removeLocalCandidate(m_localCandidate.get());
    m_localCandidate.reset();
  } else {
    LOG_DBG("MTE::P2P::STUNRTPChannel[%p] receive STUN response %08X:%u", static_cast<void*>(this), address, port);
  }
  setLocalCandidate(new ICECandidate(ICECandidate::STUN, ICECandidate::STUN_PRIORITY, address, port));
  updateStatus();
}

bool STUNRTPChannel::offerRemoteCandidate(ICECandidate* candidate, ICECandidate* replaced) {
  if (candidate->type != ICECandidate::STUN) return false;
  takeRemoteCandidate(candidate, replaced);
  return true;
}

}  // namespace gn::MTE::P2P
