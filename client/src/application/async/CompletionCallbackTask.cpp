#include "async/CompletionCallbackTask.h"

#include <cassert>
#include <utility>

#include "async/TaskList.h"

namespace async {

completionCallbackTask::completionCallbackTask(std::shared_ptr<job> awaited,
                                               std::function<void()> callback)
    : awaited_(std::move(awaited)), callback_(std::move(callback)) {
  assert(awaited_ && callback_);
}

void completionCallbackTask::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    while (!awaited_->isFinished()) BOOST_ASIO_CORO_YIELD;
    callback_();
  }
}

void addCompletionCallback(std::shared_ptr<job> awaited, std::function<void()> callback) {
  auto task = std::make_shared<completionCallbackTask>(awaited, std::move(callback));
  task_list::follow(awaited, task);
  task_list::add(std::move(task));
}

}  // namespace async
