#include "meetingclient/src/MeetingAttendee.h"

#include <mutex>

#include "common/Logger.h"
#include "meetingclient/src/AttendeeIdentity.h"
#include "meetingclient/src/AttendeesController.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/ScreenSharingController.h"

namespace tb {

using SharedLock = std::shared_lock<std::shared_mutex>;
using UniqueLock = std::unique_lock<std::shared_mutex>;

namespace {

// Only on a "Private-ASD" connection does the name tell a player.
int32_t playerKindOf(int32_t connectionKind, const std::string& name) {
  if (connectionKind != 1) return 0;
  if (name == "PrPlayer") return 2;
  if (name == "RecPlayer") return 1;
  if (name == "Movie Broadcaster") return 3;
  return 0;
}

}  // namespace

MeetingAttendee::MeetingAttendee(types::SessionId id) : m_sessionId(id) { alive = true; }

MeetingAttendee::MeetingAttendee(types::SessionId id, const std::string& name, types::CallRole role,
                                 types::AudioKey audioKey, int32_t connectionKind, uint32_t mediaFlags,
                                 const std::string& callingNumber, const std::string& identityText,
                                 int32_t joinNumber, bool muted, types::MutePolicy selfMutePolicy,
                                 types::MutePolicy mutePolicy, types::MutePolicy qaMutePolicy, uint32_t userIdLow,
                                 uint32_t userIdHigh)
    : m_sessionId(id),
      m_audioKey(audioKey),
      m_mediaFlags(mediaFlags),
      m_role(role),
      m_connectionKind(connectionKind),
      m_callingNumber(callingNumber),
      m_identityText(identityText),
      m_muted(muted),
      m_selfMutePolicy(selfMutePolicy),
      m_mutePolicy(mutePolicy),
      m_qaMutePolicy(qaMutePolicy),
      m_joinNumber(joinNumber),
      m_userId(static_cast<uint64_t>(userIdHigh) << 32 | userIdLow) {
  alive = true;
  setName(name);
  m_playerKind = playerKindOf(m_connectionKind, m_name);
}

MeetingAttendee::MeetingAttendee(const MeetingAttendee& other) : MeetingAttendeeBase(other), Printable(other) {
  SharedLock guard(other.m_lock);
  copyFieldsFrom(other);
}

MeetingAttendee& MeetingAttendee::operator=(const MeetingAttendee& other) {
  if (this == &other) return *this;
  // Both locks in one deadlock-free step: two threads copying in opposite
  // directions back off instead of waiting on each other.
  UniqueLock mine(m_lock, std::defer_lock);
  SharedLock theirs(other.m_lock, std::defer_lock);
  std::lock(mine, theirs);
  MeetingAttendeeBase::operator=(other);
  types::ReactionType reaction = m_reaction;
  boost::posix_time::ptime since = m_speakingSince;
  copyFieldsFrom(other);
  m_reaction = reaction;
  m_speakingSince = since;
  return *this;
}

MeetingAttendee::MeetingAttendee(MeetingAttendee&& other) noexcept : MeetingAttendeeBase(other), Printable(other) {
  UniqueLock guard(other.m_lock);
  copyFieldsFrom(other);
  other.m_name.clear();
  other.m_callingNumber.clear();
  other.m_identityText.clear();
  other.m_primaryIdentifier.clear();
  other.m_secondaryIdentifier.clear();
  other.m_resolvedName.clear();
  other.m_resolvedEmail.clear();
  other.client.reset();
}

MeetingAttendee::~MeetingAttendee() = default;

// Every field but the lock; reaction and speaking time reset to their
// defaults (an assignment restores its own afterwards).
void MeetingAttendee::copyFieldsFrom(const MeetingAttendee& o) {
  m_self = o.m_self;
  m_sessionId = o.m_sessionId;
  m_audioKey = o.m_audioKey;
  m_mediaFlags = o.m_mediaFlags;
  m_role = o.m_role;
  m_tags = o.m_tags;
  m_connectionKind = o.m_connectionKind;
  m_heldByGroup = o.m_heldByGroup;
  m_heldBySelf = o.m_heldBySelf;
  m_heldByModerator = o.m_heldByModerator;
  m_videoProposed = o.m_videoProposed;
  m_subconferenceRoom = o.m_subconferenceRoom;
  m_name = o.m_name;
  m_callingNumber = o.m_callingNumber;
  m_identityText = o.m_identityText;
  m_muted = o.m_muted;
  m_selfMutePolicy = o.m_selfMutePolicy;
  m_mutePolicy = o.m_mutePolicy;
  m_qaMutePolicy = o.m_qaMutePolicy;
  m_qaRequested = o.m_qaRequested;
  m_qaTalkAllowed = o.m_qaTalkAllowed;
  m_primaryIdentifier = o.m_primaryIdentifier;
  m_secondaryIdentifier = o.m_secondaryIdentifier;
  m_joinNumber = o.m_joinNumber;
  m_nameCustomized = o.m_nameCustomized;
  m_speakerLevel = o.m_speakerLevel;
  m_speakingSince = boost::posix_time::ptime();
  m_speakerState = o.m_speakerState;
  m_userId = o.m_userId;
  m_reaction = types::ReactionType::None;
  m_playerKind = o.m_playerKind;
  m_inLobby = o.m_inLobby;
  m_resolvedName = o.m_resolvedName;
  m_resolvedEmail = o.m_resolvedEmail;
  m_infoLocked = o.m_infoLocked;
}

#define QRV_GETTER(Type, name, field) \
  Type MeetingAttendee::name() const { \
    SharedLock guard(m_lock);           \
    return field;                       \
  }
#define QRV_SETTER(Type, name, field) \
  void MeetingAttendee::name(Type value) { \
    UniqueLock guard(m_lock);              \
    field = value;                         \
  }

QRV_GETTER(bool, hasOriginalName, !m_nameCustomized)
QRV_GETTER(bool, isSelf, m_self)
QRV_GETTER(types::SessionId, getSessionId, m_sessionId)
QRV_GETTER(types::AudioKey, getAudioKey, m_audioKey)
QRV_GETTER(std::string, getName, m_name)
QRV_GETTER(std::string, getCallingNumber, m_callingNumber)
QRV_GETTER(std::string, getIdentityText, m_identityText)
QRV_GETTER(uint32_t, getMediaFlags, m_mediaFlags)
QRV_GETTER(types::CallRole, getRole, m_role)
QRV_GETTER(types::CallTags, getTags, m_tags)
QRV_GETTER(int32_t, getConnectionKind, m_connectionKind)
QRV_GETTER(int32_t, getJoinNumber, m_joinNumber)
QRV_GETTER(bool, isVideoProposed, m_videoProposed)
QRV_GETTER(bool, isMuted, m_muted)
QRV_GETTER(types::MutePolicy, getSelfMutePolicy, m_selfMutePolicy)
QRV_GETTER(types::MutePolicy, getMutePolicy, m_mutePolicy)
QRV_GETTER(types::MutePolicy, getQAMutePolicy, m_qaMutePolicy)
QRV_GETTER(bool, isHeldByGroup, m_heldByGroup)
QRV_GETTER(bool, isHeldBySelf, m_heldBySelf)
QRV_GETTER(bool, isHeldByModerator, m_heldByModerator)
QRV_GETTER(int32_t, getSubconferenceRoom, m_subconferenceRoom)
QRV_GETTER(bool, hasQARequest, m_qaRequested)
QRV_GETTER(bool, hasQATalk, m_qaTalkAllowed)
QRV_GETTER(std::string, getPrimaryIdentifier, m_primaryIdentifier)
QRV_GETTER(std::string, getSecondaryIdentifier, m_secondaryIdentifier)
QRV_GETTER(uint32_t, getSpeakerLevel, m_speakerLevel)
QRV_GETTER(int32_t, getSpeakerState, m_speakerState)
QRV_GETTER(boost::posix_time::ptime, getSpeakingSince, m_speakingSince)
QRV_GETTER(uint64_t, getUserId, m_userId)
QRV_GETTER(types::ReactionType, getReaction, m_reaction)
QRV_GETTER(bool, isInLobby, m_inLobby)
QRV_GETTER(std::string, getResolvedName, m_resolvedName)
QRV_GETTER(std::string, getResolvedEmail, m_resolvedEmail)
QRV_GETTER(bool, isInfoLocked, m_infoLocked)

QRV_SETTER(bool, setHeldByGroup, m_heldByGroup)
QRV_SETTER(bool, setQARequest, m_qaRequested)
QRV_SETTER(bool, setQATalk, m_qaTalkAllowed)
QRV_SETTER(types::ReactionType, setReaction, m_reaction)
QRV_SETTER(bool, setInLobby, m_inLobby)
QRV_SETTER(bool, setSelf, m_self)
QRV_SETTER(types::CallRole, setRole, m_role)
QRV_SETTER(types::CallTags, setTags, m_tags)
QRV_SETTER(bool, setMuted, m_muted)
QRV_SETTER(types::MutePolicy, setSelfMutePolicy, m_selfMutePolicy)
QRV_SETTER(types::MutePolicy, setMutePolicy, m_mutePolicy)
QRV_SETTER(types::MutePolicy, setQAMutePolicy, m_qaMutePolicy)
QRV_SETTER(bool, setHeldBySelf, m_heldBySelf)
QRV_SETTER(bool, setHeldByModerator, m_heldByModerator)
QRV_SETTER(bool, setVideoProposed, m_videoProposed)
QRV_SETTER(int32_t, setSubconferenceRoom, m_subconferenceRoom)
QRV_SETTER(const std::string&, updateCallingNumber, m_callingNumber)
QRV_SETTER(int32_t, setConnectionKind, m_connectionKind)
QRV_SETTER(const std::string&, setResolvedName, m_resolvedName)
QRV_SETTER(const std::string&, setResolvedEmail, m_resolvedEmail)
QRV_SETTER(bool, setInfoLocked, m_infoLocked)

#undef QRV_GETTER
#undef QRV_SETTER

std::string MeetingAttendee::getDisplayName() const { return AttendeeIdentity(*this).getDisplayName(); }

types::CallRole MeetingAttendee::getEffectiveRole() const {
  SharedLock guard(m_lock);
  if (m_role != types::CallRole::Moderator) return m_role;
  if (m_tags.bits & types::CallTags::CoHost) return types::CallRole::CoHost;
  if (m_tags.bits & types::CallTags::Panelist) return types::CallRole::Panelist;
  return m_role;
}

bool MeetingAttendee::hasStrictMute() const {
  if (getSubconferenceRoom() != -1) return false;
  if (auto c = lockClient())
    return (c->isQAMode() ? getQAMutePolicy() : getMutePolicy()) == types::MutePolicy::Strict;
  return getQAMutePolicy() == types::MutePolicy::Strict || getMutePolicy() == types::MutePolicy::Strict;
}

bool MeetingAttendee::isInSubconferenceRoom(int32_t room) const {
  return room < -1 || room == getSubconferenceRoom();
}

std::string MeetingAttendee::setName(const std::string& name) {
  bool quoted = name.size() >= 2 && (name.front() == '\'' || name.front() == '"') && name.back() == name.front();
  UniqueLock guard(m_lock);
  std::string previous = std::move(m_name);
  m_name = quoted ? name.substr(1, name.size() - 2) : name;
  m_nameCustomized = quoted;
  return previous;
}

uint32_t MeetingAttendee::setMediaFlags(uint32_t flags) {
  UniqueLock guard(m_lock);
  uint32_t previous = m_mediaFlags;
  m_mediaFlags = flags;
  return previous;
}

std::string MeetingAttendee::setPrimaryIdentifier(const std::string& text) {
  UniqueLock guard(m_lock);
  std::string previous = std::move(m_primaryIdentifier);
  m_primaryIdentifier = text;
  return previous;
}

std::string MeetingAttendee::setSecondaryIdentifier(const std::string& text) {
  UniqueLock guard(m_lock);
  std::string previous = std::move(m_secondaryIdentifier);
  m_secondaryIdentifier = text;
  return previous;
}

void MeetingAttendee::setSpeaking(uint32_t level) {
  auto now = boost::posix_time::microsec_clock::local_time();
  UniqueLock guard(m_lock);
  m_speakerState = 2;
  m_speakingSince = now;
  m_speakerLevel = level;
}

void MeetingAttendee::setActiveSpeakerState(int32_t state) {
  UniqueLock guard(m_lock);
  m_speakerState = state;
  if (state == 0 || state == 1) m_speakerLevel = 0;
}

types::AudioKey MeetingAttendee::setAudioKey(types::AudioKey key) {
  UniqueLock guard(m_lock);
  types::AudioKey previous = m_audioKey;
  m_audioKey = key;
  return previous;
}

void MeetingAttendee::print(std::ostream& out) const {
  out << "[SDK] Attendee id=" << m_sessionId.value << "; name=" << m_name << "; phone=" << m_callingNumber
      << "; role=" << static_cast<int32_t>(m_role) << "; muted=" << (m_muted ? 1 : 0) << "\n";
}

// --- operations: each through the meeting client's controllers ---

bool MeetingAttendee::isLocal(const std::shared_ptr<MeetingClient>& c) const {
  return getSessionId() == c->getSessionId();
}

void MeetingAttendee::drop() {
  auto c = lockClient();
  if (!c) return;
  if (auto ctl = c->attendeesController()) ctl->dropAttendee(getSessionId());
}

void MeetingAttendee::muteWithPrompt(bool prompt) {
  auto c = lockClient();
  if (!c) return;
  auto ctl = c->attendeesController();
  if (!ctl) return;
  if (isLocal(c)) {
    ctl->muteSelf(getSessionId(), types::MutePolicy::Strict, !prompt);
    return;
  }
  bool strict = c->getGroupState(static_cast<int32_t>(getRole())).mutePolicy ==
                    static_cast<int32_t>(types::MutePolicy::Strict) ||
                (c->isQAMode() && !hasQATalk() && !isMuted());
  ctl->muteAttendee(getSessionId(), strict ? types::MutePolicy::Strict : types::MutePolicy::Relaxed);
}

void MeetingAttendee::unmuteWithPrompt(bool prompt) {
  auto c = lockClient();
  if (!c) return;
  auto ctl = c->attendeesController();
  if (!ctl) return;
  if (isLocal(c))
    ctl->muteSelf(getSessionId(), types::MutePolicy::None, !prompt);
  else
    ctl->muteAttendee(getSessionId(), types::MutePolicy::None);
}

void MeetingAttendee::holdWithPrompt(bool prompt) {
  auto c = lockClient();
  if (!c) return;
  auto ctl = c->attendeesController();
  if (!ctl) return;
  if (isLocal(c))
    ctl->holdSelf(getSessionId(), true, !prompt);
  else
    ctl->holdAttendee(getSessionId(), true);
}

void MeetingAttendee::unholdWithPrompt(bool prompt) {
  auto c = lockClient();
  if (!c) return;
  auto ctl = c->attendeesController();
  if (!ctl) return;
  if (!isLocal(c)) {
    ctl->holdAttendee(getSessionId(), false);
    return;
  }
  if (isHeldBySelf()) ctl->holdSelf(getSessionId(), false, !prompt);
  if (isHeldByModerator() && getRole() == types::CallRole::Moderator) ctl->holdAttendee(getSessionId(), false);
}

void MeetingAttendee::promoteAsPresenter() {
  auto c = lockClient();
  if (!c) return;
  if (auto sharing = c->screenSharingController()) sharing->promoteAsPresenter(getSessionId(), true);
}

void MeetingAttendee::promoteAsDirector() {
  if (auto c = lockClient()) c->promoteAsDirector(getSessionId());
}

#define QRV_COMMAND(signature, call)                          \
  void MeetingAttendee::signature {                           \
    auto c = lockClient();                                    \
    if (!c) return;                                           \
    if (auto ctl = c->attendeesController()) ctl->call;       \
  }

QRV_COMMAND(setCustomName(const std::string& name), setAttendeeCustomName(getSessionId(), name))
QRV_COMMAND(setCallingNumber(const std::string& number), setCallingNumber(getSessionId(), number))
QRV_COMMAND(qaRequest(bool on), qaRequestAttendee(getSessionId(), on))
QRV_COMMAND(qaAllowTalk(bool on), qaTalkAttendee(getSessionId(), on))
QRV_COMMAND(reactWithEmoji(types::ReactionType reaction), setAttendeeEmoji(getSessionId(), reaction))
QRV_COMMAND(requestRole(types::CallRole role), setAttendeeRole(getSessionId(), role))
QRV_COMMAND(enterSubconference(int32_t room), enterSubconference(getSessionId(), room))
QRV_COMMAND(leaveSubconference(), leaveSubconference(getSessionId()))
QRV_COMMAND(lobbyAdmit(), lobbyAdmit(getSessionId()))
QRV_COMMAND(lobbyReject(), lobbyReject(getSessionId()))

#undef QRV_COMMAND

}  // namespace tb
