// Runs the UI thread's message window and task list until a condition
// holds, for the tests that talk to the local service in real time.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "application/MessageWindow.h"
#include "async/Async.h"

namespace qrv_test {

// False when cond still does not hold after 60 s.
inline bool runUiUntil(Application::MessageWindow& window, const std::function<bool()>& cond) {
  auto* context = static_cast<GMainContext*>(window.context());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(context, FALSE);
    async::task_list::global().step();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace qrv_test
