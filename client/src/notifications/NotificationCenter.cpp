#include "notifications/NotificationCenter.h"

#include "common/Logger.h"

namespace Notifications {

void NotificationCenter::onBalloonClicked() {
  if (!clickTarget_) {
    LOG_WRN("[notifications] A click on a notification has no target");
    return;
  }
  clickTarget_->showMainWindow();
  if (!current) return;
  switch (current->kind) {
    case kindAttendeeList:
      clickTarget_->showAttendeeList();
      break;
    case kindChat:
      clickTarget_->openChat(current->chatId);
      break;
    case kindUpdates:
      clickTarget_->showSettings(kUpdatesPanel);
      break;
    case kindProfile:
      clickTarget_->showSettings(kProfilePanel);
      break;
    default:
      break;
  }
}

}  // namespace Notifications
