#include "system/SystemSessionController.h"

#include "common/Logger.h"

namespace Controllers {

void SystemSessionController::start() {
  LOG_DBG("[system session] SystemSessionController::start");
}

void SystemSessionController::stop() {
  LOG_DBG("[system session] SystemSessionController::stop");
}

void SystemSessionController::onMeetingActive(bool active) {
  LOG_DBG("[system session] SystemSessionController::onMeetingActive %d", active ? 1 : 0);
  meetingActive_ = active;
}

bool SystemSessionController::meetingActive() const {
  return meetingActive_;
}

}  // namespace Controllers
