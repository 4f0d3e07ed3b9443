// Waiting for conditions, and the test's own thread standing in for a UI
// thread, for tests of the softphone client.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace spc_test {

inline bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// What a client posts to its UI thread waits here until the test pumps it.
class TaskQueue {
 public:
  void post(std::function<void()> task) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_tasks.push_back(std::move(task));
  }
  size_t queued() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tasks.size();
  }
  // One turn of the UI loop: what was queued before it began.
  void turn() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      batch.swap(m_tasks);
    }
    for (auto& task : batch) task();
  }
  // Runs what was posted until the condition holds; false when it does not
  // within the limit.
  bool pumpUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(40)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      turn();
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::mutex m_lock;
  std::deque<std::function<void()>> m_tasks;
};

}  // namespace spc_test
