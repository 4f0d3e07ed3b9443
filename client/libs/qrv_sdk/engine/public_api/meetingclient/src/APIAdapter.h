// The active-speaker manager's view of the running session, answered through
// the session's public API. Nothing is cached: each call reaches the session
// anew, so the adapter stays harmless once the session object is gone.
#pragma once

#include "meetingclient/src/ActiveSpeakerManagerImpl.h"
#include "meetingclient/src/proxies/MeetingFeatures.h"

namespace tb::meeting {

class MeetingSessionProxy;

// Thread: the caller's (the application's UI thread).
class APIAdapter : public ActiveSpeakerManagerImpl::Delegate {
 public:
  // The feature belongs to the session proxy that owns the manager and so
  // outlives this adapter.
  explicit APIAdapter(MeetingAttendeeFeature* feature) : feature_(feature) {}

  // The invalid id (0) before the user's own attendee exists.
  types::SessionId getSelfId() override;
  int32_t getSelfRole() override;
  bool isShowAttendees() override;
  // Always true, also when nobody has the id or the session is gone.
  bool setAttendeeSpeakerState(types::SessionId id, int32_t state) override;
  ActiveSpeakerManager::AttendeeHandle getAttendee(types::SessionId id) override;

 private:
  MeetingSessionProxy* proxy() const;

  MeetingAttendeeFeature* feature_;  // not owned
};

}  // namespace tb::meeting
