/*
 * Runs one UDP socket on the event loop. connect() or bind() opens it, and startReceive() begins a
 * chain in which each completion passes its packet to onPacket() and then arms the next receive;
 * send() and sendTo() write directly from the calling thread. m_socketLock guards the socket
 * between these threads, and m_alive ends the chain after close(). Successes raise m_balance and
 * failures lower it, within kBalanceLimit on either side of zero.
 */
#include "voip/mte/AUDPSocket.h"

#include <cstdio>
#include <sstream>

#include "common/EventLoop.h"
#include "common/Logger.h"
#include "voip/mte/MTERef.h"
#include "voip/mte/WinTOS.h"
#include "voip/src/VoIPSession.h"

#define LOG_MA1(...) QRV_LOG(::Log::MA1, __VA_ARGS__)

namespace gn::MTE {

namespace udp = boost::asio::ip;

AUDPSocket::AUDPSocket(ASIO::EventLoop* eventLoop) : m_socket(eventLoop->m_ioService) {
  LOG_MA1("MTE::AUDPSocket[%p]::AUDPSocket()", static_cast<void*>(this));
}

AUDPSocket::~AUDPSocket() {
  LOG_MA1("MTE::AUDPSocket[%p]::~AUDPSocket()", static_cast<void*>(this));
  // Skipped when close() has already run. The call is qualified because a derived class's part is
  // gone by now and its override cannot be reached.
  if (m_alive.load()) AUDPSocket::close();
}

void AUDPSocket::close() {
  // Cleared first, so a completion that arrives during the close neither delivers a packet nor
  // arms another receive.
  m_alive.store(false);
  if (m_qosRegistered) {
    if (WinTOS* tos = WinTOS::instance()) tos->removeSocket(m_qosFlowId);
    m_qosFlowId = 0;
    m_qosRegistered = false;
  }
  std::lock_guard<std::mutex> guard(m_socketLock);
  // The error_code overloads do not throw, so closing a socket that was never opened is harmless.
  // A pending receive completes with operation_aborted.
  boost::system::error_code ignored;
  m_socket.cancel(ignored);
  m_socket.close(ignored);
}

bool AUDPSocket::isOpen() const {
  std::lock_guard<std::mutex> guard(m_socketLock);
  return m_socket.is_open();
}

int AUDPSocket::nativeHandle() {
  std::lock_guard<std::mutex> guard(m_socketLock);
  return m_socket.is_open() ? m_socket.native_handle() : -1;
}

// Takes no lock: connect() and bind() call it with m_socketLock held. A refused option throws and
// ends up in their catch blocks.
void AUDPSocket::setSendBuffer(bool isAudio) {
  m_socket.set_option(boost::asio::socket_base::send_buffer_size(isAudio ? kAudioSendBuffer : kOtherSendBuffer));
}

bool AUDPSocket::connect(const std::string& address, uint16_t port, const std::shared_ptr<SBCInfo>& sessionInfo,
                         bool isAudio, bool useQoS) {
  LOG_DBG("MTE:: AUDPSocket[%p] connect socket to %s:%u ...", static_cast<void*>(this), address.c_str(),
          static_cast<unsigned>(port));
  std::string prefix;
  if (sessionInfo) {
    std::lock_guard<std::mutex> guard(sessionInfo->lock);
    prefix = sessionInfo->localIPv6;  // the IPv6 prefix, empty over IPv4
  }
  try {
    udp::udp::endpoint endpoint;
    if (!prefix.empty()) {
      unsigned a = 0, b = 0, c = 0, d = 0;
      // Demands four numbers of at most 255; anything else throws and makes connect() return
      // false.
      if (std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4 || a > 255 || b > 255 || c > 255 ||
          d > 255)
        throw boost::system::system_error(boost::asio::error::invalid_argument, "map");
      char mapped[32];
      // Writes the four octets as the last 32 bits of an IPv6 address: 10, 20, 30, 40 become
      // a14:1e28. The %02x matters, as a second octet of 5 must give 05 or the digits would shift.
      // The prefix has to end in a colon for the joined text to parse.
      std::snprintf(mapped, sizeof mapped, "%x%02x:%x%02x", a, b, c, d);
      endpoint = udp::udp::endpoint(udp::make_address_v6(prefix + mapped), port);
      if (Log::Logger* logger = Log::published(); logger && (logger->mask() & Log::INF)) {
        std::ostringstream line;
        line << "MTE:: map IPv4 address [" << address << ":" << port << "] to IPv6 address [" << endpoint
             << "] for RTP endpoint";
        LOG_INF("%s", line.str().c_str());
      }
    } else {
      endpoint = udp::udp::endpoint(udp::make_address_v4(address), port);
    }
    std::lock_guard<std::mutex> guard(m_socketLock);
    boost::system::error_code ignored;
    // Opening a socket that is already open fails, so a reconnect closes it first. That aborts a
    // pending receive, and onReceive() does not re-arm after an abort, so startReceive() must be
    // called again.
    m_socket.close(ignored);
    m_socket.open(endpoint.protocol());
    m_socket.connect(endpoint);
    // With a full send buffer, send() then fails at once and the packet is dropped; a blocking
    // call would stall the thread while it holds m_socketLock.
    m_socket.non_blocking(true);
    setSendBuffer(isAudio);
    if (isAudio && useQoS) {
      m_qosRegistered = true;
      if (WinTOS* tos = WinTOS::instance()) m_qosFlowId = tos->addSocket(m_socket.native_handle());
      LOG_DBG("UDP socket added to QOS with flow ID %u", m_qosFlowId);
    }
    return true;
  } catch (const std::exception& e) {
    LOG_FLT("MTE:: can't connect UDP socket: %s", e.what());
    return false;
  }
}

bool AUDPSocket::bind(bool isAudio) {
  try {
    std::lock_guard<std::mutex> guard(m_socketLock);
    boost::system::error_code ignored;
    m_socket.close(ignored);
    m_socket.open(udp::udp::v4());
    // Port 0 lets the system choose a free port, which localPort() reports. No peer is fixed, so
    // packets leave through sendTo().
    m_socket.bind(udp::udp::endpoint(udp::address_v4::any(), 0));
    m_socket.non_blocking(true);
    setSendBuffer(isAudio);
    LOG_DBG("MTE:: UDP socket ready on port %u", static_cast<unsigned>(m_socket.local_endpoint().port()));
    return true;
  } catch (const std::exception& e) {
    LOG_FLT("MTE:: can't bind UDP socket: %s", e.what());
    return false;
  }
}

uint16_t AUDPSocket::localPort() const {
  std::lock_guard<std::mutex> guard(m_socketLock);
  boost::system::error_code error;
  auto endpoint = m_socket.local_endpoint(error);
  // A closed socket gives an error here and so port 0.
  return error ? 0 : endpoint.port();
}

void AUDPSocket::raiseBalance() {
  int32_t value = m_balance.load();
  // A failed exchange reloads value, so the limit is tested again before the next try. A plain
  // increment could pass the limit when two threads raise it together.
  while (value < kBalanceLimit && !m_balance.compare_exchange_weak(value, value + 1)) {
  }
}

// lowered tells whether the count really moved. At the floor it is false, and onReceive() uses
// that to stop logging a fault that keeps repeating.
int32_t AUDPSocket::lowerBalance(bool* lowered) {
  int32_t value = m_balance.load();
  while (value > -kBalanceLimit) {
    if (m_balance.compare_exchange_weak(value, value - 1)) {
      *lowered = true;
      return value - 1;
    }
  }
  *lowered = false;
  return value;
}

bool AUDPSocket::finishSend(const boost::system::error_code& error, size_t sent, size_t length, const char* what) {
  // A datagram sent only in part counts as a failure too.
  if (!error && sent == length) {
    raiseBalance();
    return true;
  }
  LOG_WRN("MTE:: drop %i RTP/RTCP bytes. %s return %i, error: %i (%s)", static_cast<int>(length), what,
          error ? 0 : static_cast<int>(sent), error.value(), error.message().c_str());
  bool lowered;
  lowerBalance(&lowered);
  return false;
}

bool AUDPSocket::send(const uint8_t* data, size_t length) {
  boost::system::error_code error;
  size_t sent = 0;
  {
    // Held through the call, so that close() on another thread cannot close the descriptor in the
    // middle of a send.
    std::lock_guard<std::mutex> guard(m_socketLock);
    if (!m_socket.is_open())
      error = boost::asio::error::bad_descriptor;
    else
      sent = m_socket.send(boost::asio::buffer(data, length), 0, error);
  }
  return finishSend(error, sent, length, "Send");
}

bool AUDPSocket::sendTo(const uint8_t* data, size_t length, const udp::udp::endpoint& endpoint) {
  boost::system::error_code error;
  size_t sent = 0;
  {
    std::lock_guard<std::mutex> guard(m_socketLock);
    if (!m_socket.is_open())
      error = boost::asio::error::bad_descriptor;
    else
      sent = m_socket.send_to(boost::asio::buffer(data, length), endpoint, 0, error);
  }
  return finishSend(error, sent, length, "SendTo");
}

// There is one receive buffer and one sender field, so only one receive may be pending at a time.
// The completion never runs inside the async call, so onReceive() can come back here and take the
// lock again.
void AUDPSocket::startReceive() {
  std::lock_guard<std::mutex> guard(m_socketLock);
  if (!m_socket.is_open() || !m_alive.load()) return;
  // The pending receive keeps the socket, also when the loop is destroyed
  // with the completion still queued.
  m_socket.async_receive_from(boost::asio::buffer(m_receiveBuffer), m_sender,
                              [self = Ref<AUDPSocket>(this)](const boost::system::error_code& error, size_t bytes) {
                                self->onReceive(error, bytes);
                              });
}

void AUDPSocket::onReceive(const boost::system::error_code& error, size_t bytes) {
  if (!m_alive.load()) return;
  if (!error) {
    raiseBalance();
    // Runs before the next receive is armed, so the buffer is not overwritten while the packet is
    // being read.
    onPacket(m_receiveBuffer, bytes, m_sender);
  } else {
    bool lowered;
    const int32_t balance = lowerBalance(&lowered);
    if (lowered)
      LOG_FLT("MTE:: fail reaceive UDP packet %i [%s] (balance: %i)", error.value(), error.message().c_str(),
              balance);
    // Both errors mean the socket was closed or cancelled. Others, such as a refused connection
    // reported by the peer's host, are passing, and receiving goes on.
    if (error == boost::asio::error::bad_descriptor || error == boost::asio::error::operation_aborted) return;
  }
  // Tested again because onPacket() may have closed the socket.
  if (m_alive.load()) startReceive();
}

}  // namespace gn::MTE
