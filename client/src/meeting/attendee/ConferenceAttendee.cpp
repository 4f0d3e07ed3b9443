/*
 * Answers questions about one conference attendee and carries out the commands a user can give on
 * it. State is read from the copied fields, while commands look up the live SDK attendee by
 * session id or go through the conference services, and do nothing when the target is unavailable.
 * permissions() decides which commands to offer to a viewer; the command methods do not consult
 * it, so callers are expected to ask first. Much of the behaviour depends on whether the local
 * user is host, which is asked of the attendee manager on every call.
 */
#include "meeting/attendee/ConferenceAttendee.h"

#include "common/Logger.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/SdkSession.h"
#include "meetingclient/MeetingAttendee.h"
#include "platform/privacy/PrivacyManager.h"

namespace Meeting::Attendee {

namespace {

// These are the same bits that hasScreenSharing() and isScreenSharingPresenter() test in the
// snapshot, so the two places must agree.
constexpr uint32_t kScreenSharingMedia = 2;
constexpr uint32_t kScreenSharingPresenter = 8;
constexpr int32_t kPhoneKind = 2;
// Compared with extraRole() when permissions() decides who may change an extra role.
constexpr int32_t kHost = 1;
constexpr int32_t kCoHost = 129;

}  // namespace

// The base class copies the source first, so sessionId is already set when it is logged.
ConferenceAttendee::ConferenceAttendee(const tb::MeetingAttendeeReadonly& source) : MeetingAttendeeData(source) {
  LOG_EVT("ConferenceAttendee ctor %u", sessionId.value);
}

ConferenceAttendee::~ConferenceAttendee() { LOG_EVT("ConferenceAttendee dtor %u", sessionId.value); }

// Looked up afresh on each call instead of being stored, so this object does not keep an SDK
// attendee alive. Null when the session is inactive.
std::shared_ptr<tb::MeetingAttendeePublic> ConferenceAttendee::sdkAttendee() const {
  auto& session = sdkSession();
  if (!session.isActive()) return nullptr;
  return session.attendee(sessionId);
}

// Used by the commands, which turn into a logged no-op when the attendee has gone from the SDK.
std::shared_ptr<tb::MeetingAttendeePublic> ConferenceAttendee::sdkAttendeeOrLog() const {
  auto attendee = sdkAttendee();
  if (!attendee) LOG_WRN("Missing SDK attendee: %u", sessionId.value);
  return attendee;
}

bool ConferenceAttendee::localIsHost() const {
  auto manager = currentAttendeeManager();
  return manager && manager->isLocalHost();
}

// The copied flag settles it when set; otherwise the manager compares keys. Without a manager the
// attendee counts as remote.
bool ConferenceAttendee::isLocal() const {
  if (self) return true;
  auto manager = currentAttendeeManager();
  return manager && manager->isSelf(key());
}

std::string ConferenceAttendee::title() const {
  if (isBroadcaster()) return "Broadcaster";
  return isIdentified() ? primaryIdentifier() : "Guest";
}

std::string ConferenceAttendee::primaryIdentifier() const {
  if (isBroadcaster()) return "Broadcaster";
  return getPrimaryIdentifier();
}

void ConferenceAttendee::drop() {
  if (auto a = sdkAttendeeOrLog()) a->drop();
}

// Tells whether the mute control is blocked for the local user, which is more than the raw
// strictMute flag. For a local host it is true only on a remote attendee whose own policy is
// Strict and whose flag is unset. For anybody else it is true on every remote attendee, and on the
// own row with a host role or the flag set.
bool ConferenceAttendee::hasStrictMute() const {
  const bool strict = strictMute;
  const bool local = isLocal();
  if (localIsHost()) return selfMutePolicy == tb::types::MutePolicy::Strict && !strict && !local;
  if (!local) return true;
  return isHostRole() || strict;
}

// 0 without audio, 1 for a phone or bundled attendee with audio, 2 for other audio. The
// conditional applies to the whole "or" expression, so either condition gives 1.
int32_t ConferenceAttendee::avatarCategory() const {
  if ((mediaFlags & 1u) == 0) return 0;
  return connectionKind == kPhoneKind || bundled ? 1 : 2;
}

std::shared_ptr<Avatar> ConferenceAttendee::avatar() const {
  auto& service = conferenceServices();
  const int32_t category = avatarCategory();
  if (userId == 0) return service.defaultAvatar(category);
  auto answer = service.avatar(userId);
  // State 3 is handled like a missing answer: the default picture is final and nothing is watched.
  if (!answer || answer->state == 3) return service.defaultAvatar(category);
  if (answer->state == 0) return answer;
  // In any remaining state the picture is not usable yet. The manager gets the pending answer to
  // watch, and the default fills in meanwhile.
  if (auto manager = currentAttendeeManager()) manager->watchAvatar(sessionId, answer);
  return service.defaultAvatar(category);
}

void ConferenceAttendee::toggleMute() {
  auto a = sdkAttendeeOrLog();
  if (!a) return;
  const bool local = isLocal();
  // Checked before the direction is known, so the local user needs microphone access for muting as
  // well as unmuting. Remote attendees skip the check.
  if (local && !PrivacyManager::checkAccess(PrivacyManager::kMicrophone, true, {})) return;
  const bool mute = !isMuted();
  if (localIsHost()) {
    if (local) {
      mute ? a->muteWithPrompt(false) : a->unmuteWithPrompt(false);
    } else if (isOnHold()) {
      // For a host, toggling a held remote attendee only ends the hold; the mute state is left for
      // a second toggle.
      a->unhold();
    } else {
      mute ? a->mute() : a->unmute();
    }
    return;
  }
  // Somebody who is not host cannot change the mute state of a held attendee, nor release the hold
  // from here.
  if (isOnHold()) return;
  mute ? a->muteWithPrompt(false) : a->unmuteWithPrompt(false);
}

void ConferenceAttendee::toggleHold() {
  auto a = sdkAttendeeOrLog();
  if (!a) return;
  isOnHold() ? a->unhold() : a->hold();
}

void ConferenceAttendee::toggleLock() {
  auto& services = conferenceServices();
  if (services.hasVideoController()) services.togglePresenterLock(sessionId);
}

// One button with several meanings, tested in order: a current presenter is stopped, the local
// user starts sharing, a pending proposal is withdrawn, and anyone else is promoted.
void ConferenceAttendee::makePresenter() {
  auto& services = conferenceServices();
  if (!services.hasScreenSharingController()) return;
  auto& session = sdkSession();
  if (mediaFlags & kScreenSharingPresenter) {
    if (self) {
      services.stopSharing();
    } else {
      // Stopping somebody else's presentation needs sharing state 3 or 4, the sharing feature and
      // permission to share; otherwise the click has no effect.
      const int32_t state = services.sharingState();
      if ((state == 3 || state == 4) && session.hasScreenSharingFeature() && services.isSharingAllowed())
        session.stopPresenter();
    }
  } else if (self) {
    services.shareScreen();
  } else if (proposed) {
    if (session.hasScreenSharingFeature()) session.stopPresenterPromotion();
  } else {
    services.promote(sessionId, false);
  }
}

void ConferenceAttendee::allowControl() {
  auto& services = conferenceServices();
  if (services.hasScreenSharingController() && services.hasDirector()) services.allowControl(sessionId);
}

// Control can be requested only from a presenter. For anybody else the call promotes the attendee,
// passing true where makePresenter() passes false.
void ConferenceAttendee::requestControl() {
  auto& services = conferenceServices();
  if (!services.hasScreenSharingController()) return;
  if (mediaFlags & kScreenSharingPresenter) {
    if (services.hasDirector()) services.requestControl(sessionId);
  } else {
    services.promote(sessionId, true);
  }
}

void ConferenceAttendee::stopControl() {
  auto& services = conferenceServices();
  if (services.hasScreenSharingController() && services.hasDirector()) services.stopControl(sessionId);
}

void ConferenceAttendee::setExtraRole(int32_t code) {
  if (auto a = sdkAttendeeOrLog()) a->requestRole(static_cast<tb::types::CallRole>(code));
}

// Choosing the current room again means leaving it: in room 3, a target of 3 or 0 leaves, while 5
// enters room 5.
void ConferenceAttendee::moveToRoom(int32_t target) {
  auto a = sdkAttendeeOrLog();
  if (!a) return;
  if (target <= 0 || target == room)
    a->leaveSubconference();
  else
    a->enterSubconference(target);
}

void ConferenceAttendee::lobbyAdmit() {
  if (auto a = sdkAttendeeOrLog()) a->lobbyAdmit();
}

void ConferenceAttendee::lobbyReject() {
  if (auto a = sdkAttendeeOrLog()) a->lobbyReject();
}

void ConferenceAttendee::allowQATalk(bool allow) {
  if (auto a = sdkAttendeeOrLog()) a->qaAllowTalk(allow);
}

void ConferenceAttendee::setQARequest(bool request) {
  if (auto a = sdkAttendeeOrLog()) a->qaRequest(request);
}

void ConferenceAttendee::setCustomName(const std::string& text) {
  if (auto a = sdkAttendeeOrLog()) a->setCustomName(text);
}

void ConferenceAttendee::setCallingNumber(const std::string& number) {
  if (auto a = sdkAttendeeOrLog()) a->setCallingNumber(number);
}

namespace {
// Without a manager the count is 0, which makes permissions() withhold the lock.
uint32_t flaggedCount() {
  auto manager = currentAttendeeManager();
  return manager ? manager->flaggedAttendeesCount() : 0;
}
}  // namespace

// The viewer should be the local user's attendee: hasStrictMute(), canLocalUserPresent() and the
// service queries answer for the local user, not for the viewer passed in. A null viewer or a
// missing controller leaves every permission at its default.
AttendeePermissions ConferenceAttendee::permissions(const std::shared_ptr<ConferenceAttendee>& viewer) const {
  AttendeePermissions p;
  auto& services = conferenceServices();
  if (!viewer || !services.hasScreenSharingController() || !services.hasMeetingController() ||
      !services.hasVideoController())
    return p;

  const bool isSelfRow = key().value == viewer->key().value;
  const bool host = viewer->isHostRole();
  const bool phone = connectionKind == kPhoneKind;
  const bool sameRoom = room == viewer->room;
  const bool broadcaster = isBroadcaster();
  const int32_t broadcasterType = getPlayerKind();
  const bool presenter = (mediaFlags & kScreenSharingPresenter) != 0;
  const bool canPresent = canLocalUserPresent();
  const bool shareFeature = services.hasScreenSharingSubscription();
  const bool videoFeature = services.hasVideoSubscription();
  const bool sharing = canPresent && !phone && shareFeature && !broadcaster;
  // A peer of 0 means that nobody is in control, so it must not be compared with the keys below.
  const bool hasPeer = services.hasDirector() && services.directorPeer() != 0;
  const bool targetDirects = hasPeer && services.directorPeer() == key().value;
  const bool viewerDirects = hasPeer && services.directorPeer() == viewer->key().value;
  const std::string muteMode = services.muteMode();
  const bool qaMode = muteMode == "qa";

  // 1. A host sees only admit and deny on an attendee waiting in the lobby.
  if (!isSelfRow && host && inLobby) {
    p.lobbyAdmitDeny = true;
    return p;
  }
  // 2.
  if (sharing) {
    AttendeePermissions::Presenter presenterAction;
    // A pending proposal takes precedence over the presenter bit, so the action is then "cancel".
    presenterAction.context = proposed ? "cancel" : presenter ? "stop_presenter" : "switch_presenter";
    if (room != -1 && presenterAction.context == "switch_presenter") {
      auto& session = sdkSession();
      // A default session id means the room has no presenter yet, in which case the room wording
      // is "assign_presenter".
      const bool roomHasPresenter =
          session.hasScreenSharingFeature() && session.roomPresenter(room) != tb::types::SessionId{};
      presenterAction.contextRooms = roomHasPresenter ? "switch_presenter" : "assign_presenter";
    }
    // Stopping a presenter is offered only within the viewer's own room; cancelling and switching
    // are offered across rooms.
    if (presenterAction.context != "stop_presenter" || sameRoom) p.makePresenter = std::move(presenterAction);
  }
  // 3.
  p.allowControl = sameRoom && !phone && canPresent && !isSelfRow && !targetDirects &&
                   !(viewerDirects && presenter) && !(broadcaster && broadcasterType == 1) &&
                   (mediaFlags & kScreenSharingMedia) && !isOnHold() && connectionKind == 0 &&
                   services.sharingState() == 1;
  // 4.
  p.requestControl = sameRoom && !phone && canPresent && !isSelfRow && !proposed && !(viewerDirects && presenter) &&
                     !(broadcaster && broadcasterType == 1) && shareFeature;
  // 5.
  const bool notType1 = !(broadcaster && broadcasterType == 1);
  // Two cases allow this: the row's attendee is the director's peer and the local user may
  // present, or the viewer is the peer and the row is the presenter or the viewer's own.
  p.stopControl = sameRoom && ((canPresent && targetDirects && notType1 && shareFeature) ||
                               (viewerDirects && (presenter || isSelfRow) && notType1 && shareFeature));
  // 6. and 7.
  p.pickQuestion = host && !isSelfRow && qaMode && qaRequest && !qaTalk;
  // Unlike picking, this stays available while the attendee already has the Q&A talk right.
  p.removeQuestion = host && !isSelfRow && qaMode && qaRequest;
  // 8.
  p.hold = host && !isSelfRow && !broadcaster;
  // 9.
  p.setCustomName = host && !isSelfRow && phone && !bundled;
  // 10.
  const bool strict = hasStrictMute();
  p.mute = (host || isSelfRow) && sameRoom && !isOnHold() && !strict;
  // 11.
  const int32_t videoMode = services.videoMode();
  // In "qa" or "lecture" mode a viewer who is not host loses the lock on strictly muted rows,
  // unless the row's attendee has the Q&A talk right.
  const bool lockedForViewer = !host && (qaMode || muteMode == "lecture") && !qaTalk && strict;
  p.lock = videoFeature && videoMode >= 1 && videoMode <= 3 && (!broadcaster || broadcasterType == 3) &&
           !lockedForViewer && flaggedCount() >= 1;
  // 12.
  const int32_t viewerExtra = viewer->extraRole();
  // An attendee whose extra role is kHost cannot be changed, but one with kCoHost can, even by
  // another kCoHost.
  p.setExtraRole = !isSelfRow && (viewerExtra == kHost || viewerExtra == kCoHost) && extraRole() != kHost &&
                   !broadcaster;
  // 13.
  p.setSubconference = services.canMoveToRoom(isSelfRow) && !broadcaster;
  // 14.
  const std::string chatSetting = services.chatSetting();
  if (!isSelfRow && !phone && (chatSetting == "text" || chatSetting == "on") && !broadcaster) {
    if (self || services.isHost()) {
      p.chat = true;
    } else {
      // Bit 11 governs chat with hosts and bit 10 chat with others. A policy of 1024 has only bit
      // 10 set, so ordinary attendees can be written to and hosts cannot. The attendee must also
      // share the local user's subconference room.
      const int32_t policy = services.chatPolicy();
      const int bit = isHostRole() ? 11 : 10;
      p.chat = ((policy >> bit) & 1) != 0 && room == services.subConferenceRoom();
    }
  }
  // 15.
  p.drop = host && !isSelfRow;
  return p;
}

// The host role or group flag 2 is enough whatever the sharing state. Everybody else needs a
// screen sharing controller and sharing state 1 or 2.
bool canLocalUserPresent() {
  auto& session = sdkSession();
  if (!session.isActive()) return false;
  if (auto manager = currentAttendeeManager(); manager && manager->isLocalHost()) return true;
  if (session.groupStateFlag(2)) return true;
  const int32_t state = conferenceServices().sharingState();
  return conferenceServices().hasScreenSharingController() && (state == 1 || state == 2);
}

}  // namespace Meeting::Attendee
