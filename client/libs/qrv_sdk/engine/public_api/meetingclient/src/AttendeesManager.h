// The meeting client's registry of attendee connections by session id, in
// the least form the meeting core and the attendees controller use: look-up,
// count, stop and the end of the session, bundles by audio key, and the
// change reports it passes on to the bundled-attendee delegate.
//
// Threads: any; the registry is under its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "meetingclient/Notifications.h"

#include "meetingclient/src/BundledAttendee.h"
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

  // Files the connection under the key; 0 (no bundle) and -1 (not shown)
  // file it under none.
  void associate(types::SessionId id, types::AudioKey key);
  // The bundle of the connections that share the attendee's audio key.
  std::shared_ptr<BundledAttendee> findBundle(types::SessionId id) const;
  // The bundle that holds the attendee.
  std::shared_ptr<BundledAttendee> findBundleOf(types::SessionId id) const;

  // Change reports: each goes to the bundled-attendee delegate with the
  // same values.
  void mediaChanged(types::SessionId id, uint32_t flags);
  void muteChanged(types::SessionId id, types::MutePolicy p1, types::MutePolicy p2, types::MutePolicy p3, bool muted);
  void holdChanged(types::SessionId id, bool h1, bool h2, bool h3);
  void roleChanged(types::SessionId id, types::CallRole role);
  void tagsChanged(types::SessionId id, types::CallTags tags);
  void nameChanged(types::SessionId id, const std::string& name, bool custom);
  void callingNumberChanged(types::SessionId id, const std::string& number);
  void qaRequestChanged(types::SessionId id, bool on);
  void qaTalkChanged(types::SessionId id, bool on);
  void lobbyAdmitted(types::SessionId id);
  void lobbyRejected(types::SessionId id);
  void roomEntered(types::SessionId id, int32_t room);
  void roomLeft(types::SessionId id, int32_t room);

 private:
  IBundledAttendeeNotificationsDelegate* bundled() const;
  void unbundleLocked(const std::shared_ptr<MeetingAttendee>& attendee);

  mutable std::shared_mutex m_lock;
  std::map<uint32_t, std::shared_ptr<MeetingAttendee>> m_attendees;
  std::map<int32_t, std::shared_ptr<BundledAttendee>> m_bundles;
  bool m_stopped = false;
};

}  // namespace tb
