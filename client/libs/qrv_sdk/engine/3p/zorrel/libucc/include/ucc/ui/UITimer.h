// The timer base of the object model: its clock runs on the network
// client's worker, the work it triggers (onTimer) on the chat client's
// loop. A periodic timer is re-armed on the worker at each expiry; onTimer
// returning false ends the run.
//
// Threads: start, stop, setPeriod, onTimer and running() on the chat
// client's loop; the period and the wait only on the worker. Every posted
// call and pending wait holds a reference, so the timer outlives them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/RefObj.h"

namespace UCC::UI {

class NetClient;

class UITimer : public RefObj {
 public:
  // token: the UI-side client instance the timer belongs to (0: the root).
  UITimer(NetClient* client, uint32_t token);

  void start(uint32_t ms);
  void stop();
  // Takes effect when the timer is next armed; the wait in progress stays.
  void setPeriod(uint32_t ms);
  bool running() const { return m_running; }

  // True keeps the timer running.
  virtual bool onTimer() = 0;

 protected:
  ~UITimer() override;
  NetClient* client() const { return m_client.as<NetClient>(); }
  // Network side: the current interval, 0 when stopped.
  uint32_t period() const { return m_period; }
  // Set by a single-shot subclass in its constructor.
  bool m_once = false;

 private:
  struct Wait;
  void io_setTimeout(uint32_t ms);
  void io_arm(uint32_t ms);
  void io_onExpired(bool failed, const std::string& error);
  void ui_fire();

  RefObj::Ptr m_client;
  std::unique_ptr<Wait> m_wait;
  const uint32_t m_token;
  uint32_t m_period = 0;
  bool m_running = false;
};

}  // namespace UCC::UI
