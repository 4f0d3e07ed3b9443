// The remote-file worker of thumbnail tests: tasks wait in a queue until the
// test runs them on its own thread, followed by what they posted to the UI
// thread (the test's message window must exist).
#pragma once

#include <deque>
#include <functional>
#include <utility>

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"

namespace remotefile_test {

struct ManualWorker {
  std::function<void(std::function<void()>)> hook() {
    return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
  }
  void run() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
    Application::runOnUIThread([] { Application::postQuitMessage(0); });
    Application::runMessageLoop();
  }
  bool empty() const { return tasks.empty(); }
  size_t size() const { return tasks.size(); }

  std::deque<std::function<void()>> tasks;
};

}  // namespace remotefile_test
