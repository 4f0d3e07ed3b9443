/*
 * Presents several connections as one attendee by picking, for each call, which member objects to
 * ask and how to merge their answers. A public method takes baseLock once, mostly inside
 * byPrimary, byAny, toAll or toAllExclusive, and then works through the Locked helpers, which take
 * no bundle lock themselves. The constructor, addMember and removeMember keep the primary and
 * m_hasPrimary in step, and the primary-based answers rest on that choice. Muting takes a separate
 * path: muteAllLocked sends one command per member to the attendees controller, and addMember uses
 * it to align mute states before a newcomer joins.
 */
#include "meetingclient/src/BundledAttendee.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "meetingclient/src/AttendeeIdentity.h"
#include "meetingclient/src/AttendeesController.h"
#include "meetingclient/src/MeetingClient.h"

namespace tb {

using Shared = boost::shared_lock<boost::upgrade_mutex>;
using Unique = boost::unique_lock<boost::upgrade_mutex>;

// Members of other kinds are kept, but none of them becomes primary here: kinds 1, 0, 0 make the
// second member primary, while kinds 1, 1 leave the bundle without one.
BundledAttendee::BundledAttendee(std::vector<Member> members) : m_members(std::move(members)) {
  for (const auto& m : m_members)
    if (m->getConnectionKind() == 0) {
      m_primary = m;
      break;
    }
  m_hasPrimary = m_primary != nullptr;
}

BundledAttendee::~BundledAttendee() = default;

// Never null, so callers dereference the result unchecked. A setter applied to the default
// attendee is lost with it.
BundledAttendee::Member BundledAttendee::primaryLocked() const {
  // Without a primary a fresh default attendee answers; it is not kept.
  return m_primary ? m_primary : std::make_shared<MeetingAttendee>();
}

// A lone member is returned even when it has no audio; with two or more, one must report audio.
// Null therefore means an empty bundle or several members without audio, and callers have to test
// for it.
BundledAttendee::Member BundledAttendee::audioMemberLocked() const {
  if (m_members.size() == 1) return m_members.front();
  for (const auto& m : m_members)
    if (m->hasAudio()) return m;
  return nullptr;
}

template <class F>
bool BundledAttendee::anyLocked(F&& f) const {
  return std::any_of(m_members.begin(), m_members.end(), [&](const Member& m) { return f(*m); });
}

// The shared lock stays held while f runs, so f must not call the bundle's own locking methods.
// Setters that return nothing use a comma expression ending in 0 to supply an int for R.
template <class R, class F>
R BundledAttendee::byPrimary(F&& f) const {
  Shared guard(baseLock);
  Member primary = primaryLocked();
  return f(*primary);
}

template <class F>
bool BundledAttendee::byAny(F&& f) const {
  Shared guard(baseLock);
  return anyLocked(f);
}

// A member operation that led back to addMember or removeMember on the same thread would block,
// because those need the lock exclusively while this walk holds it shared.
template <class F>
void BundledAttendee::toAll(F&& f) const {
  Shared guard(baseLock);
  for (const auto& m : m_members) f(*m);
}

// Holding the lock exclusively keeps queries made through the bundle from seeing the change
// applied to some members and not to others.
template <class F>
void BundledAttendee::toAllExclusive(F&& f) {
  Unique guard(baseLock);
  for (const auto& m : m_members) f(*m);
}

// --- container ---

void BundledAttendee::addMember(const Member& member) {
  if (!member) return;
  // Upgradable mode lets readers continue while the mute states are compared, yet admits no other
  // writer, so the member list cannot change before the insertion below.
  boost::upgrade_lock<boost::upgrade_mutex> upgradable(baseLock);
  if (auto c = client.lock()) {
    Member audio = audioMemberLocked();
    // In an empty bundle there is no audio member, so it counts as unmuted; a muted newcomer then
    // reaches muteAllLocked, which finds no member to mute.
    bool bundleMuted = audio && audio->isAudioMuted();
    bool newcomerMuted = member->isAudioMuted();
    if (bundleMuted && !newcomerMuted) {
      // A bundle muted by its own user passes that on as a self-mute of the newcomer; a mute of
      // any other origin uses the newcomer's ordinary mute.
      if (audio->getSelfMutePolicy() != types::MutePolicy::None) {
        if (auto ctl = c->attendeesController())
          ctl->muteSelf(member->getSessionId(), types::MutePolicy::Strict, member->getConnectionKind() == 0);
      } else {
        member->mute();
      }
    } else if (!bundleMuted && newcomerMuted) {
      // The newcomer is not in m_members yet, so only the existing members get the command; the
      // newcomer is muted already.
      muteAllLocked(true, std::nullopt);
    }
  }
  // Waits for current readers to leave, then converts the same lock without releasing it.
  boost::upgrade_to_unique_lock<boost::upgrade_mutex> exclusive(upgradable);
  // A newcomer of kind 0 displaces even a primary of kind 0, so here the latest wins, whereas the
  // constructor takes the first.
  if (!m_primary || member->getConnectionKind() == 0) m_primary = member;
  m_hasPrimary = true;
  // Duplicates are recognised by pointer, not by session id: adding the same object again does not
  // lengthen the list, though it may still make it primary.
  if (std::find(m_members.begin(), m_members.end(), member) == m_members.end()) m_members.push_back(member);
}

void BundledAttendee::removeMember(types::SessionId id) {
  Unique guard(baseLock);
  m_members.erase(std::remove_if(m_members.begin(), m_members.end(),
                                 [&](const Member& m) { return m->getSessionId() == id; }),
                  m_members.end());
  // m_primary holds its own reference, so its id can still be read after the erase above dropped
  // it from the list.
  types::SessionId primaryId = m_primary ? m_primary->getSessionId() : types::SessionId{};
  if (primaryId != id) return;
  // Only a member of kind 0 can succeed. With kinds 0 and 1, removing the first leaves one member
  // and no primary, until the next addMember makes its newcomer primary whatever its kind.
  m_primary.reset();
  for (const auto& m : m_members)
    if (m->getConnectionKind() == 0) {
      m_primary = m;
      break;
    }
  m_hasPrimary = m_primary != nullptr;
}

std::vector<BundledAttendee::Member> BundledAttendee::getMembers() const {
  Shared guard(baseLock);
  // Returns a copy, so the caller can walk it without the lock and may change the bundle
  // meanwhile.
  return m_members;
}

bool BundledAttendee::hasSingleMember() const {
  Shared guard(baseLock);
  return m_members.size() == 1;
}

BundledAttendee::Member BundledAttendee::audioMember() const {
  Shared guard(baseLock);
  return audioMemberLocked();
}

// --- answered by the primary ---

#define QRV_BY_PRIMARY(Type, name)                                                   \
  Type BundledAttendee::name() const {                                               \
    return byPrimary<Type>([](const IMeetingAttendeePrivate& p) { return p.name(); }); \
  }

// isMuted comes from the primary while isAudioMuted comes from the audio member, so the two can
// differ within one bundle.
QRV_BY_PRIMARY(bool, hasOriginalName)
QRV_BY_PRIMARY(bool, isSelf)
QRV_BY_PRIMARY(types::SessionId, getSessionId)
QRV_BY_PRIMARY(types::AudioKey, getAudioKey)
QRV_BY_PRIMARY(std::string, getDisplayName)
QRV_BY_PRIMARY(std::string, getName)
QRV_BY_PRIMARY(std::string, getCallingNumber)
QRV_BY_PRIMARY(std::string, getIdentityText)
QRV_BY_PRIMARY(types::CallRole, getRole)
QRV_BY_PRIMARY(types::CallRole, getEffectiveRole)
QRV_BY_PRIMARY(types::CallTags, getTags)
QRV_BY_PRIMARY(int32_t, getConnectionKind)
QRV_BY_PRIMARY(int32_t, getJoinNumber)
QRV_BY_PRIMARY(bool, isVideoProposed)
QRV_BY_PRIMARY(bool, isMuted)
QRV_BY_PRIMARY(int32_t, getSubconferenceRoom)
QRV_BY_PRIMARY(std::string, getPrimaryIdentifier)
QRV_BY_PRIMARY(std::string, getSecondaryIdentifier)
QRV_BY_PRIMARY(boost::posix_time::ptime, getSpeakingSince)
QRV_BY_PRIMARY(uint64_t, getUserId)
QRV_BY_PRIMARY(bool, isPlayer)
QRV_BY_PRIMARY(int32_t, getPlayerKind)
QRV_BY_PRIMARY(bool, isModeratorConsole)
QRV_BY_PRIMARY(types::ReactionType, getReaction)
QRV_BY_PRIMARY(bool, hasReaction)
QRV_BY_PRIMARY(bool, isInLobby)

#undef QRV_BY_PRIMARY

bool BundledAttendee::isInSubconferenceRoom(int32_t room) const {
  return byPrimary<bool>([&](const IMeetingAttendeePrivate& p) { return p.isInSubconferenceRoom(room); });
}

void BundledAttendee::reactWithEmoji(types::ReactionType reaction) {
  byPrimary<int>([&](IMeetingAttendeePrivate& p) { return p.reactWithEmoji(reaction), 0; });
}
void BundledAttendee::enterSubconference(int32_t room) {
  byPrimary<int>([&](IMeetingAttendeePrivate& p) { return p.enterSubconference(room), 0; });
}
void BundledAttendee::leaveSubconference() {
  byPrimary<int>([&](IMeetingAttendeePrivate& p) { return p.leaveSubconference(), 0; });
}
std::string BundledAttendee::setName(const std::string& name) {
  return byPrimary<std::string>([&](IMeetingAttendeePrivate& p) { return p.setName(name); });
}
uint32_t BundledAttendee::setMediaFlags(uint32_t flags) {
  return byPrimary<uint32_t>([&](IMeetingAttendeePrivate& p) { return p.setMediaFlags(flags); });
}
std::string BundledAttendee::setPrimaryIdentifier(const std::string& text) {
  return byPrimary<std::string>([&](IMeetingAttendeePrivate& p) { return p.setPrimaryIdentifier(text); });
}
std::string BundledAttendee::setSecondaryIdentifier(const std::string& text) {
  return byPrimary<std::string>([&](IMeetingAttendeePrivate& p) { return p.setSecondaryIdentifier(text); });
}
// Only the primary is updated, although isSpeaking and getSpeakerLevel look at every member.
void BundledAttendee::setSpeaking(uint32_t level) {
  byPrimary<int>([&](IMeetingAttendeePrivate& p) { return p.setSpeaking(level), 0; });
}
types::AudioKey BundledAttendee::setAudioKey(types::AudioKey key) {
  Unique guard(baseLock);
  // Calls primaryLocked directly because byPrimary would request the shared lock while this thread
  // holds it exclusively, and would block forever.
  return primaryLocked()->setAudioKey(key);
}
void BundledAttendee::setReaction(types::ReactionType reaction) {
  byPrimary<int>([&](IMeetingAttendeePrivate& p) { return p.setReaction(reaction), 0; });
}
void BundledAttendee::setInLobby(bool on) {
  byPrimary<int>([&](IMeetingAttendeePrivate& p) { return p.setInLobby(on), 0; });
}

// --- answered by the audio member ---

#define QRV_BY_AUDIO(Type, name, none)      \
  Type BundledAttendee::name() const {      \
    Shared guard(baseLock);                 \
    Member audio = audioMemberLocked();     \
    return audio ? audio->name() : (none);  \
  }

// The last argument is the answer when there is no audio member, so such a bundle reads as not
// muted, with policy None.
QRV_BY_AUDIO(bool, isAudioMuted, false)
QRV_BY_AUDIO(bool, hasStrictMute, false)
QRV_BY_AUDIO(types::MutePolicy, getSelfMutePolicy, types::MutePolicy::None)
QRV_BY_AUDIO(types::MutePolicy, getMutePolicy, types::MutePolicy::None)
QRV_BY_AUDIO(types::MutePolicy, getQAMutePolicy, types::MutePolicy::None)

#undef QRV_BY_AUDIO

void BundledAttendee::qaRequest(bool on) {
  Shared guard(baseLock);
  if (Member audio = audioMemberLocked()) audio->qaRequest(on);
}

void BundledAttendee::qaAllowTalk(bool on) {
  Shared guard(baseLock);
  if (Member audio = audioMemberLocked()) audio->qaAllowTalk(on);
}

// --- true when any member says so ---

#define QRV_BY_ANY(name) \
  bool BundledAttendee::name() const { return byAny([](const IMeetingAttendeePrivate& m) { return m.name(); }); }

// An empty bundle answers false to each of these.
QRV_BY_ANY(getReservedFlag)
QRV_BY_ANY(isHeldByGroup)
QRV_BY_ANY(isHeldBySelf)
QRV_BY_ANY(isHeldByModerator)
QRV_BY_ANY(hasQARequest)
QRV_BY_ANY(hasQATalk)
QRV_BY_ANY(isSpeaking)
QRV_BY_ANY(hasAudio)
QRV_BY_ANY(hasScreenSharing)
QRV_BY_ANY(hasVideo)
QRV_BY_ANY(isScreenSharingPresenter)
QRV_BY_ANY(isVideoPresenter)

#undef QRV_BY_ANY

bool BundledAttendee::hasSessionId(types::SessionId id) const {
  // Matches any member, while getSessionId gives only the primary's id.
  return byAny([&](const IMeetingAttendeePrivate& m) { return m.hasSessionId(id); });
}

// --- every member in turn ---

void BundledAttendee::drop() {
  toAll([](IMeetingAttendeePrivate& m) { m.drop(); });
}
void BundledAttendee::hold() {
  toAll([](IMeetingAttendeePrivate& m) { m.hold(); });
}
void BundledAttendee::unhold() {
  toAll([](IMeetingAttendeePrivate& m) { m.unhold(); });
}
void BundledAttendee::holdWithPrompt(bool prompt) {
  toAll([&](IMeetingAttendeePrivate& m) { m.holdWithPrompt(prompt); });
}
void BundledAttendee::unholdWithPrompt(bool prompt) {
  toAll([&](IMeetingAttendeePrivate& m) { m.unholdWithPrompt(prompt); });
}
void BundledAttendee::setCustomName(const std::string& name) {
  toAll([&](IMeetingAttendeePrivate& m) { m.setCustomName(name); });
}
void BundledAttendee::setCallingNumber(const std::string& number) {
  toAll([&](IMeetingAttendeePrivate& m) { m.setCallingNumber(number); });
}
void BundledAttendee::requestRole(types::CallRole role) {
  toAll([&](IMeetingAttendeePrivate& m) { m.requestRole(role); });
}
void BundledAttendee::lobbyAdmit() {
  toAll([](IMeetingAttendeePrivate& m) { m.lobbyAdmit(); });
}
void BundledAttendee::lobbyReject() {
  toAll([](IMeetingAttendeePrivate& m) { m.lobbyReject(); });
}
void BundledAttendee::setActiveSpeakerState(int32_t state) {
  toAll([&](IMeetingAttendeePrivate& m) { m.setActiveSpeakerState(state); });
}
void BundledAttendee::setHeldByGroup(bool on) {
  toAllExclusive([&](IMeetingAttendeePrivate& m) { m.setHeldByGroup(on); });
}
void BundledAttendee::setQARequest(bool on) {
  toAllExclusive([&](IMeetingAttendeePrivate& m) { m.setQARequest(on); });
}
void BundledAttendee::setQATalk(bool on) {
  toAllExclusive([&](IMeetingAttendeePrivate& m) { m.setQATalk(on); });
}

// --- the bundle's own rules ---

bool BundledAttendee::isAlive() const {
  Shared guard(baseLock);
  // The reverse of the any-member rule: a single member that is not alive makes the whole bundle
  // not alive, and so does having no members.
  return !m_members.empty() && !anyLocked([](const IMeetingAttendeePrivate& m) { return !m.isAlive(); });
}

uint32_t BundledAttendee::getMediaFlags() const {
  Shared guard(baseLock);
  uint32_t flags = 0;
  // Members' bits are merged, so flags 1 and 4 read as 5. setMediaFlags writes to the primary
  // alone, so a bit cleared there still shows here if another member has it.
  for (const auto& m : m_members) flags |= m->getMediaFlags();
  return flags;
}

uint32_t BundledAttendee::getSpeakerLevel() const {
  Shared guard(baseLock);
  uint32_t level = 0;
  for (const auto& m : m_members) level = std::max(level, m->getSpeakerLevel());
  return level;
}

int32_t BundledAttendee::getSpeakerState() const {
  Shared guard(baseLock);
  // State 2 outranks 1, and 1 outranks 0: members in states 0, 1 and 2 give 2. An empty bundle
  // gives 0.
  if (anyLocked([](const IMeetingAttendeePrivate& m) { return m.getSpeakerState() == 2; })) return 2;
  if (anyLocked([](const IMeetingAttendeePrivate& m) { return m.getSpeakerState() == 1; })) return 1;
  return 0;
}

bool BundledAttendee::isSpeakerActive() const {
  Shared guard(baseLock);
  // One member in state 2 overrides any in state 1, matching the ranking in getSpeakerState.
  if (anyLocked([](const IMeetingAttendeePrivate& m) { return m.getSpeakerState() == 2; })) return false;
  return anyLocked([](const IMeetingAttendeePrivate& m) { return m.getSpeakerState() == 1; });
}

bool BundledAttendee::isSpeakerQuiet() const {
  Shared guard(baseLock);
  // An empty bundle is not quiet, although getSpeakerState reports 0 for it.
  if (m_members.empty()) return false;
  if (anyLocked([](const IMeetingAttendeePrivate& m) { return m.getSpeakerState() == 2 || m.getSpeakerState() == 1; }))
    return false;
  return anyLocked([](const IMeetingAttendeePrivate& m) { return m.getSpeakerState() == 0; });
}

bool BundledAttendee::belongsToBundle() const {
  Shared guard(baseLock);
  // An empty bundle also answers true; only exactly one member gives false.
  return m_members.size() != 1;
}

uint32_t BundledAttendee::getConnectionCount() const {
  Shared guard(baseLock);
  return static_cast<uint32_t>(m_members.size());
}

void BundledAttendee::promoteAsPresenter() {
  Shared guard(baseLock);
  // Tests m_primary itself, so no default attendee is promoted. The kind is checked because
  // addMember can make a first member of another kind primary.
  if (m_primary && m_primary->getConnectionKind() == 0) m_primary->promoteAsPresenter();
}

void BundledAttendee::promoteAsDirector() {
  Shared guard(baseLock);
  if (m_primary && m_primary->getConnectionKind() == 0) m_primary->promoteAsDirector();
}

// Does nothing when the meeting client or its attendees controller is gone.
void BundledAttendee::muteAllLocked(bool mute, std::optional<bool> prompt) {
  auto c = client.lock();
  if (!c) return;
  auto ctl = c->attendeesController();
  if (!ctl) return;
  Member primary = primaryLocked();
  // The primary decides for the whole bundle: if it is this client's own connection, every member
  // is self-muted, otherwise every member gets a remote mute.
  bool local = primary->getSessionId() == c->getSessionId();
  types::MutePolicy remote = types::MutePolicy::None;
  if (mute) {
    // A remote mute is strict if the group of the primary's role is muted strictly, or in QA mode
    // if the primary has no talk permission and is not muted yet. Unmuting skips this and sends
    // None.
    bool strict = c->getGroupState(static_cast<int32_t>(primary->getRole())).mutePolicy ==
                      static_cast<int32_t>(types::MutePolicy::Strict) ||
                  (c->isQAMode() && !primary->hasQATalk() && !primary->isMuted());
    remote = strict ? types::MutePolicy::Strict : types::MutePolicy::Relaxed;
  }
  for (const auto& m : m_members) {
    if (local) {
      // With kinds 0 and 1 and no prompt flag, this gives true and false; a prompt flag of true
      // gives false for both. The remote branch ignores the flag.
      bool noVoice = prompt ? !*prompt : m->getConnectionKind() == 0;
      ctl->muteSelf(m->getSessionId(), mute ? types::MutePolicy::Strict : types::MutePolicy::None, noVoice);
    } else {
      ctl->muteAttendee(m->getSessionId(), remote);
    }
  }
}

void BundledAttendee::mute() {
  Shared guard(baseLock);
  // addMember calls muteAllLocked directly instead of this method, since it already holds
  // baseLock.
  muteAllLocked(true, std::nullopt);
}
void BundledAttendee::unmute() {
  Shared guard(baseLock);
  muteAllLocked(false, std::nullopt);
}
void BundledAttendee::muteWithPrompt(bool prompt) {
  Shared guard(baseLock);
  muteAllLocked(true, prompt);
}
void BundledAttendee::unmuteWithPrompt(bool prompt) {
  Shared guard(baseLock);
  muteAllLocked(false, prompt);
}

}  // namespace tb
