#include "meeting/postmeeting/SessionStateSummary.h"

#include "application/AppRegistry.h"
#include "i18n/Translate.h"
#include "notifications/NotificationController.h"

namespace Meeting {

void SessionStateSummary::publish() {
  if (finished) return;
  if (auto notifications = Application::App::getNotificationController())
    notifications->addSource(shared_from_this());
}

std::shared_ptr<Notifications::Notification> SessionStateSummary::next() {
  if (finished) return nullptr;
  const char* text = nullptr;
  if (qaModeChanged) {
    qaModeChanged = false;
    text = qaMode ? "Q&A session has started" : "Q&A session is over";
  } else if (hostMuteChanged) {
    hostMuteChanged = false;
    text = hostMuted ? "You've been muted by host" : "You have been unmuted by host";
  }
  if (!text) return nullptr;
  auto notice = std::make_shared<Notifications::Notification>();
  notice->text = I18n::translate(text);
  return notice;
}

}  // namespace Meeting
