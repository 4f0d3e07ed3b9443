/*
 * Splits a timer between two threads: m_running belongs to the UI side, while m_interval and the
 * wait belong to the processor side. start and stop both post io_start, 0 meaning stop, and
 * io_onExpired posts each expiry back, where deliver drops it if m_running has been cleared
 * meanwhile. A repeating timer re-arms before its callback has run, so ending it takes another
 * post that cancels the new wait.
 */
#include "spc/UITimer.h"

#include "common/Logger.h"
#include "common/Processor.h"
#include "common/Timer.h"
#include "spc/NetClient.h"

namespace SPC {

UITimer::UITimer(NetClient* netClient, bool oneShot)
    : m_netClient(netClient), m_timer(new ASIO::Timer(netClient->processor().m_ioService)), m_oneShot(oneShot) {
  m_netClient->addRef();
}

UITimer::~UITimer() {
  m_timer->release();
  m_netClient->release();
}

void UITimer::start(uint32_t ms) {
  m_running = true;
  RefObj::Ptr self(this);
  m_netClient->processor().post([self, ms] { self.as<UITimer>()->io_start(ms); });
}

void UITimer::stop() {
  m_running = false;
  RefObj::Ptr self(this);
  m_netClient->processor().post([self] { self.as<UITimer>()->io_start(0); });
}

void UITimer::io_start(uint32_t ms) {
  m_timer->cancel();
  if (!m_netClient->client()) return;
  m_interval = ms;
  if (ms == 0) return;
  RefObj::Ptr self(this);
  m_timer->start(ms, [self] { self.as<UITimer>()->io_onExpired(); });
}

void UITimer::io_onExpired() {
  // A cancelled wait never gets here.
  if (!m_netClient->client() || m_interval == 0) return;
  RefObj::Ptr self(this);
  m_netClient->postToClient([self](AClient&) { self.as<UITimer>()->ui_onTimer(); });
  if (!m_oneShot) {
    m_timer->start(m_interval, [self] { self.as<UITimer>()->io_onExpired(); });
  }
}

void UITimer::ui_onTimer() {
  // postToClient only runs this while the client is attached.
  deliver();
}

void UITimer::deliver() {
  if (!m_running) return;
  // A callback that calls start itself must return true: on false m_running is cleared afterwards,
  // and the expiry of the new wait would be dropped.
  if (onTimer()) return;
  m_running = false;
  if (!m_oneShot) {
    RefObj::Ptr self(this);
    m_netClient->processor().post([self] { self.as<UITimer>()->io_start(0); });
  }
}

bool UICallTimer::onTimer() {
  if (!m_callable) {
    LOG_PNC("SPC::UICallTimer[%p] expired without a callable, stop", static_cast<void*>(this));
    return false;
  }
  return m_callable();
}

}  // namespace SPC
