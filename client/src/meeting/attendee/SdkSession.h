// What the attendee model reads of the SDK's active meeting session: live
// attendees by id, the query over all attendees, conference attributes,
// the group state, the screen-sharing feature and the active-speaker
// manager. Every lookup starts from the active session, so each answers a
// neutral value (empty, false, 0) when no session is active.
//
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "meetingclient/Types.h"

namespace tb {
class MeetingAttendeePublic;
class MeetingAttendeeReadonly;
}  // namespace tb
namespace tb::meeting {
class ActiveSpeakerManager;
}

namespace Meeting::Attendee {

class SdkSession {
 public:
  // Returns true to go on, false to stop.
  using Visitor = std::function<bool(const tb::MeetingAttendeeReadonly&)>;

  virtual ~SdkSession() = default;
  // A session exists and reports itself started.
  virtual bool isActive() = 0;
  // The live attendee (its bundle) of that connection; empty when unknown.
  virtual std::shared_ptr<tb::MeetingAttendeePublic> attendee(tb::types::SessionId id) = 0;
  // Visits every attendee in id order, moderator consoles left out; false
  // when no session ran the query. The visit is over when it returns.
  virtual bool queryAttendees(const Visitor& visitor) = 0;
  // Empty without a session.
  virtual std::optional<int32_t> conferenceAttribute(int32_t id) = 0;
  // The hold flag of the group's state (group 2: participants).
  virtual bool groupStateFlag(int32_t group) = 0;
  // The session's active-speaker manager, making the session when there is
  // none yet; empty without a meeting client.
  virtual std::shared_ptr<tb::meeting::ActiveSpeakerManager> activeSpeakerManager() = 0;
  // The screen-sharing feature: whether the session has one, its current
  // presenter (0 none), the presenter of a breakout room (0 none), and the
  // two stop requests.
  virtual bool hasScreenSharingFeature() = 0;
  virtual tb::types::SessionId presenterId() = 0;
  virtual tb::types::SessionId roomPresenter(int32_t room) = 0;
  virtual void stopPresenter() = 0;
  virtual void stopPresenterPromotion() = 0;
  // The session's Q&A mode and lock flag; false without a session.
  virtual bool isQAMode() { return false; }
  virtual bool isLocked() { return false; }
  // Asks the dial-out feature to drop a telephone dial-out.
  virtual void dropDialout(uint32_t /*dialoutId*/) {}
  // The sub-conference feature's room commands and the session's timer
  // deletion; nothing without a session.
  virtual void createRooms(int32_t /*count*/) {}
  virtual void closeAllRooms() {}
  virtual void updateRooms(const std::set<uint32_t>& /*rooms*/) {}
  virtual void setRoomTimeout(int32_t /*room*/, uint32_t /*seconds*/, bool /*close*/) {}
  virtual void deleteTimer(uint64_t /*timerId*/) {}
};

// The session the attendee model uses: by default the SDK holder's meeting
// session; tests install their own. Never null.
SdkSession& sdkSession();
// The same while a session is active, held for as long as the caller keeps
// it; empty otherwise.
std::shared_ptr<SdkSession> activeSdkSession();
// Empty restores the default.
void setSdkSession(std::shared_ptr<SdkSession> session);

}  // namespace Meeting::Attendee
