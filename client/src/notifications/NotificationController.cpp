#include "notifications/NotificationController.h"

#include "common/Logger.h"

namespace Notifications {

void NotificationController::start() {
  LOG_DBG("[notifications] NotificationController::start");
}

void NotificationController::stop() {
  LOG_DBG("[notifications] NotificationController::stop");
}

}  // namespace Notifications
