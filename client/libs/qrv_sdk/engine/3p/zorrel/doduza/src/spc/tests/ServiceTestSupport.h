// A wait for a condition, for tests that talk to the local phone service.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace spc_test {

inline bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace spc_test
