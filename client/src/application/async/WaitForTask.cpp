#include "async/WaitForTask.h"

#include <cassert>
#include <memory>
#include <utility>

#include "async/TaskList.h"

namespace async {

waitForTask::waitForTask(std::function<bool()> condition, std::function<void()> action)
    : condition_(std::move(condition)), action_(std::move(action)) {
  assert(condition_ && action_);
}

void waitForTask::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    while (!condition_()) BOOST_ASIO_CORO_YIELD;
    action_();
  }
}

std::shared_ptr<job> waitFor(std::function<bool()> condition, std::function<void()> action) {
  auto task = std::make_shared<waitForTask>(std::move(condition), std::move(action));
  task_list::add(task);
  return task;
}

}  // namespace async
