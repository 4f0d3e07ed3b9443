// The part every socket stream shares: the event loop, the send queue and the
// I/O time-out that fails a stream on which nothing has been read for too long.
//
// Threads: see IOStream; the I/O timer completes on the stream's loop and
// holds the stream alive while it waits.
#pragma once

#include <cstdint>

#include <boost/asio/steady_timer.hpp>

#include "common/IOStream.h"
#include "common/OutputQueue.h"

namespace ASIO {

class BaseIOStream : public IOStream {
 public:
  // The loop must outlive the stream.
  BaseIOStream(EventLoop& loop, const char* name, Protocols::IProtocol* protocol);

  void setIOTimeOut(uint32_t seconds, uint32_t checks = 4) override;
  uint32_t getIOTimeOutSec() override { return m_ioTimeOut; }
  bool isSendQueueEmpty() override { return m_queue.empty(); }
  uint32_t getSendQueueCount() override { return m_queue.count(); }
  uint32_t getSendQueueSize() override { return m_queue.bytes(); }
  EventLoop& getEventLoop() override { return m_loop; }
  void close() override;

 protected:
  // Arms the next tick; outside states 2 and 3 only with force.
  void restartIOTimer(bool force);
  void onIOTimer(const boost::system::error_code& ec, uint64_t generation);
  // Throws the I/O library's system error "cancel" when the cancel fails.
  void cancelIOTimer();
  void resetIdleCounters();

  EventLoop& m_loop;
  OutputQueue m_queue;
  uint32_t m_ioTimeOut = 0;  // seconds; 0 means none
  uint32_t m_ioChecks = 4;
  int64_t m_lastTick = 0;  // Utils::getUptimeMs of the last tick, 0 when none
  uint32_t m_readIdleTicks = 0;
  uint32_t m_writeIdleTicks = 0;
  boost::asio::steady_timer m_ioTimer;
  // Bumped by every arm and cancel, so a completion that was already queued
  // when its wait was cancelled is recognised as stale.
  uint64_t m_ioTimerGeneration = 0;
};

}  // namespace ASIO
