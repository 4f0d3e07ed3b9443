/*
 * Runs one gateway connection at a time for a media channel and retries by counting transport
 * ticks. A countdown that reaches zero calls connect(), which builds the protocol, optional TLS
 * and optional proxy tunnel, and records the result as the current attempt. The attempt's protocol
 * reports back through onReady() and onConnectionLost(), and reports from any other protocol are
 * ignored. Media threads see the protocol only after "READY", through an atomic pointer that the
 * loop alone dereferences. Each way an attempt ends goes through disconnect() before a new
 * countdown is set.
 */
#include "voip/mte/p2b/GWRTPChannel.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "common/Buffer.h"
#include "common/ClientConnection.h"
#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/HTTPProxyTransport.h"
#include "common/HTTPURL.h"
#include "common/Logger.h"
#include "common/SSLEngine.h"
#include "common/SSLTransport.h"
#include "common/StrRef.h"
#include "voip/mte/p2b/BridgeRTPTransport.h"
#include "voip/mte/p2b/RTPGWProtocol.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"

#define LOG_MA1(...) QRV_LOG(::Log::MA1, __VA_ARGS__)

namespace gn::MTE::P2B {

namespace {

// Compares without regard to case, so "WSS" counts as secure; every scheme other than https and
// wss gets a plain connection.
bool secureScheme(Utils::StrRef scheme) {
  const std::string s = scheme.str();
  return strcasecmp(s.c_str(), "https") == 0 || strcasecmp(s.c_str(), "wss") == 0;
}

}  // namespace

// One set of periods shared by all gateway channels; it is read at each use, so a change also
// affects channels that already exist.
GWRTPChannel::Timing& GWRTPChannel::timing() {
  static Timing t;
  return t;
}

GWRTPChannel::Target GWRTPChannel::makeTarget(const std::string& baseUrl, uint32_t sessionId, uint32_t streamId,
                                              bool viaProxy, const std::string& proxy) {
  Target t;
  char tail[96];
  // Appended without a separator, so the base URL must end where a file name can follow. Session 7
  // and stream 9 via proxy give "rtp.gw?ses=7&strm=9&ch=2"; two ten-digit ids need 42 characters,
  // well within the buffer.
  std::snprintf(tail, sizeof tail, "rtp.gw?ses=%u&strm=%u&ch=%u", sessionId, streamId, viaProxy ? 2u : 1u);
  t.url = baseUrl + tail;
  const Protocols::HTTP::URL parsed(t.url);
  t.host = parsed.host().str();
  t.port = parsed.getPort();
  parsed.appendRequestTarget(t.resource);
  t.tls = secureScheme(parsed.scheme());
  t.connectHost = t.host;
  t.connectPort = t.port;
  // Only the address connected to changes: with proxy text "proxy:3128" the socket goes there,
  // while host and port stay the gateway's for TLS, the tunnel request and the handshake.
  if (viaProxy) {
    std::vector<Utils::StrRef> parts;
    Utils::StrRef(proxy).split(':', parts, true, 2);
    if (parts.size() < 2)
      Exception::raisef("Requested vector element %u but size is %u", 1u, static_cast<unsigned>(parts.size()));
    t.connectHost = parts[0].str();
    t.connectPort = parts[1].parseUInt();
  }
  return t;
}

GWRTPChannel::GWRTPChannel(BridgeRTPTransport* transport, bool viaProxy)
    : BridgeRTPChannel(transport, viaProxy ? PROXY_GW : DIRECT_GW, viaProxy ? "PROXY_GW" : "DIRECT_GW"),
      m_viaProxy(viaProxy),
      m_loop(transport ? transport->eventLoop() : nullptr) {
  LOG_MA1("MTE::GWRTPChannel[%p]::GWRTPChannel()", static_cast<void*>(this));
}

GWRTPChannel::~GWRTPChannel() {
  LOG_MA1("MTE::GWRTPChannel[%p]::~GWRTPChannel()", static_cast<void*>(this));
  m_protocol.store(nullptr);
  // The loop may still hold the connection after this channel is gone, so the protocol has to lose
  // its pointer back. This comes before the reset, which may free the protocol.
  if (m_attempt) m_attempt->detach();
  m_attempt = nullptr;
  m_connection.reset();
}

void GWRTPChannel::start(int32_t startIndex) {
  BridgeRTPChannel::start(startIndex);
  // With the defaults, index 0 connects at once, index 1 after 2 ticks and index 2 after 4 ticks,
  // one second.
  m_startTicks = timing().staggerTicks * startIndex;
  if (m_startTicks == 0) {
    LOG_DBG("MTE::GWRTPChannel[%p, type:%i] start now", static_cast<void*>(this), static_cast<int>(m_type));
    connect();
  } else {
    LOG_DBG("MTE::GWRTPChannel[%p, type:%i] start in %i ticks", static_cast<void*>(this), static_cast<int>(m_type),
            m_startTicks);
  }
}

void GWRTPChannel::onTimer() {
  // Zero means that no attempt is scheduled. The count reaches zero before connect() runs, so a
  // new wait set there for a retry is kept.
  if (m_startTicks <= 0) return;
  if (--m_startTicks == 0) {
    LOG_DBG("MTE::GWRTPChannel[%p, type:%i] start by timer", static_cast<void*>(this), static_cast<int>(m_type));
    connect();
  }
}

void GWRTPChannel::stop() {
  BridgeRTPChannel::stop();
  // Cancels a pending retry; onTimer() checks nothing but this count and would otherwise connect a
  // stopped channel.
  m_startTicks = 0;
  disconnect();
  setStatus(DOWN);
}

void GWRTPChannel::close() {
  BridgeRTPChannel::close();
  m_startTicks = 0;
  disconnect();
  setStatus(DOWN);
}

void GWRTPChannel::activate() {
  BridgeRTPChannel::activate();
  if (m_protocol.load()) sendText("ACTIVATE");
}

void GWRTPChannel::deactivate() {
  BridgeRTPChannel::deactivate();
  if (m_protocol.load()) sendText("DEACTIVATE");
}

void GWRTPChannel::sendText(const char* text) {
  if (RTPGWProtocol* protocol = m_protocol.load())
    protocol->sendFrame(true, Protocols::WEBSocket::OpText, text, static_cast<uint32_t>(std::strlen(text)));
}

void GWRTPChannel::connect() {
  disconnect();
  // Read afresh for every attempt, so a proxy configured later is picked up by the next retry, 80
  // ticks on.
  const std::string proxy = VoIPService::instance().proxy();
  if (m_viaProxy && proxy.empty()) {
    setStatus(DOWN);
    m_startTicks = timing().retryTicks;
    LOG_DBG("MTE::GWRTPChannel[%p] require a proxy, but proxy not found, retry in 20 seconds ...",
            static_cast<void*>(this));
    return;
  }
  RTPGWProtocol* protocol = nullptr;
  try {
    BridgeRTPTransport* owner = transport();
    if (!owner || !m_loop) Exception::raise("channel without transport");
    std::string baseUrl;
    uint32_t sessionId = 0;
    if (const auto& session = owner->session()) {
      if (std::shared_ptr<SBCInfo> info = session->sbcInfo()) {
        // The URL and the session id are copied under one lock so that they belong together, and
        // the lock is released before any connecting starts.
        std::lock_guard<std::mutex> guard(info->lock);
        baseUrl = info->gwUrl;
        sessionId = info->sid;
      }
    }
    const Target target = makeTarget(baseUrl, sessionId, owner->stats().id, m_viaProxy, proxy);
    protocol = new RTPGWProtocol(this, target.resource, target.host);
    Protocols::IProtocol* outer = protocol;
    if (target.tls) {
      try {
        outer = SSLEngine::instance().createTransport(*m_loop, protocol, target.host);
      } catch (...) {
        // No connection owns the protocol yet, so it is freed here before the outer handler
        // schedules the retry.
        delete std::exchange(protocol, nullptr);
        throw;
      }
    }
    // The tunnel wraps the TLS layer, not the reverse: the proxy is addressed first, and TLS then
    // runs through it to the gateway.
    if (m_viaProxy) {
      auto* tunnel = new ASIO::HTTPProxyTransport(*m_loop, outer);
      tunnel->targetHost = target.host;
      tunnel->targetPort = target.port;
      outer = tunnel;
    }
    // From here on the connection owns the layers, the protocol among them.
    auto connection = std::make_shared<ASIO::ClientConnection>(*m_loop, outer, "ClientConnection");
    // Set before connect(), because callbacks are accepted only from the protocol recorded here
    // and disconnect() needs both members to clean up if connecting throws.
    m_attempt = protocol;
    protocol = nullptr;
    m_connection = connection;
    m_lastTarget = target;
    connection->connect(target.connectHost, target.connectPort, timing().connectTimeoutSec);
    setStatus(PENDING);
  } catch (const std::exception& e) {
    disconnect();
    setStatus(DOWN);
    m_startTicks = timing().retryTicks;
    LOG_PNC("MTE::GWRTPChannel[%p] fail start channel with error [%s], retry in 20 seconds ...",
            static_cast<void*>(this), e.what());
  }
}

void GWRTPChannel::disconnect() {
  // Cleared first, so that senders and frames already posted find no protocol while the connection
  // is taken down.
  m_protocol.store(nullptr);
  if (!m_connection) {
    m_attempt = nullptr;
    return;
  }
  std::shared_ptr<ASIO::ClientConnection> connection = std::move(m_connection);
  if (RTPGWProtocol* protocol = std::exchange(m_attempt, nullptr)) {
    // Read before detach(), which closes the WebSocket. With a stream the WebSocket does the
    // closing; without one there is nothing to close it through, so the connection is closed
    // directly.
    const bool open = protocol->getStream() != nullptr;
    protocol->detach();
    if (!open) connection->close();
  } else {
    connection->close();
  }
  // Let go on the loop: this may run inside the connection's own callback.
  if (m_loop) m_loop->post([connection = std::move(connection)] {});
}

void GWRTPChannel::onReady(RTPGWProtocol* protocol) {
  if (protocol != m_attempt) return;
  // Published before the status changes, so whatever reacts to ESTABLISHED can already send.
  m_protocol.store(protocol);
  m_lostTicks = timing().lostTicks;
  setStatus(ESTABLISHED);
}

void GWRTPChannel::onConnectionLost(RTPGWProtocol* protocol) {
  if (protocol != m_attempt || !m_started) return;
  // Must be read before disconnect() clears the pointer.
  const bool wasReady = m_protocol.load() != nullptr;
  const int32_t wait = wasReady ? timing().lostTicks : m_lostTicks;
  // The connection below has logged its own failure already.
  if (wasReady)
    LOG_FLT("MTE::GWRTPChannel[%p] lost connection, retry in 500ms", static_cast<void*>(this));
  else
    LOG_WRN("MTE::GWRTPChannel[%p] gateway not ready, retry in %ums", static_cast<void*>(this),
            static_cast<unsigned>(wait) * 250u);
  disconnect();
  setStatus(DOWN);
  m_startTicks = wait;
  // With the defaults, successive attempts without "READY" wait 2, 4, 8, 16, 32 and then 32 ticks
  // again; losing a ready connection goes back to 2.
  m_lostTicks = wasReady ? timing().lostTicks : std::min(2 * wait, timing().maxLostTicks);
}

bool GWRTPChannel::sendRTP(const uint8_t* data, size_t length) {
  return postFrame(RTPGWProtocol::kOpRTP, data, length);
}

bool GWRTPChannel::sendRTCP(const uint8_t* data, size_t length) {
  return postFrame(RTPGWProtocol::kOpRTCP, data, length);
}

bool GWRTPChannel::sendRTPPing(const uint8_t* data, size_t length) {
  return sendFrameNow(RTPGWProtocol::kOpRTP, data, length);
}

bool GWRTPChannel::sendRTCPPing(const uint8_t* data, size_t length) {
  // On the RTCP path, so that the bridge learns the tunnel's RTCP address
  // and answers there.
  return sendFrameNow(RTPGWProtocol::kOpRTCP, data, length);
}

// Writes to the stream directly and so must run on the event loop; the pings use it.
bool GWRTPChannel::sendFrameNow(uint32_t opcode, const uint8_t* data, size_t length) {
  RTPGWProtocol* protocol = m_protocol.load();
  if (!protocol || !protocol->getStream()) return false;
  auto* frame = new Utils::Buffer(0);
  Protocols::WEBSocket::encodeFrame(*frame, true, opcode, true, data, static_cast<uint32_t>(length));
  protocol->getStream()->sendBuffer(frame);
  return true;
}

bool GWRTPChannel::postFrame(uint32_t opcode, const uint8_t* data, size_t length) {
  // On a media thread the pointer is only tested, never followed, since the loop may drop the
  // protocol at any moment.
  if (!m_protocol.load() || !m_loop) return false;
  auto frame = std::make_unique<Utils::Buffer>(0);
  Protocols::WEBSocket::encodeFrame(*frame, true, opcode, true, data, static_cast<uint32_t>(length));
  // The frame already holds the packet, so the caller may reuse its data, and the reference keeps
  // the channel alive until the loop gets here. True therefore means queued: the frame is still
  // dropped if the connection goes first.
  m_loop->post([self = Ref<GWRTPChannel>(this), frame = std::move(frame)]() mutable {
    RTPGWProtocol* protocol = self->m_protocol.load();
    if (!protocol || !protocol->getStream()) {
      LOG_WRN("MTE::GWRTPChannel[%p] drop frame", static_cast<void*>(self.get()));
      return;
    }
    protocol->getStream()->sendBuffer(frame.release());
  });
  return true;
}

}  // namespace gn::MTE::P2B
