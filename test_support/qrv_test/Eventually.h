// Waiting in tests without fixed sleeps: for a condition, with a generous
// limit, while running an event loop's handlers, and for a call run on an
// event loop's thread.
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

// Runs the loop's handlers one at a time, from this thread, until the
// condition holds (it is asked after each one); waits at most `slice` for
// the next handler. False after the limit.
template <class Condition>
bool runHandlersUntil(ASIO::EventLoop& loop, Condition condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10),
                      std::chrono::milliseconds slice = std::chrono::milliseconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  loop.m_ioService.restart();
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    loop.m_ioService.run_one_for(slice);
    loop.m_ioService.restart();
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
