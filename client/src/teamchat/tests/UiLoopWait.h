// Waiting on the UI loop in the team-chat tests that talk to the local
// service: the loop runs until a condition holds (or a generous deadline),
// and runs on for a few turns after a client went.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"

namespace team_chat_server_test {

inline bool runUiUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition() && std::chrono::steady_clock::now() < deadline) {
    Application::runOnUIThread([] {});
    Application::postQuitMessage(0);
    Application::runMessageLoop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// What the clients' threads posted while they went away.
inline void drainUi() {
  for (int i = 0; i < 20; ++i) {
    Application::postQuitMessage(0);
    Application::runMessageLoop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace team_chat_server_test
