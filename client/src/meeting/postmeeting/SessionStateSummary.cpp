/*
 * Turns flagged state changes into at most one desktop notice per call. publish() registers the
 * object as a source, so a shared_ptr must own it; next() later reads the flags, and several
 * changes of one kind before a call collapse into the latest value.
 */
#include "meeting/postmeeting/SessionStateSummary.h"

#include "registry/AppRegistry.h"
#include "i18n/Translate.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "notifications/NotificationController.h"

namespace Meeting {

void SessionStateSummary::publish() {
  if (finished) return;
  if (auto notifications = Application::App::getNotificationController())
    notifications->addSource(shared_from_this());
}

std::shared_ptr<Notifications::Notification> SessionStateSummary::next() {
  if (finished) return nullptr;
  // Hosts run Q&A themselves, and in a breakout room neither notice concerns
  // the user.
  auto manager = currentAttendeeManager();
  // Without a known self attendee both checks below come out false, and the notice is given.
  auto self = manager ? manager->selfAttendee : nullptr;
  const bool host = self && self->isHostRole();
  const bool inRoom = self && self->room > 0;
  const char* text = nullptr;
  if (qaModeChanged) {
    // Cleared before the host and room checks, so a suppressed notice is dropped rather than shown
    // later.
    qaModeChanged = false;
    if (host || inRoom) return nullptr;
    text = qaMode ? "Q&A session has started" : "Q&A session is over";
  } else if (hostMuteChanged) {
    hostMuteChanged = false;
    if (inRoom) return nullptr;
    text = hostMuted ? "You've been muted by host" : "You have been unmuted by host";
  }
  if (!text) return nullptr;
  auto notice = std::make_shared<Notifications::Notification>();
  notice->text = I18n::translate(text);
  return notice;
}

}  // namespace Meeting
