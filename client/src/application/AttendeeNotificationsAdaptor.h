// The adaptor of the attendee notifications.
#pragma once

#include "application/OneToManyGUIAdaptor.h"
#include "meetingclient/Notifications.h"

namespace Application {

// Overrides only joining, leaving and mute changes; no listener subscribes to it.
// Thread: the SDK calls the operations on any of its threads; each one copies
// its arguments and posts them to the UI thread.
template <class G>
class AttendeeNotificationsAdaptorBase : public DelegateAdaptorBase<tb::AttendeeNotificationsNullDelegate, G> {
 public:
  using D = tb::AttendeeNotificationsNullDelegate;

  void onAttendeeJoined(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onAttendeeJoined(a1); }); }
  void onAttendeeLeft(const tb::types::SessionId& a1) override { this->post([a1](D* d) { d->onAttendeeLeft(a1); }); }
  void onAttendeeMuteChanged(const tb::types::SessionId& a1, tb::types::MutePolicy a2, tb::types::MutePolicy a3, tb::types::MutePolicy a4, bool a5) override { this->post([a1, a2, a3, a4, a5](D* d) { d->onAttendeeMuteChanged(a1, a2, a3, a4, a5); }); }
};

}  // namespace Application
