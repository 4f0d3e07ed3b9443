// Waiting in tests without fixed sleeps: for a condition, with a generous
// limit, and for a call run on an event loop's thread.
#pragma once

#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "common/EventLoop.h"

namespace qrv_test {

// Polls the condition every `interval` until it holds or the limit has
// passed; answers whether it holds.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::microseconds interval = std::chrono::milliseconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

// Runs the call on the loop and waits for its result.
template <class Call>
auto onLoop(ASIO::EventLoop& loop, Call call) -> decltype(call()) {
  std::packaged_task<decltype(call())()> task(std::move(call));
  auto result = task.get_future();
  loop.post([&task] { task(); });
  return result.get();
}

}  // namespace qrv_test
