#include "spc/Protocol.h"

#include <cstring>

#include "common/EventLoop.h"
#include "common/IOError.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "common/Timer.h"
#include "libws2sip/xfl/WSSession.h"
#include "spc/Connector.h"
#include "spc/NetClient.h"

namespace SPC {

Protocol::Protocol(NetClient* netClient, std::string path, std::string host)
    : XFL::WSProtocol(kInitialBuffer, kMaxBuffer),
      m_netClient(netClient),
      m_path(std::move(path)),
      m_host(std::move(host)) {}

Protocol::~Protocol() { ended(); }

void Protocol::forget() {
  m_netClient = nullptr;
  setSession(nullptr);
}

void Protocol::whenEnded(std::function<void()> done, uint32_t deadlineMs) {
  m_whenEnded = std::move(done);
  if (m_ended || !m_stream) {
    ended();
    return;
  }
  if (deadlineMs == 0) return;
  auto* timer = new ASIO::Timer(m_stream->getEventLoop().m_ioService);
  m_deadline = RefObj::Ptr::adopt(timer);
  timer->start(deadlineMs, [this, deadlineMs] {
    if (m_ended || !m_stream) return;
    LOG_WRN("SPC::Protocol[%p] the service did not answer our close within %u ms, close the "
            "connection",
            static_cast<void*>(this), deadlineMs);
    // The waiter has given up by now: this end is not the peer's answer.
    m_whenEnded = nullptr;
    const std::shared_ptr<ASIO::IOStream> keep = m_stream->shared_from_this();
    keep->close();
  });
}

void Protocol::ended() {
  m_ended = true;
  if (m_deadline) {
    m_deadline.as<ASIO::Timer>()->cancel();
    m_deadline.reset();
  }
  if (auto done = std::move(m_whenEnded)) {
    m_whenEnded = nullptr;
    done();
  }
}

void Protocol::onFrame(uint32_t opcode, const uint8_t* data, uint32_t length) {
  if (!m_netClient) {
    // Let go: what the service still sends before it answers our close has
    // nobody to go to.
    QRV_LOG(Log::IO1, "SPC::Protocol[%p] ignore frame type %u (%u bytes) of a connection let go",
            static_cast<void*>(this), opcode, length);
    return;
  }
  // Held for the frame: a command may make the connector forget us.
  struct Hold {
    explicit Hold(NetClient* n) : net(n) { net.as<NetClient>()->holdHandOvers(); }
    ~Hold() { net.as<NetClient>()->releaseHandOvers(); }
    RefObj::Ptr net;
  } hold(m_netClient);
  XFL::WSProtocol::onFrame(opcode, data, length);
}

void Protocol::onConnected(ASIO::IOStream* stream) {
  XFL::WSProtocol::onConnected(stream);
  if (!m_netClient) {
    stream->postClose(false);
    return;
  }
  // 0 keeps the watchdog off.
  stream->setIOTimeOut(m_netClient->connector().ioTimeout(), 4);
  m_netClient->setState(AClient::Connected);
  sendHandshakeRequest(m_path, m_host);
}

void Protocol::verifyHandshakeResponse(const char* text, uint32_t length) {
  static constexpr char kNotFound[] = "HTTP/1.1 404";
  const uint32_t n = sizeof kNotFound - 1;
  if (length >= n && std::memcmp(text, kNotFound, n) == 0) m_sessionNotFound = true;
  XFL::WSProtocol::verifyHandshakeResponse(text, length);
}

void Protocol::onHandShakeCompleted() {
  if (m_netClient && m_netClient->connector().onConnected()) {
    setSession(&m_netClient->connector().session());
    XFL::WSProtocol::onHandShakeCompleted();
    return;
  }
  if (m_stream) m_stream->postClose(false);
}

bool Protocol::onIdleTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) {
  (void)readTicksLeft;
  (void)writeTicksLeft;
  if (connectionState() == StateOpen) {
    if (auto* session = dynamic_cast<XFL::WSSession*>(this->session())) session->sendAck();
  }
  return false;
}

void Protocol::onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) {
  onStreamError(stream, op, error);
  ended();
  if (!m_netClient) return;
  if (m_sessionNotFound && !m_netClient->connector().sid().empty()) {
    m_netClient->postError(4, 404, "Session not found");
    m_netClient->onServerLost();
    return;
  }
  m_netClient->postError(3, error.code, error.message);
  if (flags() & FrameTooLarge) {
    // The service resends it on every resumption, and it never fits: only a
    // new session ends that.
    LOG_WRN("SPC::Protocol[%p] a frame of the server is larger than the %u bytes the client reads, "
            "give the session up",
            static_cast<void*>(this), kMaxBuffer);
    m_netClient->onServerLost();
    return;
  }
  if (m_netClient->connector().session().lastFrameFailedTwice()) {
    // The resend of a frame that could not be read failed the same way.
    LOG_WRN("SPC::Protocol[%p] a frame of the server cannot be read, give the session up",
            static_cast<void*>(this));
    m_netClient->onServerLost();
  }
}

void Protocol::onDisconnected(ASIO::IOStream* stream) {
  XFL::WSProtocol::onDisconnected(stream);
  ended();
  if (m_netClient) m_netClient->connector().onConnectionLost();
}

}  // namespace SPC
