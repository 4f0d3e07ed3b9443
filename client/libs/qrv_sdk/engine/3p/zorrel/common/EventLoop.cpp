#include "common/EventLoop.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <chrono>

#include "common/Exception.h"
#include "common/IProtocol.h"
#include "common/Logger.h"

namespace ASIO {

EventLoop::EventLoop(bool idleHolder) : m_idleHolder(idleHolder), m_idleTimer(m_ioService) {}

EventLoop::~EventLoop() {
  m_idleTimer.cancel();
}

void EventLoop::setupIdleHolder() {
  if (!m_running.load() || !m_idleHolder) return;
  LOG_DBG("EventLoop::setupIdleHolder ...");
  m_idleTimer.expires_after(std::chrono::seconds(60));
  m_idleTimer.async_wait([this](const boost::system::error_code&) { setupIdleHolder(); });
}

void EventLoop::doLoop() {
  if (m_idleHolder) setupIdleHolder();
  for (;;) {
    // Restart before looking at the flag: a stop() that lands after the look
    // then stops this very run instead of being wiped out by the restart.
    m_ioService.restart();
    if (!m_running.load()) return;
    try {
      LOG_DBG("m_ioService.run ...");
      m_ioService.run();
      if (!m_idleHolder) {
        LOG_DBG("All tasks completed for EventLoop");
        return;
      }
      if (m_running.load()) LOG_PNC("All tasks completed for EventLoop, idle holder lost ?");
    } catch (const Exception& e) {
      LOG_FLT("%s in EventLoop::doLoop() - %s", e.name(), e.what());
    } catch (const boost::exception& e) {
      LOG_FLT("Error in EventLoop::doLoop() - %s", boost::diagnostic_information(e).c_str());
    } catch (const std::exception& e) {
      LOG_FLT("Error in EventLoop::doLoop() - %s", e.what());
    } catch (...) {
      LOG_FLT("Error in EventLoop::doLoop() - UNKNOWN");
    }
  }
}

namespace {

// Runs one step of the I/O service; a handler's exception is logged and
// counts as work done, so callers polling in a loop keep going.
template <typename Step>
bool runStep(Step step) {
  try {
    return step() > 0;
  } catch (const boost::exception& e) {
    LOG_FLT("Unhandled boost exception in IO Service: %s",
            boost::diagnostic_information(e).c_str());
  } catch (const std::exception& e) {
    LOG_FLT("Unhandled exception in IO Service: %s", e.what());
  } catch (...) {
    LOG_FLT("Unhandled UNKNOWN exception in IO Service");
  }
  return true;
}

}  // namespace

bool EventLoop::poll(bool restart) {
  if (restart) m_ioService.restart();
  return runStep([this] { return m_ioService.poll(); });
}

bool EventLoop::runOne(bool restart) {
  if (restart) m_ioService.restart();
  return runStep([this] { return m_ioService.run_one(); });
}

void EventLoop::stop() {
  m_running.store(false);
  m_ioService.stop();
}

void EventLoop::postRelease(Protocols::IProtocol* protocol) {
  if (!protocol) return;
  post([protocol] { protocol->release(nullptr); });
}

}  // namespace ASIO
