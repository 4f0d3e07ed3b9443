/*
 * Turns SDK notifications into updates of the cached attendee objects and then into signals. A
 * handler typically looks the attendee up in the cache, writes the new values and raises
 * attendeeChanged with a reason. Handlers that can affect the list or its counts first go through
 * armThrottle, which marks the counts stale and asks for one delayed attendeesChanged. Counts are
 * recomputed lazily from the SDK when next read. The constructor fills the initial state, start
 * subscribes and stop undoes that; the free functions at the end query the SDK directly and bypass
 * the cache.
 */
#include "meeting/attendee/AttendeeManager.h"

#include <utility>

#include "registry/AppRegistry.h"
#include "async/Async.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/Session.h"
#include "meeting/attendee/AttendeeNotifications.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/DialOutAttendeeManager.h"
#include "meeting/attendee/QAQueue.h"
#include "meeting/attendee/SdkSession.h"
#include "meeting/attendee/WaitingList.h"
#include "meetingclient/ActiveSpeakerManager.h"
#include "meetingclient/MeetingAttendee.h"
#include "notifications/NotificationController.h"

namespace Meeting::Attendee {

namespace {

constexpr uint32_t kThrottleMs = 950;
// "conference_show_attendees"
constexpr int32_t kShowAttendeesAttribute = 0xF01;
// Mask for bit 4 (1 << 4) of the media flags, tested with a bitwise and: flags 17 (16 + 1) match,
// flags 15 do not.
constexpr uint32_t kVideoPresenter = 16;

bool isHostRole(tb::types::CallRole role) { return role == tb::types::CallRole::Moderator; }

}  // namespace

// The two helper managers capture a raw pointer to this manager, which holds because they are its
// members and die with it. Nothing is subscribed here: a weak pointer to this object does not
// exist until construction has finished, so that work waits for start.
AttendeeManager::AttendeeManager(tb::types::SessionId localId, const std::vector<tb::types::SessionId>& ids)
    : proposedManager(this, [this](tb::types::SessionId id) { return getAttendee(id); }),
      directorManager(this, [this](tb::types::SessionId id) { return getAttendee(id); }) {
  // Must come before the summaries are built below, because isLocalHost reads selfAttendee and
  // answers false while it is empty.
  selfAttendee = getAttendee(localId);
  if (selfAttendee) selfAttendee->self = true;
  dialOutManager_ = std::make_shared<DialOutAttendeeManager>(Application::App::getInviteClient());

  auto& session = sdkSession();
  std::vector<tb::types::SessionId> visible;
  for (const auto& id : ids) {
    auto attendee = session.isActive() ? session.attendee(id) : nullptr;
    if (!attendee) continue;
    if (isHiddenKind(*attendee)) {
      // Remembered so that the later departure of this connection is kept from listeners too; see
      // onAttendeeLeft.
      hiddenAttendees.insert(id);
      continue;
    }
    visible.push_back(id);
    if (attendee->isPlayer()) {
      // If several players are present, the last one in ids wins. No broadcasterChanged is raised
      // here, so listeners connecting later have to read broadcaster() for the initial state.
      broadcasterId = id;
      broadcasterType = attendee->getPlayerKind();
    }
  }

  activeSpeakerManager = session.activeSpeakerManager();
  if (activeSpeakerManager) {
    // The speaker manager comes from the session and may hold earlier entries, so it is emptied
    // before the visible attendees are added. Hidden connections are left out, as in
    // onAttendeeJoined.
    activeSpeakerManager->clear();
    for (const auto& id : visible) activeSpeakerManager->onAttendeeJoined(id);
  }
  notificationSummaries = std::make_shared<Meeting::AttendeeNotifications>(isLocalHost(), localId, visible);
  LOG_EVT("AttendeeManager ctor: %p", static_cast<void*>(this));
}

AttendeeManager::~AttendeeManager() { LOG_EVT("AttendeeManager dtor: %p", static_cast<void*>(this)); }

bool AttendeeManager::isHiddenKind(const tb::MeetingAttendeeReadonly& attendee) {
  return attendee.getConnectionKind() == 1 && !attendee.isPlayer();
}

void AttendeeManager::start(bool withLobby) {
  // A missing attribute leaves the default of true; a present one shows attendees for the value 1
  // and hides them for any other value. No signal is raised at this point.
  if (auto value = sdkSession().conferenceAttribute(kShowAttendeesAttribute)) showAttendees = *value == 1;
  auto& adaptors = Application::App::instance().adaptors;
  adaptors.bundledAttendee.subscribe(this);
  adaptors.session.subscribe(this);

  // The callable holds the manager weakly: a throttle task left on the list
  // must not keep a stopped manager alive.
  std::weak_ptr<AttendeeManager> weak = weak_from_this();
  // The manager must already be owned by a shared pointer here. Otherwise weak_from_this yields an
  // empty pointer, the lock fails and the throttled signal would not be raised.
  throttle = std::make_shared<async::throttleCallTask>(
      kThrottleMs,
      [weak] {
        if (auto self = weak.lock()) self->attendeesChanged();
      },
      false);
  async::task_list::add(throttle);

  waitingList = std::make_shared<WaitingList>();
  if (withLobby) waitingList->fill(lobbyAttendeeIds());
  notificationSummaries->start();
  // Dial-out changes raise attendeesChanged directly instead of going through the throttle, and
  // they leave the counts untouched. The raw capture is valid because the scoped connection ends
  // in stop or with the manager.
  dialOutConnection = dialOutManager_->changed.connect([this] { attendeesChanged(); });
}

// Unsubscribes first so that no notification arrives while the helpers are being taken down. Each
// helper is checked before use and reset afterwards, so a second call, or a call without a start,
// finds nothing left to stop. The attendee caches are kept, and lookups go on answering from them.
void AttendeeManager::stop() {
  auto& adaptors = Application::App::instance().adaptors;
  adaptors.bundledAttendee.unsubscribe(this);
  adaptors.session.unsubscribe(this);
  if (throttle) {
    // No further call; the request steps the task at once, so that it
    // finishes now even when it was idle.
    throttle->stop();
    throttle->request();
    throttle.reset();
  }
  if (notificationSummaries) {
    notificationSummaries->stop();
    notificationSummaries.reset();
  }
  waitingList.reset();
  dialOutConnection.disconnect();
  if (dialOutManager_) {
    dialOutManager_->cancel();
    dialOutManager_.reset();
  }
}

// The counts are marked stale before the request, so a listener that reads them from
// attendeesChanged gets fresh numbers. Before start and after stop there is no throttle, and just
// the mark is set.
void AttendeeManager::armThrottle() {
  countsDirty = true;
  if (throttle) throttle->request();
}

std::shared_ptr<ConferenceAttendee> AttendeeManager::getAttendee(tb::types::SessionId id) {
  // A cached attendee is returned without asking the SDK, so it is found even after its connection
  // has gone or the session has ended.
  if (auto cached = findBySessionId(id)) return cached;
  auto& session = sdkSession();
  if (!session.isActive()) return nullptr;
  auto sdk = session.attendee(id);
  if (!sdk || !sdk->isAlive()) {
    LOG_WRN("Missing or dead SDK attendee: %u", id.value);
    return nullptr;
  }
  auto attendee = std::make_shared<ConferenceAttendee>(*sdk);
  attendeesBySessionId[id] = attendee;
  const uint64_t userId = attendee->getUserId();
  // emplace keeps an existing entry. If user 42 is connected twice, the user map goes on pointing
  // at the attendee cached first, while the session map holds one attendee per connection.
  if (userId != 0) attendeesByUserId.emplace(userId, attendee);
  return attendee;
}

// The SDK is visited in its own order and the first connection with this user id wins. The visitor
// returns true to go on and false to stop.
std::shared_ptr<ConferenceAttendee> AttendeeManager::getAttendeeByUserId(uint64_t userId) {
  if (auto cached = findByUserId(userId)) return cached;
  auto& session = sdkSession();
  if (!session.isActive()) return nullptr;
  std::shared_ptr<ConferenceAttendee> result;
  session.queryAttendees([&](const tb::MeetingAttendeeReadonly& a) {
    if (a.getUserId() != userId) return true;
    const auto id = a.getSessionId();
    if (auto sdk = session.attendee(id)) {
      result = std::make_shared<ConferenceAttendee>(*sdk);
      attendeesByUserId[userId] = result;
      // emplace leaves an attendee already cached for this session id in place, so notifications
      // that look up by session id keep updating the same object.
      attendeesBySessionId.emplace(id, result);
    }
    return false;
  });
  return result;
}

bool AttendeeManager::isLocalHost() const { return selfAttendee && isHostRole(selfAttendee->role); }

bool AttendeeManager::isSelf(const AttendeeKey& key) const { return selfAttendee && selfAttendee->key() == key; }

std::shared_ptr<ConferenceAttendee> AttendeeManager::findByUserId(uint64_t userId) {
  auto it = attendeesByUserId.find(userId);
  return it == attendeesByUserId.end() ? nullptr : it->second;
}

std::shared_ptr<ConferenceAttendee> AttendeeManager::findBySessionId(tb::types::SessionId id) {
  auto it = attendeesBySessionId.find(id);
  return it == attendeesBySessionId.end() ? nullptr : it->second;
}

void AttendeeManager::notifyChanged(tb::types::SessionId id, ChangedReason reason) { attendeeChanged(id, reason); }

// Both counts are taken in one pass over the SDK's attendees and stored together, so they describe
// the same moment. If there is no active session or the query does not run, the old counts and the
// stale mark stay, and the next read tries again.
void AttendeeManager::recount() {
  auto& session = sdkSession();
  if (!session.isActive()) return;
  int32_t room = -2;
  // The count is narrowed to a room for a non-host who is in room 1 or higher. A host, an unknown
  // local attendee or a non-host outside the rooms leaves the value at -2.
  if (selfAttendee && !isHostRole(selfAttendee->role) && selfAttendee->room >= 1) room = selfAttendee->room;
  uint32_t all = 0;
  uint32_t flagged = 0;
  const bool ran = session.queryAttendees([&](const tb::MeetingAttendeeReadonly& a) {
    if (!a.isInSubconferenceRoom(room)) return true;
    ++all;
    if (a.getMediaFlags() & kVideoPresenter) ++flagged;
    return true;
  });
  if (!ran) return;
  attendeesCount_ = all;
  flaggedAttendeesCount_ = flagged;
  countsDirty = false;
}

uint32_t AttendeeManager::attendeesCount() {
  // Recounting on read keeps bursts cheap: thirty joins set the mark thirty times, but cost one
  // pass over the attendees at the next read of either count.
  if (countsDirty) recount();
  return attendeesCount_;
}

uint32_t AttendeeManager::flaggedAttendeesCount() {
  if (countsDirty) recount();
  return flaggedAttendeesCount_;
}

// The SDK is asked just once; later calls return the same queue. Without an active session the
// first call creates an empty queue, which is then kept as well.
std::shared_ptr<QAQueue> AttendeeManager::qaQueue() {
  if (qaQueue_) return qaQueue_;
  std::vector<tb::types::SessionId> ids;
  ids.reserve(100);
  sdkSession().queryAttendees([&](const tb::MeetingAttendeeReadonly& a) {
    if (a.hasQARequest()) ids.push_back(a.getSessionId());
    return true;
  });
  qaQueue_ = std::make_shared<QAQueue>(std::move(ids));
  return qaQueue_;
}

void AttendeeManager::watchAvatar(tb::types::SessionId id, std::shared_ptr<Avatar> state) {
  // States 1 and 2 mean the avatar is still loading. An avatar in any other state has nothing to
  // wait for, so it is not registered.
  if (!state || (state->state != 1 && state->state != 2)) return;
  // A failed insert means a wait for this attendee is already running. Without this check,
  // repeated calls would pile up waits and report the same change several times.
  if (!pendingAvatars.insert(id).second) return;
  // The strong pointer keeps the manager alive for as long as the wait holds its callback.
  auto self = shared_from_this();
  async::waitFor([state] { return state->state != 1 && state->state != 2; },
                 [self, state, id] {
                   // Erased before the signal, so isAvatarPending already answers false inside the
                   // listeners. A final state other than 0, or an attendee no longer cached, ends
                   // the wait without a signal.
                   self->pendingAvatars.erase(id);
                   if (state->state == 0 && self->findBySessionId(id)) self->attendeeChanged(id, ChangedReason::Avatar);
                 });
}

// --- notifications ---

void AttendeeManager::onAttendeeJoined(const tb::types::SessionId& id) {
  // Comes before the early returns, so the counts go stale even when the newcomer is hidden or
  // cannot be looked up.
  armThrottle();
  auto& session = sdkSession();
  if (!session.isActive()) return;
  auto attendee = session.attendee(id);
  if (!attendee) return;
  if (isHiddenKind(*attendee)) {
    hiddenAttendees.insert(id);
    return;
  }
  if (activeSpeakerManager) activeSpeakerManager->onAttendeeJoined(id);
  if (dialOutManager_) {
    auto pending = dialOutManager_->findDialout(false, attendee->getUserId());
    // A user id of 0 identifies nobody, so such an attendee must not clear a dial-out entry. For a
    // real id, the join means the dialled person has arrived and the pending entry is dropped.
    if (attendee->getUserId() != 0 && pending != dialOutManager_->entries.end()) {
      dialOutManager_->removeDialout(pending);
      dialOutManager_->refresh();
    }
  }
  // Done before attendeeJoined is raised, so its listeners find the newcomer in the waiting list.
  if (attendee->isInLobby() && waitingList) waitingList->waiting.insert(id);
  if (attendee->isPlayer()) {
    broadcasterId = id;
    broadcasterType = attendee->getPlayerKind();
    broadcasterChanged(id, broadcasterType, true);
  }
  attendeeJoined(id);
  // Only a newcomer who sends video changes the count of those who send; a
  // crowd joining without video costs no recount per arrival.
  if (attendee->getMediaFlags() & kVideoPresenter) mediaChanged();
}

// The order matters to listeners: broadcasterChanged goes out while broadcaster() still returns
// the departing id, and attendeeLeft goes out before the rejected mark is removed, so a listener
// can still ask whether the attendee was turned away.
void AttendeeManager::onAttendeeLeft(const tb::types::SessionId& id) {
  armThrottle();
  const bool hidden = hiddenAttendees.count(id) != 0;
  if (activeSpeakerManager && !hidden) activeSpeakerManager->onAttendeeLeft(id);
  if (waitingList) waitingList->attendeeLeft(id);
  // A default id stands for no broadcaster, so two default ids must not count as a match.
  if (broadcasterId == id && id != tb::types::SessionId{}) {
    broadcasterChanged(id, broadcasterType, false);
    broadcasterId = {};
    broadcasterType = 0;
  }
  if (hidden)
    hiddenAttendees.erase(id);
  else
    attendeeLeft(id);
  rejectedFromLobby.erase(id);
  // The departed attendee's flags are not looked up, so unlike a join this is raised whether or
  // not video was being sent.
  mediaChanged();
}

void AttendeeManager::onAttendeeAudioKeyChanged(const tb::types::SessionId& id, const tb::types::AudioKey& key) {
  armThrottle();
  if (auto a = findBySessionId(id)) {
    a->audioKey = key;
    attendeeChanged(id, ChangedReason::AudioKey);
  }
}

void AttendeeManager::onAttendeeMediaChanged(const tb::types::SessionId& id, unsigned flags) {
  armThrottle();
  if (activeSpeakerManager) activeSpeakerManager->refreshAttendee(id);
  auto a = findBySessionId(id);
  if (!a) {
    // An attendee nobody has asked for is not cached, yet its video still counts, so the count
    // listeners are told even though there is no object to update.
    mediaChanged();
    return;
  }
  a->mediaFlags = flags;
  // Media bit 3 (value 8) on the proposed attendee ends the proposal. It is cleared before the
  // signals, so listeners see the state after the change.
  if (proposedManager.proposedId() == id && (flags & 8u)) proposedManager.clear();
  attendeeChanged(id, ChangedReason::Flags);
  mediaChanged();
}

// The name in the notification is ignored. All name fields are read again from the SDK so that
// they match one another; if the SDK attendee is gone, the old values stay and no change is
// reported.
void AttendeeManager::onAttendeeNameChanged(const tb::types::SessionId& id, const std::string&, bool) {
  auto a = findBySessionId(id);
  if (!a) return;
  auto sdk = sdkSession().attendee(id);
  if (!sdk || !sdk->isAlive()) return;
  a->name = sdk->getName();
  a->displayName = sdk->getDisplayName();
  a->MeetingAttendeeData::primaryIdentifier = sdk->getPrimaryIdentifier();
  a->MeetingAttendeeData::secondaryIdentifier = sdk->getSecondaryIdentifier();
  a->originalName = sdk->hasOriginalName();
  attendeeChanged(id, ChangedReason::Name);
}

void AttendeeManager::onAttendeeCallingNumberChanged(const tb::types::SessionId& id, const std::string&) {
  auto a = findBySessionId(id);
  if (!a) return;
  auto sdk = sdkSession().attendee(id);
  if (!sdk || !sdk->isAlive()) return;
  a->callingNumber = sdk->getCallingNumber();
  attendeeChanged(id, ChangedReason::CallingNumber);
}

void AttendeeManager::onAttendeeRoleChanged(const tb::types::SessionId& id, tb::types::CallRole role) {
  // Runs before the cache lookup, since the speaker order can depend on attendees that are not
  // cached.
  if (activeSpeakerManager) activeSpeakerManager->refreshAttendeeAndReorder(id);
  auto a = findBySessionId(id);
  if (!a) return;
  a->role = role;
  // The notification carries just the assigned role. The effective one is read from the SDK and
  // keeps its old value when the lookup fails.
  if (auto sdk = sdkSession().attendee(id)) a->effectiveRole = sdk->getEffectiveRole();
  attendeeChanged(id, ChangedReason::Role);
}

void AttendeeManager::onAttendeeTagsChanged(const tb::types::SessionId& id, const tb::types::CallTags& tags) {
  if (!selfAttendee || selfAttendee->sessionId != id) return;
  showRoleToast(tags);
}

// The caller has checked that selfAttendee is set. The host test uses the cached role, so tags
// lead to a special name just for a host; others are called Participant. With both bits set,
// Co-Host wins over Panelist.
void AttendeeManager::showRoleToast(const tb::types::CallTags& tags) {
  int32_t code = 2;
  if (isHostRole(selfAttendee->role)) {
    if (tags.bits & tb::types::CallTags::CoHost)
      code = 129;
    else if (tags.bits & tb::types::CallTags::Panelist)
      code = 130;
  }
  static const std::map<int32_t, std::string> kRoleNames = {{2, "Participant"}, {129, "Co-Host"}, {130, "Panelist"}};
  const std::string role = I18n::translateContext("extra role", kRoleNames.at(code));
  auto controller = Application::App::getNotificationController();
  if (!controller) return;
  Notifications::Notification toast;
  // The translated role is filled in as plain text, never used as a format.
  toast.text = I18n::fillPlaceholder("You are %s now.", "%s", role);
  toast.sound = true;
  controller->post(toast);
}

void AttendeeManager::onAttendeeMuteChanged(const tb::types::SessionId& id, tb::types::MutePolicy selfPolicy,
                                            tb::types::MutePolicy policy, tb::types::MutePolicy qaPolicy,
                                            bool muted) {
  auto a = findBySessionId(id);
  if (!a) return;
  a->selfMutePolicy = selfPolicy;
  a->mutePolicy = policy;
  a->qaMutePolicy = qaPolicy;
  a->muted = muted;
  auto& session = sdkSession();
  // Strict mute is not part of the notification, so it is read from the SDK; without an active
  // session the previous value remains.
  if (session.isActive())
    if (auto sdk = session.attendee(id)) a->strictMute = sdk->hasStrictMute();
  attendeeChanged(id, ChangedReason::Mute);
}

void AttendeeManager::onAttendeeHoldChanged(const tb::types::SessionId& id, bool bySelf, bool byModerator,
                                            bool byGroup) {
  auto a = findBySessionId(id);
  if (!a) return;
  a->heldBySelf = bySelf;
  a->heldByModerator = byModerator;
  a->heldByGroup = byGroup;
  attendeeChanged(id, ChangedReason::Hold);
}

void AttendeeManager::onAttendeeQARequestChanged(const tb::types::SessionId& id, bool on) {
  if (auto a = findBySessionId(id)) {
    a->qaRequest = on;
    attendeeChanged(id, ChangedReason::QARequest);
  }
}

void AttendeeManager::onAttendeeQATalkChanged(const tb::types::SessionId& id, bool on) {
  if (auto a = findBySessionId(id)) {
    a->qaTalk = on;
    attendeeChanged(id, ChangedReason::QATalk);
  }
}

void AttendeeManager::onAttendeeSubconferenceEntered(const tb::types::SessionId& id, int room) {
  armThrottle();
  if (auto a = findBySessionId(id)) {
    a->room = room;
    attendeeChanged(id, ChangedReason::Room);
  }
}

void AttendeeManager::onAttendeeSubconferenceLeft(const tb::types::SessionId& id, int) {
  armThrottle();
  if (auto a = findBySessionId(id)) {
    a->room = -1;
    attendeeChanged(id, ChangedReason::Room);
  }
}

void AttendeeManager::onAttendeeReaction(const tb::types::SessionId& id, tb::types::ReactionType reaction) {
  if (auto a = findBySessionId(id)) {
    a->reaction = reaction;
    attendeeChanged(id, ChangedReason::Reaction);
  }
}

// Shared by admission and rejection. attendeeChanged is raised before the id leaves the waiting
// list, so its listeners can still find it there. The erase also covers attendees that are not
// cached.
void AttendeeManager::leaveLobby(tb::types::SessionId id) {
  armThrottle();
  if (auto a = findBySessionId(id)) {
    a->inLobby = false;
    attendeeChanged(id, ChangedReason::Lobby);
  }
  if (waitingList) waitingList->waiting.erase(id);
}

void AttendeeManager::onAttendeeLobbyAdmitted(const tb::types::SessionId& id) { leaveLobby(id); }

void AttendeeManager::onAttendeeLobbyRejected(const tb::types::SessionId& id) {
  // Marked before leaveLobby, so that listeners to the lobby change can already tell a rejection
  // from an admission.
  rejectedFromLobby.insert(id);
  leaveLobby(id);
}

void AttendeeManager::onBundleMembershipChanged(bool added, const tb::types::SessionId& id, const std::string& text) {
  armThrottle();
  if (auto a = findBySessionId(id)) {
    a->bundled = added;
    a->identityText = text;
    attendeeChanged(id, ChangedReason::BundleInfo);
  }
}

void AttendeeManager::onConferenceAttributeChanged(const tb::meeting::Attribute& attribute) {
  if (attribute.getId() != kShowAttendeesAttribute) return;
  showAttendees = attribute.getValue() == 1;
  // Listeners hear of the new setting before the speaker entries are refreshed below, and they
  // hear of it even without an active session.
  showAttendeesChanged(showAttendees);
  auto& session = sdkSession();
  if (!session.isActive() || !activeSpeakerManager) return;
  std::vector<tb::types::SessionId> ids;
  ids.reserve(100);
  session.queryAttendees([&](const tb::MeetingAttendeeReadonly& a) {
    ids.push_back(a.getSessionId());
    return true;
  });
  // Refreshed after the visit: the manager looks attendees up itself.
  for (const auto& id : ids) activeSpeakerManager->refreshAttendee(id);
}

void AttendeeManager::onOwnRoleChanged(tb::types::CallRole role) {
  // recount narrows the counts to a room depending on the local user's role, so a role change
  // makes them stale.
  armThrottle();
  if (notificationSummaries) notificationSummaries->setHost(isHostRole(role));
}

// --- queries over the SDK's attendees ---

std::vector<tb::types::SessionId> lobbyAttendeeIds() {
  std::vector<tb::types::SessionId> ids;
  ids.reserve(100);
  sdkSession().queryAttendees([&](const tb::MeetingAttendeeReadonly& a) {
    if (a.isInLobby()) ids.push_back(a.getSessionId());
    return true;
  });
  return ids;
}

std::vector<tb::types::SessionId> nonHostAttendeeIds() {
  std::vector<tb::types::SessionId> ids;
  ids.reserve(100);
  sdkSession().queryAttendees([&](const tb::MeetingAttendeeReadonly& a) {
    if (!isHostRole(a.getRole()) && !a.isInLobby()) ids.push_back(a.getSessionId());
    return true;
  });
  return ids;
}

// Uses the same filter as nonHostAttendeeIds without building a list. Change both together, or the
// count will no longer match the ids.
uint32_t nonHostAttendeesCount() {
  uint32_t count = 0;
  sdkSession().queryAttendees([&](const tb::MeetingAttendeeReadonly& a) {
    if (!isHostRole(a.getRole()) && !a.isInLobby()) ++count;
    return true;
  });
  return count;
}

std::vector<uint32_t> reactionStatistics() {
  std::vector<uint32_t> counters(7, 0);
  sdkSession().queryAttendees([&](const tb::MeetingAttendeeReadonly& a) {
    const auto value = static_cast<int32_t>(a.getReaction());
    // Checked before the value is used as an index, since the vector has exactly seven slots, 0 to
    // 6. A bad value is skipped and the visit goes on.
    if (value < 0 || value > 6) {
      LOG_WRN("Wrong reaction: %d", value);
      return true;
    }
    ++counters[static_cast<size_t>(value)];
    return true;
  });
  return counters;
}

std::vector<std::pair<tb::types::SessionId, int32_t>> speakerLevels(const std::vector<tb::types::SessionId>& ids) {
  std::vector<std::pair<tb::types::SessionId, int32_t>> levels;
  auto manager = currentAttendeeManager();
  auto speakers = manager ? manager->activeSpeakers() : nullptr;
  if (!speakers) return levels;
  speakers->updateAttendees(ids, [&](const tb::meeting::MeetingAttendeeData& a) {
    int32_t bucket = -1;
    // The state is tested before the level, so state 0 gives -1 whatever the level is. With
    // another state, level 9 fails the tests for 0, 3 and 7, passes the one for 11 and lands in
    // bucket 3.
    if (a.getSpeakerState() != 0) {
      const uint32_t level = a.getSpeakerLevel();
      bucket = level == 0 ? 0 : level <= 3 ? 1 : level <= 7 ? 2 : level <= 11 ? 3 : 4;
    }
    levels.emplace_back(a.getSessionId(), bucket);
  });
  return levels;
}

}  // namespace Meeting::Attendee

namespace Meeting {

// Looked up on each call, not stored, so the result follows the running conference. Callers must
// check for an empty pointer, as speakerLevels does.
std::shared_ptr<Attendee::AttendeeManager> currentAttendeeManager() {
  auto conference = Meeting::sessionConference();
  return conference ? conference->attendeeManager() : nullptr;
}

}  // namespace Meeting
