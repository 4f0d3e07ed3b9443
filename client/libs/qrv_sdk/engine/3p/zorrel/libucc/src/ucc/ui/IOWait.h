// A one-shot wait on the model's clock (UIClock) for work that runs on the
// network worker: the token manager's checks and retries, the link-preview
// deadline. A new start replaces the pending one; cancel drops it, and the
// callable of a replaced or cancelled wait never runs.
//
// Threads: start, cancel and the callable on the loop of the io_context
// given to the constructor. The callable is kept until it has run or was
// cancelled, so what it binds lives that long.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "ucc/ui/ClockTimer.h"

namespace UCC::UI {

class IOWait {
 public:
  explicit IOWait(boost::asio::io_context& io) : m_state(std::make_shared<State>(io)) {}
  IOWait(const IOWait&) = delete;
  IOWait& operator=(const IOWait&) = delete;
  ~IOWait() { cancel(); }

  void start(uint32_t ms, std::function<void()> fn) {
    std::shared_ptr<State> state = m_state;
    const uint64_t generation = ++state->generation;
    state->fn = std::move(fn);
    state->timer.expires_after(std::chrono::milliseconds(ms));
    state->timer.async_wait([state, generation](const boost::system::error_code& error) {
      if (error || generation != state->generation || !state->fn)
        return;
      std::function<void()> fn = std::move(state->fn);
      state->fn = nullptr;
      fn();
    });
  }

  void cancel() {
    ++m_state->generation;
    // Moved out first: what the callable holds may own this wait.
    std::function<void()> dropped = std::move(m_state->fn);
    m_state->fn = nullptr;
    m_state->timer.cancel();
  }

  bool pending() const { return static_cast<bool>(m_state->fn); }

 private:
  struct State {
    explicit State(boost::asio::io_context& io) : timer(io) {}
    ClockTimer timer;
    uint64_t generation = 0;
    std::function<void()> fn;
  };
  std::shared_ptr<State> m_state;
};

}  // namespace UCC::UI
