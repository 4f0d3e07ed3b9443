// The meeting client's registry of attendee connections by session id, in
// the least form the meeting core uses: look-up, count, stop and the end of
// the session. Attendees are filed by add and remove.
//
// Threads: any; the registry is under its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>

#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/MeetingControllerBase.h"

namespace tb {

class AttendeesManager : public MeetingControllerBase {
 public:
  explicit AttendeesManager(std::shared_ptr<MeetingClient> meetingClient);
  ~AttendeesManager() override;

  // Empty when there is none.
  std::shared_ptr<MeetingAttendee> find(types::SessionId id) const;
  // The number of attendees; the meeting client passes the filter -2 (all).
  int32_t countAttendees(int32_t filter) const;
  // True when added as new.
  bool add(const std::shared_ptr<MeetingAttendee>& attendee);
  // True when one was removed.
  bool remove(types::SessionId id, bool distributedEnd = false);
  void stop(bool keepTimer, bool flag);
  // The call ended: every attendee is forgotten.
  void onSessionTerminated();
  bool isStopped() const;

 private:
  mutable std::shared_mutex m_lock;
  std::map<int32_t, std::shared_ptr<MeetingAttendee>> m_attendees;
  bool m_stopped = false;
};

}  // namespace tb
