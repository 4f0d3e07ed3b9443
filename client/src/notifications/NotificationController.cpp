#include "notifications/NotificationController.h"

#include "common/Logger.h"

namespace Notifications {

void NotificationController::start() {
  LOG_DBG("[notifications] NotificationController::start");
  if (queue_) queue_->stop();
  queue_ = std::make_shared<NotificationQueue>(display_);
  plain_ = std::make_shared<PlainSource>();
}

void NotificationController::stop() {
  LOG_DBG("[notifications] NotificationController::stop");
  plain_.reset();
  if (queue_) queue_->stop();
  queue_.reset();
}

void NotificationController::post(const Notification& notification) {
  if (!queue_ || !plain_) {
    LOG_WRN("[notifications] A notification posted while the controller is stopped is dropped");
    return;
  }
  plain_->push(std::make_shared<Notification>(notification));
  queue_->addSource(plain_);
}

void NotificationController::addSource(const std::shared_ptr<Source>& source) {
  if (!queue_) {
    LOG_WRN("[notifications] A source registered while the controller is stopped is dropped");
    return;
  }
  queue_->addSource(source);
}

}  // namespace Notifications
