#include "common/BaseIOStream.h"

#include <chrono>

#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include "common/Clock.h"
#include "common/EventLoop.h"
#include "common/IOError.h"
#include "common/Logger.h"

namespace ASIO {

BaseIOStream::BaseIOStream(EventLoop& loop, const char* name, Protocols::IProtocol* protocol)
    : IOStream(name, protocol), m_loop(loop), m_ioTimer(loop.m_ioService) {}

void BaseIOStream::close() {
  cancelIOTimer();
  IOStream::close();
}

void BaseIOStream::cancelIOTimer() {
  ++m_ioTimerGeneration;
  boost::system::error_code ec;
  m_ioTimer.cancel(ec);
  if (ec) throw boost::system::system_error(ec, "cancel");
}

void BaseIOStream::resetIdleCounters() {
  m_lastTick = 0;
  m_readIdleTicks = 0;
  m_writeIdleTicks = 0;
}

void BaseIOStream::setIOTimeOut(uint32_t seconds, uint32_t checks) {
  QRV_LOG(Log::IO1, "%s[%p] set IO timeout to %u / %u", m_name, static_cast<void*>(this),
          seconds, checks);
  m_ioTimeOut = seconds;
  // No tick interval can be derived from zero checks.
  m_ioChecks = checks ? checks : 1;
  resetIdleCounters();
  cancelIOTimer();
  restartIOTimer(false);
}

void BaseIOStream::restartIOTimer(bool force) {
  if (m_ioTimeOut == 0) return;
  if (!isConnected() && !force) return;
  const int64_t full = static_cast<int64_t>(m_ioTimeOut) * 1000 / m_ioChecks;
  int64_t interval = full;
  int64_t now = Utils::getUptimeMs();
  if (m_lastTick != 0) {
    int64_t overrun = now - m_lastTick - interval;
    if (overrun < 0) overrun = 0;
    interval -= overrun;
    now -= overrun;
  }
  m_lastTick = now;
  auto self = std::static_pointer_cast<BaseIOStream>(shared_from_this());
  const uint64_t generation = ++m_ioTimerGeneration;
  if (interval < 1) {
    m_lastTick = 0;
    LOG_WRN("%s - IO Timer overrun detected on %i msec (for %u msec)", m_name,
            static_cast<int>(interval), static_cast<unsigned>(full));
    boost::asio::post(m_loop.m_ioService,
                      [self, generation] { self->onIOTimer(boost::system::error_code(), generation); });
    return;
  }
  m_ioTimer.expires_after(std::chrono::milliseconds(interval));
  m_ioTimer.async_wait([self, generation](const boost::system::error_code& ec) {
    self->onIOTimer(ec, generation);
  });
}

void BaseIOStream::onIOTimer(const boost::system::error_code& ec, uint64_t generation) {
  if (ec == boost::asio::error::operation_aborted || generation != m_ioTimerGeneration) return;
  if (!isConnected()) return;
  ++m_readIdleTicks;
  ++m_writeIdleTicks;
  if (m_readIdleTicks < m_ioChecks) {
    const uint32_t writeLeft = m_writeIdleTicks < m_ioChecks ? m_ioChecks - m_writeIdleTicks : 0;
    if (onIdleTick(m_ioChecks - m_readIdleTicks, writeLeft)) {
      m_readIdleTicks = 0;
      m_writeIdleTicks = 0;
    }
    restartIOTimer(false);
    return;
  }
  onIOError(OpRead, Error("IO Timeout", 138));
}

}  // namespace ASIO
