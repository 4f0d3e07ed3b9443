// Runs the UI thread's message window and task list until a condition
// holds, for the tests that talk to the local service in real time.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

#include "application/MessageWindow.h"
#include "async/Async.h"
#include "qrv_test/UiLoop.h"

namespace qrv_test {

// False when cond still does not hold after 60 s.
inline bool runUiUntil(Application::MessageWindow& window, const std::function<bool()>& cond) {
  return runLoopUntil(contextOf(window), cond, std::chrono::seconds(60), [] { async::task_list::global().step(); });
}

}  // namespace qrv_test
