// The application's model of the attendees of the running conference: one
// ConferenceAttendee per SDK attendee connection, cached by session id and
// by user id, kept current from the SDK's attendee and session
// notifications and republished as signals. The list-level signal
// attendeesChanged is throttled to one call per 950 ms (trailing).
//
// One manager exists per conference: the conference makes it with
// make_shared while it initialises, starts it, stops it when it ends and
// drops it. Notifications arrive only between start and stop; lookups and
// signals work from construction to destruction and answer empty without
// an active session. Cached attendees stay cached until the manager goes.
//
// Thread: UI thread only; no locks of its own.
#pragma once

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "meeting/attendee/AbstractAttendee.h"
#include "meeting/attendee/ConferenceAttendeeCacheManager.h"
#include "meeting/attendee/ConferenceServices.h"
#include "meeting/attendee/DirectorManager.h"
#include "meeting/attendee/ProposedManager.h"
#include "meetingclient/Notifications.h"

namespace async {
class throttleCallTask;
}
namespace tb {
class MeetingAttendeeReadonly;
}
namespace tb::meeting {
class ActiveSpeakerManager;
}
namespace Meeting {
class AttendeeNotifications;
}

namespace Meeting::Attendee {

class ConferenceAttendee;
class DialOutAttendeeManager;
class QAQueue;
class WaitingList;

class AttendeeManager : public tb::BundledAttendeeNotificationsNullDelegate,
                        public tb::SessionNotificationsNullDelegate,
                        public ConferenceAttendeeCacheManager,
                        public std::enable_shared_from_this<AttendeeManager> {
 public:
  // The local attendee's connection and the connections present at join.
  AttendeeManager(tb::types::SessionId localId, const std::vector<tb::types::SessionId>& ids);
  ~AttendeeManager() override;
  AttendeeManager(const AttendeeManager&) = delete;
  AttendeeManager& operator=(const AttendeeManager&) = delete;

  // withLobby: fill the waiting list with the attendees already waiting.
  void start(bool withLobby);
  void stop();

  // The cached attendee, or one made from the SDK attendee and cached.
  std::shared_ptr<ConferenceAttendee> getAttendee(tb::types::SessionId id);
  std::shared_ptr<ConferenceAttendee> getAttendeeByUserId(uint64_t userId);
  // The local attendee has role 1; false while it is unknown.
  bool isLocalHost() const;
  bool isSelf(const AttendeeKey& key) const;
  uint32_t attendeesCount();
  // Attendees presenting video (media bit 4) in the local user's room.
  uint32_t flaggedAttendeesCount();
  // Made on first use from the attendees that asked to speak.
  std::shared_ptr<QAQueue> qaQueue();
  std::shared_ptr<DialOutAttendeeManager> dialOutAttendeeManager() const { return dialOutManager_; }
  std::shared_ptr<DialOutAttendeeManager> dialOutManager() const { return dialOutManager_; }
  std::shared_ptr<WaitingList> waitingListPtr() const { return waitingList; }
  std::shared_ptr<tb::meeting::ActiveSpeakerManager> activeSpeakers() const { return activeSpeakerManager; }
  const std::set<tb::types::SessionId>& hidden() const { return hiddenAttendees; }
  tb::types::SessionId broadcaster() const { return broadcasterId; }
  // 3: a video broadcaster.
  int32_t broadcasterKind() const { return broadcasterType; }
  bool attendeesShown() const { return showAttendees; }
  // Reports the avatar change once a loading avatar has finished.
  void watchAvatar(tb::types::SessionId id, std::shared_ptr<Avatar> state);
  bool isAvatarPending(tb::types::SessionId id) const { return pendingAvatars.count(id) != 0; }
  // Rejected from the lobby and not yet gone; an attendee leaves this set
  // only after its attendee-left signal.
  bool isRejectedFromLobby(tb::types::SessionId id) const { return rejectedFromLobby.count(id) != 0; }

  // --- ConferenceAttendeeCacheManager ---
  std::shared_ptr<ConferenceAttendee> findByUserId(uint64_t userId) override;
  std::shared_ptr<ConferenceAttendee> findBySessionId(tb::types::SessionId id) override;
  void notifyChanged(tb::types::SessionId id, ChangedReason reason) override;

  // --- attendee notifications ---
  void onAttendeeJoined(const tb::types::SessionId& id) override;
  void onAttendeeLeft(const tb::types::SessionId& id) override;
  void onAttendeeAudioKeyChanged(const tb::types::SessionId& id, const tb::types::AudioKey& key) override;
  void onAttendeeMediaChanged(const tb::types::SessionId& id, unsigned flags) override;
  void onAttendeeNameChanged(const tb::types::SessionId& id, const std::string& name, bool original) override;
  void onAttendeeRoleChanged(const tb::types::SessionId& id, tb::types::CallRole role) override;
  void onAttendeeTagsChanged(const tb::types::SessionId& id, const tb::types::CallTags& tags) override;
  void onAttendeeCallingNumberChanged(const tb::types::SessionId& id, const std::string& number) override;
  void onAttendeeMuteChanged(const tb::types::SessionId& id, tb::types::MutePolicy selfPolicy,
                             tb::types::MutePolicy policy, tb::types::MutePolicy qaPolicy, bool muted) override;
  void onAttendeeHoldChanged(const tb::types::SessionId& id, bool bySelf, bool byModerator, bool byGroup) override;
  void onAttendeeQARequestChanged(const tb::types::SessionId& id, bool on) override;
  void onAttendeeQATalkChanged(const tb::types::SessionId& id, bool on) override;
  void onAttendeeSubconferenceEntered(const tb::types::SessionId& id, int room) override;
  void onAttendeeSubconferenceLeft(const tb::types::SessionId& id, int room) override;
  void onAttendeeReaction(const tb::types::SessionId& id, tb::types::ReactionType reaction) override;
  // Admitted or rejected: either way the attendee has left the lobby.
  void onAttendeeLobbyAdmitted(const tb::types::SessionId& id) override;
  void onAttendeeLobbyRejected(const tb::types::SessionId& id) override;
  void onBundleMembershipChanged(bool added, const tb::types::SessionId& id, const std::string& text) override;

  // --- session notifications ---
  void onConferenceAttributeChanged(const tb::meeting::Attribute& attribute) override;
  void onOwnRoleChanged(tb::types::CallRole role) override;

  boost::signals2::signal<void(tb::types::SessionId, ChangedReason)> attendeeChanged;
  boost::signals2::signal<void()> attendeesChanged;
  // id, broadcaster (player) kind, appeared or went away.
  boost::signals2::signal<void(tb::types::SessionId, int32_t, bool)> broadcasterChanged;
  boost::signals2::signal<void(tb::types::SessionId)> attendeeJoined;
  boost::signals2::signal<void(tb::types::SessionId)> attendeeLeft;
  boost::signals2::signal<void(bool)> showAttendeesChanged;
  // Attendees' media changed, or an attendee came or went: the video sender
  // count is stale.
  boost::signals2::signal<void()> mediaChanged;

  // The local user's attendee; empty when the SDK did not know it when the
  // manager was made.
  std::shared_ptr<ConferenceAttendee> selfAttendee;

 private:
  // Kind 1 connections that do not broadcast are never reported.
  static bool isHiddenKind(const tb::MeetingAttendeeReadonly& attendee);
  void armThrottle();
  void leaveLobby(tb::types::SessionId id);
  void recount();
  void showRoleToast(const tb::types::CallTags& tags);

  bool showAttendees = true;
  std::shared_ptr<tb::meeting::ActiveSpeakerManager> activeSpeakerManager;
  std::shared_ptr<DialOutAttendeeManager> dialOutManager_;
  std::map<tb::types::SessionId, std::shared_ptr<ConferenceAttendee>> attendeesBySessionId;
  std::map<uint64_t, std::shared_ptr<ConferenceAttendee>> attendeesByUserId;
  std::set<tb::types::SessionId> pendingAvatars;
  uint32_t attendeesCount_ = 0;
  uint32_t flaggedAttendeesCount_ = 0;
  bool countsDirty = true;
  tb::types::SessionId broadcasterId;
  int32_t broadcasterType = 0;
  std::shared_ptr<async::throttleCallTask> throttle;
  ProposedManager proposedManager;
  DirectorManager directorManager;
  std::shared_ptr<WaitingList> waitingList;
  std::shared_ptr<QAQueue> qaQueue_;
  std::shared_ptr<Meeting::AttendeeNotifications> notificationSummaries;
  boost::signals2::scoped_connection dialOutConnection;
  std::set<tb::types::SessionId> hiddenAttendees;
  std::set<tb::types::SessionId> rejectedFromLobby;
};

// Lists computed from the SDK on every call; empty without an active session.
std::vector<tb::types::SessionId> lobbyAttendeeIds();
// Attendees whose role is not host and who are not in the lobby.
std::vector<tb::types::SessionId> nonHostAttendeeIds();
uint32_t nonHostAttendeesCount();
// One counter per reaction 0 to 6; other values are logged and skipped.
std::vector<uint32_t> reactionStatistics();
// (session id, level bucket) for each tracked attendee of the list: -1 when
// its speaker state is 0, else 0 for level 0, 1 for 1-3, 2 for 4-7, 3 for
// 8-11 and 4 from 12.
std::vector<std::pair<tb::types::SessionId, int32_t>> speakerLevels(const std::vector<tb::types::SessionId>& ids);

}  // namespace Meeting::Attendee

namespace Meeting {
// The running conference's attendee manager; empty when none runs.
std::shared_ptr<Attendee::AttendeeManager> currentAttendeeManager();
}  // namespace Meeting
