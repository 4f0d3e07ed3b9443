/*
 * Keeps the registry of attendees, groups those that share an audio key into bundles, and elects
 * an active speaker from level samples. The delegate sees a bundle through one member, its face,
 * so joins, removals and key changes become calls that show or hide single connections. Level
 * samples feed scores, and a repeating timer elects the best one into `m_activeSpeaker`, which
 * callers poll. `m_attendeeLock` guards attendees and bundles, `m_speakerLock` the speaker state;
 * where both are held, the speaker lock comes first. Registry changes call the delegate with the
 * attendee lock held, so those callbacks must not re-enter the registry.
 */
#include "meetingclient/src/AttendeesManager.h"

#include <mutex>

#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"

namespace tb {

using AttendeesSharedLock = boost::shared_lock<boost::upgrade_mutex>;
using AttendeesUniqueLock = boost::unique_lock<boost::upgrade_mutex>;
using SpeakerShared = std::shared_lock<std::shared_mutex>;
using SpeakerUnique = std::unique_lock<std::shared_mutex>;

namespace {
// Stands for "no active speaker"; level samples under this id are also kept out of the top three.
constexpr types::SessionId kNobody{0};
}

// Starts one wait and replaces a pending one, whose handler then runs with `cancelled` true. At
// most one wait is therefore live per timer, even when tracking is enabled twice in a row.
void AsioElectionTimer::arm(std::chrono::milliseconds period, std::function<void(bool cancelled)> handler) {
  // A new expiry time aborts the pending wait.
  m_timer.expires_after(period);
  m_timer.async_wait([handler = std::move(handler)](const boost::system::error_code& error) {
    // Any other error counts as an expiry.
    handler(error == boost::asio::error::operation_aborted);
  });
}

AttendeesManager::AttendeesManager(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)),
      m_electionTimer(std::make_unique<AsioElectionTimer>(client->ioService())) {}

// Attendees are handed out as shared pointers and can outlive the registry, so each is marked not
// alive before the maps let go of it.
AttendeesManager::~AttendeesManager() {
  {
    AttendeesUniqueLock guard(m_attendeeLock);
    for (auto& [id, attendee] : m_attendees) attendee->alive = false;
    m_attendees.clear();
    m_bundles.clear();
  }
  LOG_EVT("AttendeesManager::~AttendeesManager - %p", static_cast<void*>(this));
  if (m_electionTimer) m_electionTimer->cancel();
}

// A pending election ends with the old timer and is not armed on the new one; that takes another
// `announceActiveSpeaker(true, ...)`. A null timer is accepted and means no periodic elections.
void AttendeesManager::setElectionTimer(std::unique_ptr<ElectionTimer> timer) {
  SpeakerUnique guard(m_speakerLock);
  if (m_electionTimer) m_electionTimer->cancel();
  m_electionTimer = std::move(timer);
}

// Asked of the client for each use instead of being stored; the result can be null, so callers
// test it first.
BundleNotifications* AttendeesManager::delegate() const { return client->getBundledAttendeeDelegate(); }

// --- registry ---

bool AttendeesManager::addAttendee(const MeetingAttendee& data) {
  types::SessionId id = data.getSessionId();
  // Upgrade ownership lets readers go on but admits no second writer, so the iterator found here
  // is still valid once the lock becomes exclusive.
  boost::upgrade_lock<boost::upgrade_mutex> upgradable(m_attendeeLock);
  auto it = m_attendees.find(id);
  if (it == m_attendees.end()) {
    boost::upgrade_to_unique_lock<boost::upgrade_mutex> exclusive(upgradable);
    auto attendee = std::make_shared<MeetingAttendee>(data);
    m_attendees.emplace(id, attendee);
    placeLocked(attendee);
    return true;
  }
  // A known id keeps its object and only the contents are overwritten, so holders of the pointer
  // and a bundle with it as member see the new data. The delegate gets a leave first, then
  // whatever `placeLocked` reports.
  Attendee attendee = it->second;
  boost::upgrade_to_unique_lock<boost::upgrade_mutex> exclusive(upgradable);
  if (auto* d = delegate()) d->onAttendeeLeft(id);
  *attendee = data;
  placeLocked(attendee);
  return true;
}

// Returns true only if the id was new, whereas `addAttendee` returns true for a refresh too. The
// registry stores a copy, so later changes to the passed object do not reach it.
bool AttendeesManager::add(const std::shared_ptr<MeetingAttendee>& attendee) {
  if (!attendee) return false;
  bool known = getAttendee(attendee->getSessionId()) != nullptr;
  addAttendee(*attendee);
  return !known;
}

// Decides by audio key how an attendee enters the view: 0 stands alone, -1 is registered but
// hidden, any other key joins or founds a bundle. The caller must hold the attendee lock
// exclusively, since `m_bundles` may grow.
void AttendeesManager::placeLocked(const Attendee& attendee) {
  auto* d = delegate();
  types::SessionId id = attendee->getSessionId();
  int32_t key = attendee->getAudioKey().value;
  if (key == 0) {
    if (d) d->onAttendeeJoined(id);
    return;
  }
  if (key == -1) {
    // Joined and at once left: the attendee stays in the registry but not in the view.
    // `associateAttendee` shows it again when the key goes from -1 to 0.
    if (d) d->onAttendeeJoined(id), d->onAttendeeLeft(id);
    return;
  }
  auto found = m_bundles.find(key);
  if (found == m_bundles.end()) {
    auto bundle = std::make_shared<BundledAttendee>();
    bundle->client = client;
    bundle->addMember(attendee);
    m_bundles.emplace(key, bundle);
    if (d) d->onAttendeeJoined(id);
    return;
  }
  auto bundle = found->second;
  bundle->addMember(attendee);
  // `addMember` may change which member is the face, so this is asked only after adding. Example:
  // bundle 5 shows 11 and 12 is added; if 12 becomes the face, 11 leaves and 12 joins, otherwise
  // 12 joins and leaves.
  if (bundle->getSessionId() == id) {
    // The newcomer is the bundle's face now: the others go out of sight.
    for (const auto& member : bundle->getMembers())
      if (member->getSessionId() != id && d) d->onAttendeeLeft(member->getSessionId());
    if (d) d->onAttendeeJoined(id);
  } else if (d) {
    d->onAttendeeJoined(id);
    d->onAttendeeLeft(id);
  }
  reportBundleLocked(bundle);
}

// Sends the bundle's combined media, mute and Q&A state under the face's id. It follows a
// membership change, as one member more or less can alter each of these values.
void AttendeesManager::reportBundleLocked(const std::shared_ptr<BundledAttendee>& bundle) {
  auto* d = delegate();
  if (!d) return;
  types::SessionId id = bundle->getSessionId();
  d->onAttendeeMediaChanged(id, bundle->getMediaFlags());
  d->onAttendeeMuteChanged(id, bundle->getSelfMutePolicy(), bundle->getMutePolicy(), bundle->getQAMutePolicy(),
                           bundle->isAudioMuted());
  d->onAttendeeQARequestChanged(id, bundle->hasQARequest());
  d->onAttendeeQATalkChanged(id, bundle->hasQATalk());
}

// Makes an attendee visible under its own id. The join goes first, so that the Q&A states refer to
// an id the delegate has already been told about.
void AttendeesManager::showAloneLocked(const std::shared_ptr<IMeetingAttendeePrivate>& attendee) {
  auto* d = delegate();
  if (!d) return;
  types::SessionId id = attendee->getSessionId();
  d->onAttendeeJoined(id);
  d->onAttendeeQARequestChanged(id, attendee->hasQARequest());
  d->onAttendeeQATalkChanged(id, attendee->hasQATalk());
}

// Takes the id out of the speaker scores, its bundle and the registry, in that order. The speaker
// lock is released before the attendee lock is taken, because the election takes the attendee lock
// itself.
bool AttendeesManager::removeAttendee(types::SessionId id) {
  {
    SpeakerUnique guard(m_speakerLock);
    if (m_trackingEnabled) {
      std::erase_if(m_scores, [&](const Score& s) { return s.id == id; });
      // Elects at once, so the removed speaker is not reported until the next timer tick. The id
      // is still registered here, but its score is already gone and it cannot win.
      if (m_activeSpeaker == id) electLocked();
    }
  }
  AttendeesUniqueLock guard(m_attendeeLock);
  auto it = m_attendees.find(id);
  if (it != m_attendees.end()) {
    int32_t key = it->second->getAudioKey().value;
    auto found = key != 0 ? m_bundles.find(key) : m_bundles.end();
    if (found != m_bundles.end()) {
      auto bundle = found->second;
      bundle->removeMember(id);
      // Without a primary member the bundle has no face and is dissolved. Its audio member, if
      // there is one, is then shown as a single attendee.
      if (bundle->hasPrimaryMember()) {
        reportBundleLocked(bundle);
      } else {
        auto audio = bundle->audioMember();
        m_bundles.erase(found);
        if (audio) showAloneLocked(audio);
      }
    }
  }
  // Sent for an unknown id as well; only the return value tells the caller that nothing was
  // registered.
  if (auto* d = delegate()) d->onAttendeeLeft(id);
  if (it == m_attendees.end()) return false;
  it->second->alive = false;
  m_attendees.erase(it);
  return true;
}

// Moves an attendee from one audio key to another and adjusts the view. An unknown id is ignored
// without any event.
void AttendeesManager::associateAttendee(types::SessionId id, types::AudioKey key) {
  Attendee attendee = getAttendee(id);
  if (!attendee) return;
  types::AudioKey old = attendee->setAudioKey(key);
  // An unchanged key skips all regrouping, but the key event at the end is still sent, by then
  // without the lock.
  if (old != key) {
    AttendeesUniqueLock guard(m_attendeeLock);
    auto* d = delegate();
    std::string identity = attendee->getIdentityText();
    // True when the attendee left a bundle that lives on behind another primary. It then has to be
    // shown again under its own id, unless it goes into another existing bundle.
    bool moved = false;
    auto oldBundle = old.value != 0 ? m_bundles.find(old.value) : m_bundles.end();
    if (oldBundle != m_bundles.end()) {
      auto bundle = oldBundle->second;
      bundle->removeMember(id);
      if (bundle->hasPrimaryMember()) {
        reportBundleLocked(bundle);
        moved = true;
      } else {
        m_bundles.erase(oldBundle);
      }
      if (d) d->onBundleMembershipChanged(false, bundle->getSessionId(), identity);
    }
    if (key.value != 0) {
      auto found = m_bundles.find(key.value);
      if (found == m_bundles.end()) {
        auto bundle = std::make_shared<BundledAttendee>();
        bundle->client = client;
        bundle->addMember(attendee);
        reportBundleLocked(bundle);
        m_bundles.emplace(key.value, bundle);
        // Coming from key 0 the attendee is already visible and needs no join; coming out of a
        // surviving bundle it does.
        if (moved) showAloneLocked(attendee);
        if (d) d->onBundleMembershipChanged(true, bundle->getSessionId(), identity);
      } else {
        auto bundle = found->second;
        bundle->addMember(attendee);
        reportBundleLocked(bundle);
        // An attendee that stood alone now goes behind the bundle. Example: 7 goes from key 0 to
        // key 5, where a bundle exists: the bundle's state is reported, then 7 leaves, then the
        // membership change follows.
        if (!moved && d) d->onAttendeeLeft(id);
        if (d) d->onBundleMembershipChanged(true, bundle->getSessionId(), identity);
      }
    } else if (old.value == -1 || moved) {
      showAloneLocked(attendee);
    }
  }
  if (auto* d = delegate()) d->onAttendeeAudioKeyChanged(id, key);
}

// Empties the registry without telling the delegate. Speaker scores are untouched, but an election
// passes over ids that are no longer registered.
void AttendeesManager::clear() {
  AttendeesUniqueLock guard(m_attendeeLock);
  for (auto& [id, attendee] : m_attendees) attendee->alive = false;
  m_attendees.clear();
  m_bundles.clear();
}

AttendeesManager::Attendee AttendeesManager::getAttendee(types::SessionId id) const {
  AttendeesSharedLock guard(m_attendeeLock);
  auto it = m_attendees.find(id);
  return it == m_attendees.end() ? nullptr : it->second;
}

// Resolves an id to what the view shows: the bundle if its key has one, else the attendee itself,
// else null. The caller holds the attendee lock, shared or exclusive.
std::shared_ptr<MeetingAttendeeBase> AttendeesManager::abstractLocked(types::SessionId id) const {
  auto it = m_attendees.find(id);
  if (it == m_attendees.end()) return nullptr;
  int32_t key = it->second->getAudioKey().value;
  if (key != 0) {
    auto bundle = m_bundles.find(key);
    if (bundle != m_bundles.end()) return bundle->second;
  }
  return it->second;
}

std::shared_ptr<MeetingAttendeeBase> AttendeesManager::getAbstractAttendee(types::SessionId id) const {
  AttendeesSharedLock guard(m_attendeeLock);
  return abstractLocked(id);
}

// Goes by the registered attendee's current key, so an unregistered id gives null. `findBundleOf`
// instead searches the bundles' member lists and needs no registry entry.
std::shared_ptr<BundledAttendee> AttendeesManager::getBundle(types::SessionId id) const {
  AttendeesSharedLock guard(m_attendeeLock);
  auto it = m_attendees.find(id);
  if (it == m_attendees.end()) return nullptr;
  auto bundle = m_bundles.find(it->second->getAudioKey().value);
  return bundle == m_bundles.end() ? nullptr : bundle->second;
}

std::shared_ptr<BundledAttendee> AttendeesManager::findBundleOf(types::SessionId id) const {
  AttendeesSharedLock guard(m_attendeeLock);
  for (const auto& [key, bundle] : m_bundles)
    if (bundle->hasSessionId(id)) return bundle;
  return nullptr;
}

int32_t AttendeesManager::getAttendeesCount(int32_t room) const {
  AttendeesSharedLock guard(m_attendeeLock);
  // Any room below -1 counts everyone; -1 and above are matched by `isInSubconferenceRoom`.
  // `getAttendees` has no such shortcut.
  if (room < -1) return static_cast<int32_t>(m_attendees.size());
  int32_t count = 0;
  for (const auto& [id, attendee] : m_attendees)
    if (attendee->isInSubconferenceRoom(room)) ++count;
  return count;
}

std::vector<MeetingAttendee> AttendeesManager::getAttendees(int32_t room) const {
  AttendeesSharedLock guard(m_attendeeLock);
  std::vector<MeetingAttendee> out;
  for (const auto& [id, attendee] : m_attendees)
    if (attendee->isInSubconferenceRoom(room)) out.emplace_back(*attendee);
  return out;
}

// Visits in id order until the visitor returns false. The shared lock is held throughout, so the
// visitor must not add, remove or re-associate attendees.
void AttendeesManager::queryAbstractAttendees(const types::AttendeeQuery& query, const Visitor& visitor) const {
  AttendeesSharedLock guard(m_attendeeLock);
  for (const auto& [id, attendee] : m_attendees) {
    // The filters look at the single connection before its bundle is considered. If the primary is
    // filtered out, the whole bundle is skipped, even when other members would pass.
    if (!attendee->isInSubconferenceRoom(query.room)) continue;
    if (!query.includeModeratorConsoles && attendee->isModeratorConsole()) continue;
    if (!query.includeBroadcasters && attendee->isPlayer()) continue;
    if (!query.includeKindOne && attendee->getConnectionKind() == 1) continue;
    auto bundle = m_bundles.find(attendee->getAudioKey().value);
    std::shared_ptr<MeetingAttendeeBase> visited = attendee;
    if (bundle != m_bundles.end()) {
      // Each bundle once, through its primary.
      if (bundle->second->getSessionId() != id) continue;
      visited = bundle->second;
    }
    if (!visitor(visited)) return;
  }
}

// --- events for the bundle view ---

void AttendeesManager::onAttendeeMediaChanged(types::SessionId id, uint32_t flags) {
  auto* d = delegate();
  if (!d) return;
  auto abstract = getAbstractAttendee(id);
  if (!abstract) {
    d->onAttendeeMediaChanged(id, flags);
    return;
  }
  // The flags passed in give way to the combined ones for a bundled attendee, and both the member
  // and the face get them. The raw flags go out only for an unknown id.
  uint32_t shown = abstract->getMediaFlags();
  d->onAttendeeMediaChanged(id, shown);
  types::SessionId face = abstract->getSessionId();
  if (face != id) d->onAttendeeMediaChanged(face, shown);
}

void AttendeesManager::onAttendeeMuteChanged(types::SessionId id, types::MutePolicy self, types::MutePolicy mute,
                                             types::MutePolicy qa, bool muted) {
  auto* d = delegate();
  if (!d) return;
  auto abstract = getAbstractAttendee(id);
  types::SessionId face = abstract ? abstract->getSessionId() : id;
  // For a member behind a face only the face is reported, with the bundle's combined policies; the
  // values passed in are then unused.
  if (face != id)
    d->onAttendeeMuteChanged(face, abstract->getSelfMutePolicy(), abstract->getMutePolicy(),
                             abstract->getQAMutePolicy(), abstract->isAudioMuted());
  else
    d->onAttendeeMuteChanged(id, self, mute, qa, muted);
}

void AttendeesManager::onAttendeeHoldChanged(types::SessionId id, bool bySelf, bool byModerator, bool byGroup) {
  auto* d = delegate();
  if (!d) return;
  d->onAttendeeHoldChanged(id, bySelf, byModerator, byGroup);
  auto abstract = getAbstractAttendee(id);
  // The face gets a second event in which only the group hold comes from the bundle; the other two
  // flags are the member's own.
  if (abstract && abstract->getSessionId() != id)
    d->onAttendeeHoldChanged(abstract->getSessionId(), bySelf, byModerator, abstract->isHeldByGroup());
}

void AttendeesManager::onAttendeeQARequestChanged(types::SessionId id, bool on) {
  auto* d = delegate();
  if (!d) return;
  auto abstract = getAbstractAttendee(id);
  d->onAttendeeQARequestChanged(abstract ? abstract->getSessionId() : id, on);
}

void AttendeesManager::onAttendeeQATalkChanged(types::SessionId id, bool on) {
  LOG_EVT("onAttendeeQATalkChanged sessionId%u", id.value);
  auto* d = delegate();
  if (!d) return;
  auto abstract = getAbstractAttendee(id);
  d->onAttendeeQATalkChanged(abstract ? abstract->getSessionId() : id, on);
}

void AttendeesManager::onAttendeeAudioChanged(types::SessionId id, uint32_t level) {
  auto* d = delegate();
  auto abstract = getAbstractAttendee(id);
  if (abstract && abstract->getSessionId() != id) {
    // The level is stored in the bundle even when there is no delegate to tell.
    abstract->setSpeaking(level);
    if (d) d->onAttendeeAudioChanged(abstract->getSessionId(), level);
    return;
  }
  if (d) d->onAttendeeAudioChanged(id, level);
}

void AttendeesManager::onAttendeeCustomNameChanged(types::SessionId id, const std::string& name, bool customized) {
  if (auto* d = delegate()) d->onAttendeeNameChanged(id, name, customized);
}
void AttendeesManager::onAttendeeCallingNumberChanged(types::SessionId id, const std::string& number) {
  if (auto* d = delegate()) d->onAttendeeCallingNumberChanged(id, number);
}
void AttendeesManager::onAttendeeRoleChanged(types::SessionId id, types::CallRole role) {
  if (auto* d = delegate()) d->onAttendeeRoleChanged(id, role);
}
void AttendeesManager::onAttendeeTagsChanged(types::SessionId id, types::CallTags tags) {
  if (auto* d = delegate()) d->onAttendeeTagsChanged(id, tags);
}
void AttendeesManager::onAttendeeSubconferenceEntered(types::SessionId id, int32_t room) {
  if (auto* d = delegate()) d->onAttendeeSubconferenceEntered(id, room);
}
void AttendeesManager::onAttendeeSubconferenceLeft(types::SessionId id, int32_t room) {
  if (auto* d = delegate()) d->onAttendeeSubconferenceLeft(id, room);
}
void AttendeesManager::onAttendeeLobbyAdmitted(types::SessionId id) {
  if (auto* d = delegate()) d->onAttendeeLobbyAdmitted(id);
}
void AttendeesManager::onAttendeeLobbyRejected(types::SessionId id) {
  if (auto* d = delegate()) d->onAttendeeLobbyRejected(id);
}

// --- active speaker ---

void AttendeesManager::announceActiveSpeaker(bool enabled, bool includeSelf) {
  // Enabling arms the election and leaves existing scores alone; disabling stops it and forgets
  // both scores and speaker.
  SpeakerUnique guard(m_speakerLock);
  m_trackingEnabled = enabled;
  m_includeSelf = includeSelf;
  if (enabled) {
    armElection();
    return;
  }
  if (m_electionTimer) m_electionTimer->cancel();
  m_activeSpeaker = kNobody;
  m_scores.clear();
}

// Arms a single wait, and the handler arms the next. As each wait holds the manager, tracking must
// be switched off before the last reference can go.
void AttendeesManager::armElection() {
  if (!m_electionTimer) return;
  std::weak_ptr<AttendeesManager> weak = weak_from_this();
  // The wait holds the manager; a manager not (yet) shared holds itself
  // through nothing and the wait then ends without effect.
  std::shared_ptr<AttendeesManager> self = weak.lock();
  m_electionTimer->arm(m_electionPeriod, [self](bool cancelled) {
    // Tested before the lock is taken, so a cancelled wait touches no state.
    if (cancelled || !self) return;
    SpeakerUnique guard(self->m_speakerLock);
    // An expiry that was already queued when tracking was disabled arrives as not cancelled; this
    // check ends the chain.
    if (!self->m_trackingEnabled) return;
    self->electLocked();
    self->armElection();
  });
}

void AttendeesManager::onSpeakerLevels(const std::map<types::SessionId, int32_t>& levels) {
  SpeakerUnique guard(m_speakerLock);
  if (!m_trackingEnabled) return;

  // The best three known connections of this sample (ties: the later id).
  types::SessionId top[3];
  // Each pass picks the highest level not taken by an earlier one. Example: levels 4:30, 7:50,
  // 9:50 give 9, 7, 4, while the loudest below is 7, as only a strictly higher level replaces it
  // there.
  for (int rank = 0; rank < 3; ++rank) {
    bool found = false;
    int32_t best = 0;
    for (const auto& [id, level] : levels) {
      if (id == kNobody || (rank > 0 && id == top[0]) || (rank > 1 && id == top[1])) continue;
      if (found && level < best) continue;
      if (!getAttendee(id)) continue;
      top[rank] = id;
      best = level;
      found = true;
    }
  }
  std::copy(std::begin(top), std::end(top), std::begin(m_topSpeakers));

  // The loudest (ties: the earlier id) gets the top score, the others fade.
  bool hasLoudest = false;
  types::SessionId loudest;
  int32_t loudestLevel = 0;
  // The first entry counts whatever its level, so a sample of zeros still has a loudest. It need
  // not be a registered attendee; `electLocked` sorts that out.
  for (const auto& [id, level] : levels)
    if (!hasLoudest || level > loudestLevel) {
      loudest = id;
      loudestLevel = level;
      hasLoudest = true;
    }
  bool scored = false;
  size_t lowest = m_scores.size();
  for (size_t i = 0; i < m_scores.size(); ++i) {
    Score& s = m_scores[i];
    // Fading stops once a score is no longer positive, but the last step can go below zero: 3 with
    // a decay of 5 ends at -2, which `electLocked` passes over.
    if (s.score > 0) s.score -= m_scoreDecay;
    if (hasLoudest && s.id == loudest) {
      s.score = m_topScore;
      scored = true;
    }
    // Remembers the first entry with the lowest score after fading; the list size serves as "none
    // yet".
    if (lowest == m_scores.size() || s.score < m_scores[lowest].score) lowest = i;
  }
  if (hasLoudest && !scored) m_scores.push_back({loudest, m_topScore});
  // The entry to evict was chosen before the newcomer was appended, so an older one goes. With a
  // capacity of 3 and scores 40, 10, 10, a fourth entry pushes out the first 10.
  if (m_scores.size() > m_scoreCapacity && lowest < m_scores.size())
    m_scores.erase(m_scores.begin() + static_cast<std::ptrdiff_t>(lowest));
}

// Stores the winner without telling the delegate. The caller holds the speaker lock exclusively;
// `getAttendee` takes the attendee lock inside it, which fixes the lock order.
void AttendeesManager::electLocked() {
  types::SessionId own = client->getSessionId();
  types::SessionId best = kNobody;
  int32_t bestScore = 0;
  bool found = false;
  for (const Score& s : m_scores) {
    // Ties go to the later entry; a score of 0 still counts.
    if (s.score < bestScore) continue;
    if (!m_includeSelf && s.id == own) continue;
    if (!getAttendee(s.id)) continue;
    best = s.id;
    bestScore = s.score;
    found = true;
  }
  m_activeSpeaker = found ? best : kNobody;
}

types::SessionId AttendeesManager::getActiveSpeaker() const {
  SpeakerShared guard(m_speakerLock);
  return m_activeSpeaker;
}

std::vector<types::SessionId> AttendeesManager::getActiveSpeakers(int32_t count) const {
  SpeakerShared guard(m_speakerLock);
  // A negative count gives an empty list and one above 3 is cut to 3. Slots the last sample could
  // not fill are returned too, as default ids.
  if (count < 0) return {};
  size_t n = count >= 3 ? 3 : static_cast<size_t>(count);
  return std::vector<types::SessionId>(m_topSpeakers, m_topSpeakers + n);
}

std::vector<std::pair<types::SessionId, int32_t>> AttendeesManager::getSpeakerScores() const {
  SpeakerShared guard(m_speakerLock);
  std::vector<std::pair<types::SessionId, int32_t>> out;
  for (const Score& s : m_scores) out.emplace_back(s.id, s.score);
  return out;
}

}  // namespace tb
