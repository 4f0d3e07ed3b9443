// A one-shot or periodic millisecond timer on an event loop.
//
// Threads: start, startPeriodic, cancel and the callback all run on the loop's
// thread (owners elsewhere post there first); the timer has no lock. Held
// through RefObj::Ptr; every pending wait holds one more reference, so the
// timer outlives its waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "common/RefObj.h"

namespace boost::asio {
class io_context;
}

namespace ASIO {

class Timer : public RefObj {
 public:
  using Callback = std::function<void()>;

  explicit Timer(boost::asio::io_context& io);
  ~Timer() override;

  // Replaces the callback and any pending expiry; the old expiry never calls
  // anything.
  void start(uint32_t ms, Callback callback);
  // First call after ms, then ms after each call has returned.
  void startPeriodic(uint32_t ms, Callback callback);
  // The callback is not called for the cancelled wait.
  void cancel();
  bool active() const { return m_active; }

 private:
  struct Wait;
  void arm(uint32_t ms);
  void onTimer(bool failed, uint64_t generation);

  Callback m_callback;
  std::unique_ptr<Wait> m_wait;
  bool m_active = false;
  uint32_t m_period = 0;
  // Tells the completion of the current wait from one that was already queued
  // when the wait was cancelled or replaced.
  uint64_t m_generation = 0;
};

}  // namespace ASIO
