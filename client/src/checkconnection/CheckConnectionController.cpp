#include "checkconnection/CheckConnectionController.h"

#include <cstdio>

#include "async/TaskList.h"
#include "checkconnection/TaskCheckConnection.h"
#include "common/Logger.h"
#include "ui/UIEvents.h"

namespace CheckConnection {

std::string formatMeasurement(bool latency, uint32_t value) {
  char text[32];
  if (latency)
    std::snprintf(text, sizeof text, "%ums", value);
  else if (value <= 1024)
    std::snprintf(text, sizeof text, "%uKb/s", value);
  else if (value <= 10240)
    std::snprintf(text, sizeof text, "%.1fMb/s", static_cast<double>(value) / 1024.0);
  else
    return "OK";
  return text;
}

int32_t* CheckConnectionController::State::stage(int32_t index) {
  switch (index) {
    case kOnlineConfiguration: return &onlineConfiguration;
    case kWebServices: return &webServices;
    case kMediaServer: return &mediaServer;
    case kAvailableBandwidth: return &availableBandwidth;
    case kNoStage: return &fifth;
    default: return nullptr;
  }
}

CheckConnectionController::CheckConnectionController() : WithStateChangedSignal(kEventName) {
  LOG_INF("[CheckConnection] CheckConnectionController constructor");
}

CheckConnectionController::~CheckConnectionController() {
  LOG_INF("[CheckConnection] CheckConnectionController destructor");
}

void CheckConnectionController::reset() { state_ = State(); }

void CheckConnectionController::start() {
  reset();
  if (!task_) task_ = std::make_shared<TaskCheckConnection>(shared_from_this());
  async::task_list::add(task_);
}

void CheckConnectionController::stop() {
  reset();
  // The pages only: native listeners hear of the check's own changes.
  postUIEvent(eventName);
  if (!task_) return;
  task_->stop();
  task_.reset();
}

void CheckConnectionController::stageStarted(int32_t stage) {
  if (int32_t* s = state_.stage(stage)) *s = kInProgress;
  notifyStateChanged();
}

void CheckConnectionController::stageFinished(int32_t stage, bool ok) {
  if (ok) {
    if (int32_t* s = state_.stage(stage)) *s = kSuccess;
  } else {
    for (int32_t later = stage; later <= kNoStage; ++later)
      if (int32_t* s = state_.stage(later)) *s = kFail;
  }
  notifyStateChanged();
}

void CheckConnectionController::setError(int32_t stage, const std::string& text) {
  state_.report.message = text;
  state_.report.failedTest = stage;
}

void CheckConnectionController::setResult(int32_t kind, const std::string& text) {
  if (kind == kLatency) state_.latency = text;
  if (kind == kDownloadSpeed) state_.downloadSpeed = text;
  if (kind == kUploadSpeed) state_.uploadSpeed = text;
  notifyStateChanged();
}

}  // namespace CheckConnection
