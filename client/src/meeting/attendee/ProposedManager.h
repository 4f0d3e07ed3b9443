// The attendee proposed as the next screen-sharing presenter.
//
// Thread: UI thread only. A member of the attendee manager, which outlives
// it; registered with the screen-sharing notification adaptor from
// construction to destruction. The proposal notifications are handled once
// presenter proposals are built; until then a proposal is set through
// propose().
#pragma once

#include <memory>

#include "meetingclient/Notifications.h"

namespace Meeting::Attendee {

class ConferenceAttendee;
class ConferenceAttendeeCacheManager;

class ProposedManager : public tb::ScreenSharingNotificationsNullDelegate {
 public:
  explicit ProposedManager(ConferenceAttendeeCacheManager* cache);
  ~ProposedManager() override;
  ProposedManager(const ProposedManager&) = delete;
  ProposedManager& operator=(const ProposedManager&) = delete;

  // Marks the cached attendee of that connection as proposed.
  void propose(tb::types::SessionId id);
  // Drops the proposal and reports the change for its attendee.
  void clear();
  // 0 when nobody is proposed.
  tb::types::SessionId proposedId() const { return proposedId_; }

 private:
  ConferenceAttendeeCacheManager* cache_;  // not owned
  tb::types::SessionId proposedId_;
  std::shared_ptr<ConferenceAttendee> proposed_;
};

}  // namespace Meeting::Attendee
