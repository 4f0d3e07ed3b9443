/*
 * Elects who is shown as speaking. Joins and departures change the shared attendee list and mark
 * it dirty; updateActiveSpeakers then sorts it if needed, ages the speaker states, moves newly
 * announced attendees into the visible places and tells the sink what changed. In gallery mode the
 * places are dealt on a fresh list of current speakers, otherwise on the attendee list itself, so
 * those swaps last until the next sort. The lists handed to readers are filtered by isTrackable at
 * the moment of asking.
 */
#include "meetingclient/src/ActiveSpeakerManagerImpl.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

#include "common/Logger.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/proxies/MeetingAttendeeData.h"

namespace tb {

namespace {

constexpr unsigned kGalleryPlaces = 5;

// 0 host, 1 co-host, 2 panelist, 3 everybody else.
int roleRank(types::CallRole role) {
  switch (role) {
    case types::CallRole::Moderator:
      return 0;
    case types::CallRole::CoHost:
      return 1;
    case types::CallRole::Panelist:
      return 2;
    default:
      return 3;
  }
}

// Upper-cased in the global locale, compared as signed bytes: bytes from 0x80
// sort before ASCII; a prefix sorts first.
bool nameLess(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<signed char>(std::toupper(static_cast<unsigned char>(a[i])));
    auto cb = static_cast<signed char>(std::toupper(static_cast<unsigned char>(b[i])));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

// Microseconds of the last announcement; never announced is the earliest.
int64_t announceKey(const MeetingAttendeeReadonly& attendee) {
  const auto since = attendee.getSpeakingSince();
  // A special time has no usable distance from the epoch; the smallest key makes such an attendee
  // the first to give up its place.
  if (since.is_special()) return std::numeric_limits<int64_t>::min();
  return (since - boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1))).total_microseconds();
}

}  // namespace

ActiveSpeakerManagerImpl::ActiveSpeakerManagerImpl(std::shared_ptr<Delegate> delegate, Clock clock)
    : delegate_(std::move(delegate)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return boost::posix_time::microsec_clock::local_time(); };
}

unsigned ActiveSpeakerManagerImpl::getSpeakerPlaces() const {
  // With the defaults 6 and 10, ten attendees get 10 places and an eleventh brings the number down
  // to 6.
  return attendees_.size() > manyPlaces_ ? fewPlaces_ : manyPlaces_;
}

void ActiveSpeakerManagerImpl::setSpeakerPlaces(unsigned few, unsigned many) {
  fewPlaces_ = few;
  manyPlaces_ = many;
}

std::vector<ActiveSpeakerManagerImpl::AttendeeHandle>::iterator ActiveSpeakerManagerImpl::find(
    types::SessionId id) {
  return std::find_if(attendees_.begin(), attendees_.end(),
                      [id](const AttendeeHandle& a) { return a->getSessionId() == id; });
}

bool ActiveSpeakerManagerImpl::isTrackable(const AttendeeHandle& attendee) {
  if (!attendee || attendee->belongsToBundle()) return false;
  // Bundled connections are out in any case; beyond that one reason is enough. The flag test looks
  // at a single bit: media flags 12 pass, 4 do not.
  return attendee->getSessionId() == delegate_->getSelfId() || delegate_->getSelfRole() == 1 ||
         delegate_->isShowAttendees() || attendee->getRole() == types::CallRole::Moderator ||
         (attendee->getMediaFlags() & 8) != 0;
}

void ActiveSpeakerManagerImpl::reorder() {
  // The comparison must stay a strict ordering, as std::sort requires: self before all others,
  // then rank, then name. Attendees equal in all three may come out in any order.
  std::sort(attendees_.begin(), attendees_.end(), [](const AttendeeHandle& a, const AttendeeHandle& b) {
    const bool selfA = a->isSelf();
    const bool selfB = b->isSelf();
    if (selfA != selfB) return selfA;
    const int rankA = roleRank(a->getEffectiveRole());
    const int rankB = roleRank(b->getEffectiveRole());
    if (rankA != rankB) return rankA < rankB;
    return nameLess(a->getDisplayName(), b->getDisplayName());
  });
  dirty_ = false;
  for (const auto& a : attendees_) LOG_DBG("[compare] attendee=%s", a->getDisplayName().c_str());
}

int64_t ActiveSpeakerManagerImpl::elapsedSeconds(const MeetingAttendeeReadonly& attendee) const {
  const auto since = attendee.getSpeakingSince();
  // One second past the timeout, 31 by default, so that the callers' greater-than test holds;
  // widened first so the addition cannot overflow.
  if (since.is_special()) return int64_t{speakerTimeout_} + 1;
  return (clock_() - since).total_seconds();
}

// Each newly announced attendee (state 2) beyond the places trades positions with one inside them:
// the first quiet one, else the one announced longest ago. With 5 places, an announced attendee at
// index 7 and a quiet one at index 2, the two swap and the map gets 2 with the newcomer's id. A
// list that fits into the places is left alone.
void ActiveSpeakerManagerImpl::assignPlaces(unsigned places, std::vector<AttendeeHandle>& list,
                                            PlaceMap& placeMap) {
  const size_t top = std::min<size_t>(places, list.size());
  for (size_t i = places; i < list.size(); ++i) {
    if (list[i]->getSpeakerState() != 2) continue;
    size_t b = 0;
    bool quiet = false;
    for (size_t p = 0; p < top; ++p)
      if (list[p]->getSpeakerState() == 0) {
        b = p;
        quiet = true;
        break;
      }
    if (!quiet)
      for (size_t p = 1; p < top; ++p)
        if (announceKey(*list[p]) < announceKey(*list[b])) b = p;
    // b lies below i except with no places at all, when both can be 0.
    if (b == i) continue;
    std::swap(list[i], list[b]);
    list[i]->setActiveSpeakerState(1);
    placeMap[static_cast<unsigned>(b)] = list[b]->getSessionId();
    LOG_INF("sortActiveSpeakers: attendee[%zu] goes to [%zu]", i, b);
  }
}

bool ActiveSpeakerManagerImpl::updateActiveSpeakers(bool gallery) {
  if (dirty_) reorder();
  std::vector<types::SessionId> changed;
  std::vector<AttendeeHandle> candidates;
  for (const auto& a : attendees_) {
    const int32_t state = a->getSpeakerState();
    if (a->isMuted()) {
      if (state != 0) {
        a->setActiveSpeakerState(0);
        changed.push_back(a->getSessionId());
      }
      continue;
    }
    // With delay 1 and timeout 30, an elapsed 0 or 1 second leaves the state alone, 2 to 29 make
    // it 1, and 31 or more make it 0; exactly 30 changes nothing.
    const int64_t e = elapsedSeconds(*a);
    if (e > speakerTimeout_ && state != 0) {
      a->setActiveSpeakerState(0);
      changed.push_back(a->getSessionId());
    } else if (e > speakerDelay_ && e < speakerTimeout_ && state != 1) {
      a->setActiveSpeakerState(1);
      changed.push_back(a->getSessionId());
    }
    if (a->getSpeakerState() != 0) candidates.push_back(a);
  }

  PlaceMap placeMap;
  if (gallery) {
    // Every candidate was listed with a nonzero state, so the search for a quiet place finds none
    // and the oldest announcement gives way. Cutting to five must come after this, or announced
    // attendees further back would be lost.
    assignPlaces(kGalleryPlaces, candidates, placeMap);
    if (candidates.size() > kGalleryPlaces) candidates.resize(kGalleryPlaces);
    gallerySpeakers_ = std::move(candidates);
  } else {
    assignPlaces(getSpeakerPlaces(), attendees_, placeMap);
  }

  // The sink is called once states and places are settled and no loop over the list is running.
  if (notifications_) {
    if (!changed.empty()) notifications_->onActiveSpeakersChanged(changed);
    if (!placeMap.empty()) notifications_->onSpeakingStateChanged(placeMap);
  }
  return !changed.empty() || !placeMap.empty();
}

void ActiveSpeakerManagerImpl::updateAttendees(const std::vector<types::SessionId>& ids,
                                               const AttendeeVisitor& visitor) {
  for (const auto& id : ids) {
    auto it = find(id);
    if (it == attendees_.end()) continue;
    // A handle of its own keeps the attendee alive even if the visitor changes the list and
    // invalidates the iterator.
    const AttendeeHandle attendee = *it;
    const types::SessionId own = attendee->getSessionId();
    if (own == types::SessionId{}) {
      LOG_WRN("Unknown attendee requested: %u", own.value);
      continue;
    }
    const int64_t e = elapsedSeconds(*attendee);
    const int32_t state = attendee->getSpeakerState();
    if (e > speakerTimeout_ && state != 0)
      delegate_->setAttendeeSpeakerState(own, 0);
    else if (e > speakerDelay_ && e < speakerTimeout_ && state != 1)
      attendee->setActiveSpeakerState(1);
    visitor(meeting::MeetingAttendeeData(*attendee));
  }
}

void ActiveSpeakerManagerImpl::onAttendeeJoined(types::SessionId id) {
  LOG_INF("ActiveSpeakerManager::onAttendeeJoined sessionId=%u", id.value);
  // Keeps ids unique. The attendee is taken without asking isTrackable; the snapshots filter it
  // later.
  if (find(id) != attendees_.end()) return;
  if (auto attendee = delegate_->getAttendee(id)) {
    attendees_.push_back(std::move(attendee));
    dirty_ = true;
  }
}

void ActiveSpeakerManagerImpl::onAttendeeLeft(types::SessionId id) {
  LOG_INF("ActiveSpeakerManager::onAttendeeLeft sessionId=%u", id.value);
  auto it = std::find_if(attendees_.begin(), attendees_.end(), [id](const AttendeeHandle& a) {
    return a->getSessionId() == id || !a->isAlive();
  });
  if (it == attendees_.end()) return;
  attendees_.erase(it);
  dirty_ = true;
}

void ActiveSpeakerManagerImpl::refreshAttendee(types::SessionId id) {
  auto attendee = delegate_->getAttendee(id);
  if (!attendee) return;
  const bool tracked = find(attendee->getSessionId()) != attendees_.end();
  if (isTrackable(attendee)) {
    // Appended without marking the list dirty; refreshAttendeeAndReorder is the variant that asks
    // for a sort.
    if (!tracked) attendees_.push_back(std::move(attendee));
  } else if (tracked) {
    onAttendeeLeft(attendee->getSessionId());
  }
}

void ActiveSpeakerManagerImpl::refreshAttendeeAndReorder(types::SessionId id) {
  refreshAttendee(id);
  dirty_ = true;
}

void ActiveSpeakerManagerImpl::clear() {
  attendees_.clear();
  gallerySpeakers_.clear();
}

bool ActiveSpeakerManagerImpl::isTracked(types::SessionId id) { return isTrackable(delegate_->getAttendee(id)); }

std::vector<meeting::MeetingAttendeeData> ActiveSpeakerManagerImpl::trackableSnapshots(
    const std::vector<AttendeeHandle>& list) {
  std::vector<meeting::MeetingAttendeeData> out;
  for (const auto& a : list)
    if (isTrackable(a)) out.emplace_back(*a);
  return out;
}

std::vector<meeting::MeetingAttendeeData> ActiveSpeakerManagerImpl::getAttendees() {
  return trackableSnapshots(attendees_);
}

std::vector<meeting::MeetingAttendeeData> ActiveSpeakerManagerImpl::getGallerySpeakers() {
  return trackableSnapshots(gallerySpeakers_);
}

}  // namespace tb
