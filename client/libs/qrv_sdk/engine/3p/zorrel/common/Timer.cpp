#include "common/Timer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <chrono>

#include "common/Logger.h"

namespace ASIO {

struct Timer::Wait {
  explicit Wait(boost::asio::io_context& io) : timer(io) {}
  boost::asio::steady_timer timer;
};

Timer::Timer(boost::asio::io_context& io) : m_wait(std::make_unique<Wait>(io)) {}

Timer::~Timer() = default;

void Timer::start(uint32_t ms, Callback callback) {
  m_callback = std::move(callback);
  if (m_active) m_wait->timer.cancel();
  m_period = 0;
  m_active = true;
  arm(ms);
}

void Timer::startPeriodic(uint32_t ms, Callback callback) {
  m_callback = std::move(callback);
  if (m_active) m_wait->timer.cancel();
  m_period = ms;
  m_active = true;
  arm(ms);
}

void Timer::cancel() {
  m_callback = [] {};
  m_period = 0;
  ++m_generation;
  if (m_active) {
    m_wait->timer.cancel();
    m_active = false;
  }
}

void Timer::arm(uint32_t ms) {
  const uint64_t generation = ++m_generation;
  m_wait->timer.expires_after(std::chrono::milliseconds(ms));
  m_wait->timer.async_wait([self = RefObj::Ptr(this), generation](
                               const boost::system::error_code& ec) {
    self.as<Timer>()->onTimer(static_cast<bool>(ec), generation);
  });
}

void Timer::onTimer(bool failed, uint64_t generation) {
  if (failed || generation != m_generation) return;
  m_active = false;
  // The callback may start or cancel this timer, which replaces m_callback:
  // run it from a local so it is not destroyed while it runs.
  Callback callback = std::move(m_callback);
  m_callback = nullptr;
  try {
    callback();
  } catch (const boost::exception& e) {
    LOG_FLT("Boost exception in timer callback: %s", boost::diagnostic_information(e).c_str());
  } catch (const std::exception& e) {
    LOG_PNC("Exception in timer callback: %s", e.what());
  } catch (...) {
    LOG_FLT("Unknown exception in timer callback");
  }
  if (generation != m_generation) return;  // started again or cancelled inside
  if (m_period != 0) {
    m_callback = std::move(callback);
    m_active = true;
    arm(m_period);
    return;
  }
  // A one-shot that was not restarted keeps a do-nothing callback; what the
  // old one held is released with the local.
  m_callback = [] {};
}

}  // namespace ASIO
