/*
 * Runs a timer whose wait lives on the client's IO loop while its callback, onTimer(), is posted
 * back under the timer's token. start() and stop() set m_running at once and post the rest to the
 * IO side, where io_setTimeout() arms the wait and io_onExpired() posts ui_fire() and arms the
 * next one. Each queued step holds a reference, so the timer outlives whatever is still in flight.
 */
#include "ucc/ui/UITimer.h"

#include "common/Logger.h"
#include "common/Processor.h"
#include "ucc/ui/ClockTimer.h"
#include "ucc/ui/NetClient.h"

namespace UCC::UI {

struct UITimer::Wait {
  explicit Wait(boost::asio::io_context& io) : timer(io) {}
  ClockTimer timer;
};

UITimer::UITimer(NetClient* client, uint32_t token)
    : m_client(client), m_wait(std::make_unique<Wait>(client->worker().m_ioService)), m_token(token) {}

UITimer::~UITimer() = default;

void UITimer::start(uint32_t ms) {
  m_running = true;
  RefObj::Ptr self(this);
  client()->postIO([self, ms] { self.as<UITimer>()->io_setTimeout(ms); });
}

void UITimer::stop() {
  // Cleared before the IO side has cancelled anything, so a ui_fire() already queued sees false
  // and drops its tick.
  m_running = false;
  RefObj::Ptr self(this);
  client()->postIO([self] { self.as<UITimer>()->io_setTimeout(0); });
}

void UITimer::setPeriod(uint32_t ms) {
  RefObj::Ptr self(this);
  client()->postIO([self, ms] { self.as<UITimer>()->m_period = ms; });
}

void UITimer::io_setTimeout(uint32_t ms) {
  m_wait->timer.cancel();
  if (!client()->isClientAlive(0))
    return;
  // A period of 0 also ends a wait whose expiry is already queued, because io_onExpired() returns
  // when it reads 0.
  m_period = ms;
  if (ms)
    io_arm(ms);
}

void UITimer::io_arm(uint32_t ms) {
  m_wait->timer.expires_after(std::chrono::milliseconds(ms));
  RefObj::Ptr self(this);
  m_wait->timer.async_wait([self](const boost::system::error_code& error) {
    self.as<UITimer>()->io_onExpired(static_cast<bool>(error), error ? error.message() : std::string());
  });
}

void UITimer::io_onExpired(bool failed, const std::string& error) {
  if (failed) {
    LOG_WRN("UCC::UI timer error: %s", error.c_str());
    return;
  }
  NetClient* net = client();
  if (!net->isClientAlive(0) || m_period == 0)
    return;
  if (m_token != 0 && !net->isClientAlive(m_token))
    return;
  RefObj::Ptr self(this);
  net->post(m_token, [self] { self.as<UITimer>()->ui_fire(); });
  if (!m_once)
    io_arm(m_period);
}

void UITimer::ui_fire() {
  if (!m_running || !client()->isClientAlive(m_token))
    return;
  // True keeps the timer going. A handler that calls start() itself must return true, as false
  // clears m_running again just below.
  if (onTimer())
    return;
  m_running = false;
  if (m_once)
    return;
  RefObj::Ptr self(this);
  client()->postIO([self] { self.as<UITimer>()->io_setTimeout(0); });
}

}  // namespace UCC::UI
