#include "screen/CobrandController.h"

#include <utility>

#include "async/CompletionCallbackTask.h"
#include "async/TaskList.h"
#include "common/Logger.h"
#include "ui/UIEvents.h"

namespace Screen {

CobrandController::CobrandController() : CobrandController(CobrandEnvironment::application()) {}

CobrandController::CobrandController(CobrandEnvironment environment)
    : Controllers::WithStateChangedSignal("cobrand-style-change"), environment_(std::move(environment)) {}

void CobrandController::start() {
  LOG_DBG("[cobrand] CobrandController::start");
  std::shared_ptr<async::job> previous;
  if (task_ && !task_->isFinished()) previous = task_;
  auto task = std::make_shared<TaskGetCobrandData>(brand_, environment_, std::move(previous));
  task_ = task;
  async::task_list::add(task);
  async::addCompletionCallback(task, [self = shared_from_this(), task] {
    if (!task->ready) return;
    self->style_ = task->stylePath.string();
    postUIEvent(self->eventName);
  });
}

void CobrandController::start(const std::string& brand) {
  brand_ = brand;
  if (!brand_.empty()) start();
}

}  // namespace Screen
