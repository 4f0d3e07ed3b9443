/*
 * Drives the gateway's opening exchange and sorts incoming frames for the channel. Connecting
 * sends the WebSocket handshake, its completion sends the destination, and the "READY" reply makes
 * the channel usable. Each callback checks the channel pointer, because the stream can keep
 * calling after detach().
 */
#include "voip/mte/p2b/RTPGWProtocol.h"

#include <cstdio>
#include <cstring>

#include "common/IOStream.h"
#include "common/Logger.h"
#include "voip/mte/p2b/BridgeRTPTransport.h"
#include "voip/mte/p2b/GWRTPChannel.h"

#define LOG_MA1(...) QRV_LOG(::Log::MA1, __VA_ARGS__)

namespace gn::MTE::P2B {

RTPGWProtocol::RTPGWProtocol(GWRTPChannel* channel, std::string resource, std::string host)
    : Protocols::WEBSocket(kInitialBuffer, kMaxBuffer),
      m_resource(std::move(resource)),
      m_host(std::move(host)),
      m_channel(channel) {
  LOG_MA1("MTE::RTPGWProtocol[%p]::RTPGWProtocol(%p)", static_cast<void*>(this), static_cast<void*>(channel));
}

RTPGWProtocol::~RTPGWProtocol() { LOG_MA1("MTE::RTPGWProtocol[%p]::~RTPGWProtocol()", static_cast<void*>(this)); }

void RTPGWProtocol::detach() {
  // Cleared before close(), so a disconnect that follows is not reported to the channel as a loss
  // and starts no retry.
  m_channel = nullptr;
  close();
}

void RTPGWProtocol::onConnected(ASIO::IOStream* stream) {
  const GWRTPChannel::Timing& t = GWRTPChannel::timing();
  stream->setIOTimeOut(t.ioTimeoutSec, t.ioChecks);
  Protocols::WEBSocket::onConnected(stream);
  // Media packets are small and frequent; without this TCP could hold them back to merge them.
  stream->setNoDelay(true);
  if (m_channel)
    sendHandshakeRequest(m_resource, m_host);
  else
    LOG_WRN("MTE:: RTPGWProtocol connected but channel is NULL");
}

void RTPGWProtocol::onHandShakeCompleted() {
  BridgeRTPTransport* transport = m_channel ? m_channel->transport() : nullptr;
  if (!transport) {
    LOG_WRN("MTE:: RTPGWProtocol ready but channel is NULL");
    return;
  }
  char text[128];
  const int n = std::snprintf(text, sizeof text, "SETDST %s:%u", transport->destinationAddress().c_str(),
                              transport->destinationPort());
  // Sent only if the whole text fitted, so a cut-off address or port never reaches the gateway.
  if (n > 0 && static_cast<size_t>(n) < sizeof text) sendFrame(true, OpText, text, static_cast<uint32_t>(n));
}

void RTPGWProtocol::onFrame(uint32_t opcode, const uint8_t* data, uint32_t length) {
  if (!m_channel) {
    LOG_DBG("MTE::RTPGWProtocol[%p] ignore WS frame %u", static_cast<void*>(this), opcode);
    return;
  }
  switch (opcode) {
    case OpText: {
      LOG_DBG("MTE::RTPGWProtocol[%p] command [%.*s]", static_cast<void*>(this), static_cast<int>(length),
              reinterpret_cast<const char*>(data));
      // The payload carries its own length and need not end in a zero, so the length is checked
      // before the bytes. The match is exact: "READY" with a trailing newline is ignored.
      if (length == 5 && std::memcmp(data, "READY", 5) == 0) m_channel->onReady(this);
      break;
    }
    case kOpRTP:
      // The last argument tells the channel which path the packet came by: false for RTP, true for
      // RTCP.
      m_channel->onPacket(data, length, false);
      break;
    case kOpRTCP:
      m_channel->onPacket(data, length, true);
      break;
    case OpClose:
    case OpPing:
    case OpPong:
      // Answered by the WebSocket itself.
      break;
    default:
      LOG_PNC("MTE::RTPGWProtocol[%p] unknown frame data type=%u", static_cast<void*>(this), opcode);
      break;
  }
}

void RTPGWProtocol::onDisconnected(ASIO::IOStream* stream) {
  Protocols::WEBSocket::onDisconnected(stream);
  // Comes last because the channel answers by detaching this protocol and letting go of the
  // connection.
  if (m_channel) m_channel->onConnectionLost(this);
}

}  // namespace gn::MTE::P2B
