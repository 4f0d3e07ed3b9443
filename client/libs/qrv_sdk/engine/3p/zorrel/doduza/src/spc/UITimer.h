// A millisecond timer that waits on the library's processor and delivers its
// expiry on the UI thread. start, stop and onTimer run on the UI thread; the
// wait itself only on the processor. Every hop between the threads holds a
// reference to the timer. Once the network client has let its client go no
// expiry reaches the UI side any more. An armed wait holds the timer: owners
// stop their timers before the processor ends.
#pragma once

#include <cstdint>
#include <functional>

#include "common/RefObj.h"

namespace ASIO {
class Timer;
}

namespace SPC {

class NetClient;

class UITimer : public RefObj {
 public:
  UITimer(NetClient* netClient, bool oneShot);
  ~UITimer() override;

  virtual void start(uint32_t ms);
  virtual void stop();
  bool running() const { return m_running; }
  bool oneShot() const { return m_oneShot; }

  // The expiry, on the UI thread: true keeps the timer running.
  virtual bool onTimer() = 0;

  // Processor side.
  void io_start(uint32_t ms);
  void io_onExpired();

 protected:
  // The UI side of an expiry once the client is known to be there: nothing
  // when stopped meanwhile, else onTimer and, on false, the end of the timer.
  void deliver();

 private:
  void ui_onTimer();

  NetClient* m_netClient;  // one counted reference
  ASIO::Timer* m_timer;    // one counted reference; processor thread only
  uint32_t m_interval = 0;
  bool m_running = false;
  const bool m_oneShot;
};

// A UI timer that calls a bound callable. The client's reconnect timer is one.
class UICallTimer : public UITimer {
 public:
  UICallTimer(NetClient* netClient, std::function<bool()> callable, bool oneShot)
      : UITimer(netClient, oneShot), m_callable(std::move(callable)) {}

  // An empty callable is a programming fault: logged, and the timer stops.
  bool onTimer() override;

 private:
  std::function<bool()> m_callable;
};

}  // namespace SPC
