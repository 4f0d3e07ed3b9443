// The attendee connections reported between the making of a conference and
// its entry, so that none reported before the attendee manager exists is
// lost: the conference makes the list when it is made, copies the ids at
// entry into the manager and then deletes the list, which ends the
// following.
//
// Thread: UI thread only.
#pragma once

#include <vector>

#include "meetingclient/Notifications.h"

namespace Meeting::Attendee {

class AttendeeIdList : public tb::BundledAttendeeNotificationsNullDelegate {
 public:
  // Follows the attendee notifications from here on.
  AttendeeIdList();
  ~AttendeeIdList() override;
  AttendeeIdList(const AttendeeIdList&) = delete;
  AttendeeIdList& operator=(const AttendeeIdList&) = delete;

  void onAttendeeJoined(const tb::types::SessionId& id) override;
  void onAttendeeLeft(const tb::types::SessionId& id) override;

  // In the order of arrival. A join appends (a repeated join too); a
  // departure removes the first entry of that id.
  std::vector<tb::types::SessionId> ids;
};

}  // namespace Meeting::Attendee
