// The screen-sharing controller's hand-over to its delegate, shared by the
// sources the controller is written in.
#pragma once

#include "meetingclient/Notifications.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/ScreenSharingController.h"

namespace tb {

template <class F>
void ScreenSharingController::notify(F f) const {
  if (ScreenSharingNotifications* d = client->getScreenSharingNotificationsDelegate()) f(*d);
}

}  // namespace tb
