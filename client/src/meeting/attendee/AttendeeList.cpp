/*
 * Turns the active-speaker manager's attendees and the dial-out entries into a flat vector of row
 * keys. Notifications and the lobby and dial-out signals set a shared dirty flag, and the polled
 * update picks one of three builders, which filter through a common Predicate and append to the
 * cleared rows. The plain and lobby builders end with the dial-out rows, the speaker builder does
 * not. The role and room copied at construction are kept current by session notifications, and
 * both decide which breakout rooms pass.
 */
#include "meeting/attendee/AttendeeList.h"

#include <algorithm>
#include <locale>

#include "registry/AppRegistry.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/ConferenceLobbyController.h"
#include "meeting/attendee/DialOutAttendeeManager.h"
#include "meeting/attendee/LobbyHeader.h"
#include "meetingclient/ActiveSpeakerManager.h"
#include "meetingclient/MeetingAttendeeData.h"

namespace Meeting::Attendee {

namespace {

// "conference_show_attendees"
constexpr int32_t kShowAttendeesAttribute = 0xF01;
constexpr size_t kMaxSpeakerRows = 3;

// Coarse steps keep small level changes from reordering the rows: levels 4 and 7 both give 2,
// while 8 gives 3 and 12 or more gives 4.
int32_t levelBucket(uint32_t level) {
  if (level == 0) return 0;
  if (level <= 3) return 1;
  if (level <= 7) return 2;
  if (level <= 11) return 3;
  return 4;
}

}  // namespace

bool containsIgnoringCase(const std::string& haystack, const std::string& needle) {
  // std::search on an empty haystack returns its end, which would read as no match, so the empty
  // needle is answered first.
  if (needle.empty()) return true;
  const auto& ctype = std::use_facet<std::ctype<char>>(std::locale());
  auto equal = [&ctype](char a, char b) { return ctype.toupper(a) == ctype.toupper(b); };
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), equal) != haystack.end();
}

// Whether one attendee is listed: all four tests pass.
struct AttendeeList::Predicate {
  // Held by reference, so a Predicate must not outlive the list's filterName_; update builds one
  // as a temporary for a single builder call.
  const std::string& text;
  int32_t reaction;
  int32_t room;  // -1: every room
  bool excludeLobby;
  tb::types::SessionId self;

  bool operator()(const tb::meeting::MeetingAttendeeData& a) const {
    if (!text.empty() && !containsIgnoringCase(a.getPrimaryIdentifier(), text) &&
        !containsIgnoringCase(a.getSecondaryIdentifier(), text))
      return false;
    if (reaction != 0 && static_cast<int32_t>(a.getReaction()) != reaction) return false;
    if (room != -1 && a.getSubconferenceRoom() != room) return false;
    // The local user stays listed while in the lobby, even when the others there are hidden.
    if (excludeLobby && a.getSessionId() != self && a.isInLobby()) return false;
    return true;
  }
};

AttendeeList::AttendeeList(const std::shared_ptr<AttendeeManager>& attendees) {
  // Without a self attendee the defaults stand: role 0, id 0 and room -1, which filters no room
  // until onSubconferenceEntered brings one.
  if (attendees && attendees->selfAttendee) {
    localRole_ = attendees->selfAttendee->role;
    selfId_ = attendees->selfAttendee->sessionId;
    room_ = attendees->selfAttendee->room;
  }
  if (attendees) {
    activeSpeakerManager_ = attendees->activeSpeakers();
    dialOutManager_ = attendees->dialOutManager();
  }
  if (activeSpeakerManager_) activeSpeakerManager_->setNotifications(this);
  auto& adaptors = Application::App::instance().adaptors;
  adaptors.bundledAttendee.subscribe(this);
  adaptors.session.subscribe(this);
  adaptors.screenSharing.subscribe(this);
  // Both connections are members: they go with the list.
  if (auto lobby = currentConferenceLobbyController())
    lobbyConnection_ = lobby->stateChanged.connect([this] { syncLobby(); });
  // The signal reports only later changes, so the present flags are read once here.
  syncLobby();
  if (dialOutManager_) dialOutConnection_ = dialOutManager_->changed.connect([this] { dirty_ = true; });
  waitingHeader_ = std::make_shared<LobbyHeader>(true, true);
  inMeetingHeader_ = std::make_shared<LobbyHeader>(false, true);
}

AttendeeList::~AttendeeList() {
  // The sink was registered as a plain this pointer and has to be cleared before the list goes.
  if (activeSpeakerManager_) activeSpeakerManager_->setNotifications(nullptr);
  auto& adaptors = Application::App::instance().adaptors;
  adaptors.bundledAttendee.unsubscribe(this);
  adaptors.session.unsubscribe(this);
  adaptors.screenSharing.unsubscribe(this);
}

// With no lobby controller both flags read as false, which drops the headers and stops hiding
// attendees.
void AttendeeList::syncLobby() {
  auto lobby = currentConferenceLobbyController();
  const bool manages = lobby && lobby->managesLobby();
  const bool hides = lobby && lobby->hidesLobbyAttendees();
  if (manages != lobbyLayout_) {
    lobbyLayout_ = manages;
    dirty_ = true;
  }
  if (hides != hideLobbyAttendees_) {
    hideLobbyAttendees_ = hides;
    dirty_ = true;
  }
}

AttendeeKey AttendeeList::itemAt(uint32_t index) const { return index < rows_.size() ? rows_[index] : AttendeeKey{}; }

bool AttendeeList::toggleHeader(int32_t index) {
  headerExpanded_ ^= index == 0 ? 1u : 2u;
  dirty_ = true;
  return true;
}

std::shared_ptr<LobbyHeader> AttendeeList::lobbyHeader(int32_t index) const {
  if (index == 0) return waitingHeader_;
  if (index == 1) return inMeetingHeader_;
  return {};
}

void AttendeeList::setFilter(const AttendeeListFilter& filter) {
  // Absent fields keep their values, so a search can change without touching the reaction.
  if (filter.all) showAll_ = *filter.all;
  if (filter.name) filterName_ = *filter.name;
  if (filter.reaction) reactionFilter_ = *filter.reaction;
  dirty_ = true;
}

void AttendeeList::onConferenceAttributeChanged(const tb::meeting::Attribute& attribute) {
  if (attribute.getId() == kShowAttendeesAttribute) dirty_ = true;
}

void AttendeeList::onOwnRoleChanged(tb::types::CallRole role) {
  localRole_ = role;
  dirty_ = true;
}

void AttendeeList::onSubconferenceEntered(int room) {
  room_ = room;
  dirty_ = true;
}

void AttendeeList::onSubconferenceLeft() {
  room_ = -1;
  dirty_ = true;
}

bool AttendeeList::update() {
  // Runs on every poll, even when the list is already dirty. The callbacks it raises may set
  // dirty_, so the flag is read after it and cleared at the end of the same pass.
  const bool speakersChanged = activeSpeakerManager_ && activeSpeakerManager_->updateActiveSpeakers(true);
  if (!speakersChanged && !dirty_) return false;

  std::vector<tb::meeting::MeetingAttendeeData> snapshot;
  if (activeSpeakerManager_) snapshot = activeSpeakerManager_->getAttendees();
  const size_t dialOuts = dialOutManager_ ? dialOutManager_->entries.size() : 0;
  // Counted before filtering: 12 attendees and 1 dial-out give 13 even when a search leaves two
  // rows.
  total_ = static_cast<int32_t>(snapshot.size() + dialOuts);

  // A host sees every room; anybody else inside a room sees that room.
  const int32_t roomFilter = localRole_ == tb::types::CallRole::Moderator ? -1 : (room_ >= 0 ? room_ : -1);
  rows_.clear();
  if (!showAll_) {
    std::vector<tb::meeting::MeetingAttendeeData> speakers;
    if (activeSpeakerManager_) speakers = activeSpeakerManager_->getGallerySpeakers();
    buildSpeakers(speakers, Predicate{filterName_, reactionFilter_, roomFilter, hideLobbyAttendees_, selfId_});
  } else if (lobbyLayout_) {
    // Lobby attendees must pass here, since buildLobby lists them under the waiting header.
    buildLobby(snapshot, Predicate{filterName_, reactionFilter_, roomFilter, false, selfId_});
  } else {
    buildPlain(snapshot, Predicate{filterName_, reactionFilter_, roomFilter, hideLobbyAttendees_, selfId_});
  }
  dirty_ = false;
  return true;
}

void AttendeeList::buildPlain(const std::vector<tb::meeting::MeetingAttendeeData>& snapshot, const Predicate& keep) {
  for (const auto& a : snapshot)
    if (keep(a)) rows_.push_back({kAttendeeRow, a.getSessionId().value});
  appendDialOuts();
}

void AttendeeList::buildLobby(const std::vector<tb::meeting::MeetingAttendeeData>& snapshot, const Predicate& keep) {
  std::vector<AttendeeKey> waiting;
  std::vector<AttendeeKey> inMeeting;
  for (const auto& a : snapshot) {
    if (!keep(a)) continue;
    (a.isInLobby() ? waiting : inMeeting).push_back({kAttendeeRow, a.getSessionId().value});
  }
  // Example: with headerExpanded_ at 2, three waiting and five in the meeting, the rows are the
  // two headers and the five, seven before the dial-outs. The counts come from the filtered
  // groups, also for a collapsed header.
  const bool hasWaiting = !waiting.empty();
  waitingHeader_->isExpanded = hasWaiting && (headerExpanded_ & 1u);
  waitingHeader_->count = static_cast<int32_t>(waiting.size());
  if (hasWaiting) rows_.push_back(waitingHeader_->key());
  if (waitingHeader_->isExpanded) rows_.insert(rows_.end(), waiting.begin(), waiting.end());
  // With nobody waiting the in-meeting attendees are listed without headers.
  inMeetingHeader_->isExpanded = !hasWaiting || (headerExpanded_ & 2u);
  inMeetingHeader_->count = static_cast<int32_t>(inMeeting.size());
  if (hasWaiting) rows_.push_back(inMeetingHeader_->key());
  if (inMeetingHeader_->isExpanded) rows_.insert(rows_.end(), inMeeting.begin(), inMeeting.end());
  appendDialOuts();
}

void AttendeeList::buildSpeakers(const std::vector<tb::meeting::MeetingAttendeeData>& speakers,
                                 const Predicate& keep) {
  struct Picked {
    int32_t bucket;
    std::string primary;
    tb::types::SessionId id;
  };
  std::vector<Picked> picked;
  for (const auto& a : speakers) {
    // The cut comes before the sort, so the first three that pass in the manager's order are kept
    // and the sort only arranges them. Levels 9, 2 and 5 fall into buckets 3, 1 and 2 and are
    // listed as 2, 5, 9.
    if (picked.size() == kMaxSpeakerRows) break;
    if (!keep(a) || a.getSpeakerState() == 0) continue;
    picked.push_back({levelBucket(a.getSpeakerLevel()), a.getPrimaryIdentifier(), a.getSessionId()});
  }
  std::stable_sort(picked.begin(), picked.end(), [](const Picked& x, const Picked& y) {
    if (x.bucket != y.bucket) return x.bucket < y.bucket;
    return x.primary < y.primary;
  });
  for (const auto& p : picked) rows_.push_back({kAttendeeRow, p.id.value});
}

void AttendeeList::appendDialOuts() {
  if (!dialOutManager_) return;
  for (const auto& entry : dialOutManager_->entries) {
    // Only the search text applies to placeholders; the reaction, room and lobby filters do not.
    if (!filterName_.empty() && !containsIgnoringCase(entry->name, filterName_) &&
        !containsIgnoringCase(entry->detail, filterName_))
      continue;
    rows_.push_back({entry->isPstn() ? kPstnDialOutRow : kTeamDialOutRow, entry->id});
  }
}

}  // namespace Meeting::Attendee
