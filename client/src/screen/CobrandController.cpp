#include "screen/CobrandController.h"

#include <utility>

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
  // Weak: the controller holds its task, and a task that never ends must not
  // keep both alive.
  task->onFinished = [weak = weak_from_this()](TaskGetCobrandData& done) {
    auto self = weak.lock();
    if (!self || !done.ready) return;
    self->style_ = done.stylePath.string();
    postUIEvent(self->eventName);
  };
  async::task_list::add(task);
  // The first step asks for the brand's data now rather than on the list's
  // next pass.
  task->step();
}

void CobrandController::start(const std::string& brand) {
  brand_ = brand;
  if (!brand_.empty()) start();
}

}  // namespace Screen
