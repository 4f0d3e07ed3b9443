#include "application/NotificationAdaptors.h"

namespace Application {

template class SessionNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::SessionNotificationsNullDelegate>>;
template class AttendeeNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::AttendeeNotificationsNullDelegate>>;
template class BundledAttendeeNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::BundledAttendeeNotificationsNullDelegate>>;
template class VideoNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::VideoNotificationsNullDelegate>>;
template class ScreenSharingNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::ScreenSharingNotificationsNullDelegate>>;
template class VoIPNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::VoIPNotificationsNullDelegate>>;
template class BroadcasterRecordingNotificationsAdaptorBase<
    OneToManyGUIAdaptor<tb::BroadcasterRecordingNotificationsNullDelegate>>;
template class BroadcasterPresentationNotificationsAdaptorBase<
    OneToManyGUIAdaptor<tb::BroadcasterPresentationNotificationsNullDelegate>>;

std::shared_ptr<tb::IDelegatesConfiguration> NotificationAdaptors::delegates() {
  auto set = tb::DelegatesProvider::create();
  set->setSessionNotificationsDelegate(&session)
      .setAttendeeNotificationsDelegate(&attendee)
      .setBundledAttendeeNotificationsDelegate(&bundledAttendee)
      .setVideoNotificationsDelegate(&video)
      .setVoIPNotificationsDelegate(&voip)
      .setScreenSharingNotificationsDelegate(&screenSharing)
      .setRecordingBroadcasterNotificationsDelegate(&recordingBroadcaster)
      .setPresentationBroadcasterNotificationsDelegate(&presentationBroadcaster);
  return set;
}

}  // namespace Application
