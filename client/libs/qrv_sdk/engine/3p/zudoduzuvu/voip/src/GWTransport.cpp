/*
 * Joins a transport layer and a WebSocket client so that the protocol above sees a plain stream.
 * The connection below triggers the upgrade request, and its completion sends the CONNECT command,
 * or for kind 3 reports the stream connected at once. For the tunnel kinds that report waits for
 * the gateway's answer in onFrame(). After that, binary payloads pass through m_reader to whoever
 * called requestData().
 */
#include "voip/src/GWTransport.h"

#include <cstring>

#include "common/Buffer.h"
#include "common/Exception.h"
#include "common/Logger.h"

namespace gn {

namespace {
constexpr uint32_t kInitialBuffer = 16384;
constexpr uint32_t kMaxBuffer = 1048576;
constexpr uint32_t kTimeoutSec = 10;
constexpr uint32_t kTimeoutChecks = 4;
constexpr char kConnected[] = "CONNECTED";
}  // namespace

GWTransport::GWTransport(ASIO::EventLoop& loop, Protocols::IProtocol* above, std::string target, std::string path,
                         std::string gateway, uint32_t kind)
    : IOTransport(loop, "GWTransport", above),
      WEBSocket(kInitialBuffer, kMaxBuffer),
      m_target(std::move(target)),
      m_path(std::move(path)),
      m_gateway(std::move(gateway)),
      m_kind(kind),
      m_reader(*this) {}

GWTransport::~GWTransport() = default;

std::string GWTransport::resource() const { return m_path + (m_kind == 3 ? "bwm.gw" : "tcp.gw"); }

// Takes over the caller's reference: the buffer is released here, so the caller must not touch it
// afterwards.
void GWTransport::sendBuffer(Utils::IBuffer* buffer) {
  sendFrame(true, OpBinary, buffer->data(), buffer->size());
  buffer->release();
}

void GWTransport::requestData(uint8_t* buffer, uint32_t size) { m_reader.requestData(buffer, size); }

void GWTransport::close() {
  if (m_connectionState == StateOpen || m_connectionState == StateHandshaking) {
    WEBSocket::close(m_lowerStream.get());
    return;
  }
  IOTransport::close();
}

bool GWTransport::onIdleTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) {
  if (isConnected()) return IOTransport::onIdleTick(readTicksLeft, writeTicksLeft);
  // The WebSocket can be open while the tunnel still waits for CONNECTED. In that phase a ping
  // goes out once two or fewer write ticks are left.
  if (writeTicksLeft <= 2 && m_connectionState == StateOpen) sendFrame(true, OpPing, nullptr, 0);
  return false;
}

void GWTransport::onConnected(ASIO::IOStream* lower) {
  IOTransport::onConnected(lower);
  WEBSocket::onConnected(lower);
  sendHandshakeRequest(resource(), m_gateway);
  lower->setNoDelay(true);
  lower->setIOTimeOut(kTimeoutSec, kTimeoutChecks);
}

bool GWTransport::onDataReceived(ASIO::IOStream* lower, uint8_t*& data, uint32_t& size) {
  return WEBSocket::onDataReceived(lower, data, size);
}

void GWTransport::onAllBuffersWriten(ASIO::IOStream* lower) {
  WEBSocket::onAllBuffersWriten(lower);
  // The upgrade request and the CONNECT text also end up here when written; the protocol above
  // must not hear of writes it did not make.
  if (isConnected()) IOStream::onAllBuffersWriten();
}

void GWTransport::onError(ASIO::IOStream* lower, uint32_t op, const ASIO::Error& error) {
  IOTransport::onError(lower, op, error);
}

void GWTransport::onDisconnected(ASIO::IOStream* lower) { IOTransport::onDisconnected(lower); }

void GWTransport::onStreamDetached(ASIO::IOStream* lower) { WEBSocket::onStreamDetached(lower); }

void GWTransport::onHandShakeCompleted() {
  if (m_kind == 3) {
    IOStream::onConnected();
    return;
  }
  const std::string command = "CONNECT " + m_target;
  sendFrame(true, OpText, command.data(), static_cast<uint32_t>(command.size()));
}

void GWTransport::onFrame(uint32_t opcode, const uint8_t* data, uint32_t length) {
  if (m_kind == 3) {
    // A protocol above that does not implement FrameSink gets nothing: its frames are dropped
    // without a log line.
    if (auto* sink = dynamic_cast<FrameSink*>(getProtocol())) sink->onGatewayFrame(opcode, data, length);
    return;
  }
  if (opcode == OpText) {
    // The match is exact: 9 bytes without a terminating zero, so "CONNECTED" plus a newline (10
    // bytes) throws.
    if (length != sizeof kConnected - 1 || std::memcmp(data, kConnected, length) != 0)
      Exception::raisef("GWTransport[%p]. Receive bad command [%.*s] from WSGW server", static_cast<void*>(this),
                        static_cast<int>(length), reinterpret_cast<const char*>(data));
    // Sent before the stream is reported connected, so it precedes the first bytes of the protocol
    // above.
    if (m_kind == 1) {
      static const char kForward[] = "FORWARD_MY_IP";
      sendFrame(true, OpText, kForward, sizeof kForward - 1);
    }
    IOStream::onConnected();
    return;
  }
  if (opcode == OpBinary) {
    m_reader.onNewData(data, length);
    return;
  }
  if (opcode == OpPing || opcode == OpPong || opcode == OpClose) return;
  LOG_PNC("GWTransport[%p] drop unknown frame type %u", static_cast<void*>(this), opcode);
}

}  // namespace gn
