// The application's receivers of the meeting client's notifications, one per
// notification interface it listens to. The meeting client keeps plain
// pointers to them until the SDK is released, which happens in finalize,
// before the application object (and so these) goes away.
#pragma once

#include <memory>

#include "application/AttendeeNotificationsAdaptor.h"
#include "application/BroadcasterPresentationNotificationsAdaptor.h"
#include "application/BroadcasterRecordingNotificationsAdaptor.h"
#include "application/BundledAttendeeNotificationsAdaptor.h"
#include "application/OneToManyGUIAdaptor.h"
#include "application/ScreenSharingNotificationsAdaptor.h"
#include "application/SessionNotificationsAdaptor.h"
#include "application/VideoNotificationsAdaptor.h"
#include "application/VoIPNotificationsAdaptor.h"
#include "meetingclient/DelegatesProvider.h"

namespace Application {

using SessionNotificationsAdaptor =
    SessionNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::SessionNotificationsNullDelegate>>;
using AttendeeNotificationsAdaptor =
    AttendeeNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::AttendeeNotificationsNullDelegate>>;
using BundledAttendeeNotificationsAdaptor =
    BundledAttendeeNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::BundledAttendeeNotificationsNullDelegate>>;
using VideoNotificationsAdaptor =
    VideoNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::VideoNotificationsNullDelegate>>;
using ScreenSharingNotificationsAdaptor =
    ScreenSharingNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::ScreenSharingNotificationsNullDelegate>>;
using VoIPNotificationsAdaptor =
    VoIPNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::VoIPNotificationsNullDelegate>>;
using BroadcasterRecordingNotificationsAdaptor = BroadcasterRecordingNotificationsAdaptorBase<
    OneToManyGUIAdaptor<tb::BroadcasterRecordingNotificationsNullDelegate>>;
using BroadcasterPresentationNotificationsAdaptor = BroadcasterPresentationNotificationsAdaptorBase<
    OneToManyGUIAdaptor<tb::BroadcasterPresentationNotificationsNullDelegate>>;

// The adaptors are instantiated once, in NotificationAdaptors.cpp.
extern template class SessionNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::SessionNotificationsNullDelegate>>;
extern template class AttendeeNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::AttendeeNotificationsNullDelegate>>;
extern template class BundledAttendeeNotificationsAdaptorBase<
    OneToManyGUIAdaptor<tb::BundledAttendeeNotificationsNullDelegate>>;
extern template class VideoNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::VideoNotificationsNullDelegate>>;
extern template class ScreenSharingNotificationsAdaptorBase<
    OneToManyGUIAdaptor<tb::ScreenSharingNotificationsNullDelegate>>;
extern template class VoIPNotificationsAdaptorBase<OneToManyGUIAdaptor<tb::VoIPNotificationsNullDelegate>>;
extern template class BroadcasterRecordingNotificationsAdaptorBase<
    OneToManyGUIAdaptor<tb::BroadcasterRecordingNotificationsNullDelegate>>;
extern template class BroadcasterPresentationNotificationsAdaptorBase<
    OneToManyGUIAdaptor<tb::BroadcasterPresentationNotificationsNullDelegate>>;

// Listeners subscribe to the member of their interface, on the UI thread.
//
// Thread: see each adaptor.
struct NotificationAdaptors {
  SessionNotificationsAdaptor session;
  AttendeeNotificationsAdaptor attendee;
  BundledAttendeeNotificationsAdaptor bundledAttendee;
  VideoNotificationsAdaptor video;
  ScreenSharingNotificationsAdaptor screenSharing;
  VoIPNotificationsAdaptor voip;
  BroadcasterRecordingNotificationsAdaptor recordingBroadcaster;
  BroadcasterPresentationNotificationsAdaptor presentationBroadcaster;

  // A new delegate set for the meeting client's init with these adaptors
  // installed; the kinds without an adaptor keep the set's null delegates.
  std::shared_ptr<tb::IDelegatesConfiguration> delegates();
};

}  // namespace Application
