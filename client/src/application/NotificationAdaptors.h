// The application's receivers of the meeting client's notifications, one per
// notification interface it listens to. The meeting client keeps plain
// pointers to them until the SDK is released, which happens in finalize,
// before the application object (and so these) goes away.
#pragma once

#include "meetingclient/Notifications.h"

namespace Application {

// Thread: the meeting client calls them on its threads.
struct NotificationAdaptors {
  tb::SessionNotificationsNullDelegate session;
  tb::AttendeeNotificationsNullDelegate attendee;
  tb::BundledAttendeeNotificationsNullDelegate bundledAttendee;
  tb::VideoNotificationsNullDelegate video;
  tb::ScreenSharingNotificationsNullDelegate screenSharing;
  tb::VoIPNotificationsNullDelegate voip;
  tb::BroadcasterRecordingNotificationsNullDelegate recordingBroadcaster;
  tb::BroadcasterPresentationNotificationsNullDelegate presentationBroadcaster;
};

}  // namespace Application
