/*
 * Turns the live meeting session into flat row lists that a view reads by index. Notifications and
 * filter changes mainly set a dirty flag; the next update() queries the session again and rebuilds
 * the rows, so itemAt() and rowCount() answer from the last rebuild. RoomsList sends its query
 * through RoomsView, which groups attendees by room, and then emits a header row per visible room
 * with attendee rows under the expanded ones. RoomAttendeeList filters the query straight into its
 * rows. Both subscribe in the constructor and unsubscribe in the destructor.
 */
#include "meeting/attendee/RoomsList.h"

#include <algorithm>
#include <set>

#include "meeting/attendee/RoomsController.h"

#include "registry/AppRegistry.h"
#include "meeting/attendee/SdkSession.h"
#include "meetingclient/MeetingAttendee.h"

namespace Meeting::Attendee {

// ---- the rooms page ----

RoomsView::RoomsView() {
  // A room's number equals its index in rooms_, which setOpenRooms(), expandRoom() and
  // toggleRoom() rely on when they index the vector directly.
  for (int32_t n = 0; n < 10; ++n) {
    auto room = std::make_shared<Room>();
    room->number = n;
    room->visible = n == 0;
    rooms_.push_back(std::move(room));
  }
}

// The first pair of a session id wins: (7,2), (5,0), (7,1) keeps (7,2) and (5,0), and sorting by
// room gives (5,0), (7,2).
void RoomsView::fill(const std::vector<std::pair<tb::types::SessionId, int32_t>>& pairs) {
  placements_.clear();
  std::set<tb::types::SessionId> placed;
  std::vector<std::pair<tb::types::SessionId, int32_t>> kept;
  for (const auto& pair : pairs)
    if (placed.insert(pair.first).second) kept.push_back(pair);
  // Ordered by room; a room's attendees keep their order.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  placements_ = std::move(kept);
}

void RoomsView::setOpenRooms(const std::vector<int32_t>& rooms) {
  // Only visibility is reset, so a room that closes and opens again keeps its expanded state.
  for (auto& room : rooms_) room->visible = room->number == 0;
  for (int32_t n : rooms)
    if (n >= 0 && n < 10) rooms_[static_cast<size_t>(n)]->visible = true;
}

int32_t RoomsView::countIn(int32_t room) const {
  int32_t n = 0;
  for (const auto& pair : placements_) n += pair.second == room;
  return n;
}

RoomsList::RoomsList(const std::shared_ptr<AttendeeManager>& /*attendees*/) {
  auto& adaptors = Application::App::instance().adaptors;
  adaptors.bundledAttendee.subscribe(static_cast<tb::BundledAttendeeNotificationsNullDelegate*>(this));
  adaptors.session.subscribe(static_cast<tb::SessionNotificationsNullDelegate*>(this));
  // Fills the placements at once so totalCount() has an answer before the first update(); the rows
  // stay empty until then because dirty_ starts true.
  collect();
  // Rooms opened before this list subscribed are read here; later changes arrive through
  // onSubconferenceRoomsChanged().
  if (auto rooms = Meeting::currentRoomsController()) view_.setOpenRooms(rooms->openedRooms());
}

RoomsList::~RoomsList() {
  auto& adaptors = Application::App::instance().adaptors;
  adaptors.bundledAttendee.unsubscribe(static_cast<tb::BundledAttendeeNotificationsNullDelegate*>(this));
  adaptors.session.unsubscribe(static_cast<tb::SessionNotificationsNullDelegate*>(this));
}

void RoomsList::collect() {
  std::vector<std::pair<tb::types::SessionId, int32_t>> pairs;
  pairs.reserve(100);
  auto& session = sdkSession();
  if (session.isActive()) {
    session.queryAttendees([&](const tb::MeetingAttendeeReadonly& a) {
      // An empty name and a reaction of 0 each mean no filter. When both are set an attendee has
      // to pass both, and either identifier may match the name.
      if (!filterName_.empty() || reactionFilter_ != 0) {
        const bool text = filterName_.empty() || containsIgnoringCase(a.getPrimaryIdentifier(), filterName_) ||
                          containsIgnoringCase(a.getSecondaryIdentifier(), filterName_);
        const bool reaction = reactionFilter_ == 0 || static_cast<int32_t>(a.getReaction()) == reactionFilter_;
        if (!text || !reaction) return true;
      }
      const int32_t room = a.getSubconferenceRoom();
      // Any room below 1 counts as the main room: -1 and 0 both become 0, while 3 stays 3.
      pairs.emplace_back(a.getSessionId(), room < 1 ? 0 : room);
      return true;
    });
  }
  // Runs without an active session too; the empty list then clears the old placements.
  view_.fill(pairs);
}

// Returns true only when the rows were rebuilt, which tells the caller whether to read them again.
bool RoomsList::update() {
  if (!dirty_) return false;
  collect();
  rows_.clear();
  for (const auto& room : view_.rooms()) {
    if (!room->visible) continue;
    rows_.push_back({kRoomRow, static_cast<uint64_t>(room->number)});
    if (!room->expanded) continue;
    for (const auto& [id, number] : view_.placements())
      if (number == room->number) rows_.push_back({kAttendeeRow, id.value});
  }
  // The counts come from the filtered placements, so a name filter lowers them too. Hidden rooms
  // are skipped and their models keep their last values.
  if (auto rooms = Meeting::currentRoomsController()) {
    for (const auto& room : view_.rooms()) {
      if (!room->visible) continue;
      auto& model = rooms->room(room->number);
      model.count = view_.countIn(room->number);
      model.expanded = room->expanded;
    }
  }
  dirty_ = false;
  return true;
}

AttendeeKey RoomsList::itemAt(uint32_t index) const { return index < rows_.size() ? rows_[index] : AttendeeKey{}; }

// A field that is not set leaves its filter as it was; a set but empty name removes the name
// filter.
void RoomsList::setFilter(const AttendeeListFilter& filter) {
  if (filter.name) filterName_ = *filter.name;
  if (filter.reaction) reactionFilter_ = *filter.reaction;
  dirty_ = true;
}

// Negative numbers are taken as room 0 and numbers from 10 up return false. True means the room
// exists, even if it was expanded already; only a real change asks for a rebuild.
bool RoomsList::expandRoom(int32_t room) {
  const size_t n = static_cast<size_t>(std::max(room, 0));
  if (n >= view_.rooms().size()) return false;
  auto& view = *view_.rooms()[n];
  if (!view.expanded) dirty_ = true;
  view.expanded = true;
  return true;
}

// Returns the new expanded state, so false means either collapsed or out of range.
bool RoomsList::toggleRoom(int32_t room) {
  const size_t n = static_cast<size_t>(std::max(room, 0));
  if (n >= view_.rooms().size()) return false;
  auto& view = *view_.rooms()[n];
  view.expanded = !view.expanded;
  dirty_ = true;
  return view.expanded;
}

void RoomsList::onSubconferenceRoomsChanged(const std::vector<int>& rooms) {
  view_.setOpenRooms(std::vector<int32_t>(rooms.begin(), rooms.end()));
  dirty_ = true;
}

// ---- one room's attendees ----

RoomAttendeeList::RoomAttendeeList(int32_t room) : roomNumber_(room) {
  Application::App::instance().adaptors.bundledAttendee.subscribe(this);
}

RoomAttendeeList::~RoomAttendeeList() { Application::App::instance().adaptors.bundledAttendee.unsubscribe(this); }

AttendeeKey RoomAttendeeList::itemAt(uint32_t index) const { return index < rows_.size() ? rows_[index] : AttendeeKey{}; }

void RoomAttendeeList::setFilter(const AttendeeListFilter& filter) {
  if (filter.name) filterName_ = *filter.name;
  if (filter.inRoom) inRoomFilter_ = *filter.inRoom;
  dirty_ = true;
}

bool RoomAttendeeList::update() {
  if (!dirty_) return false;
  std::vector<AttendeeKey> rows;
  rows.reserve(100);
  auto& session = sdkSession();
  if (session.isActive()) {
    session.queryAttendees([&](const tb::MeetingAttendeeReadonly& a) {
      const bool inside = a.getSubconferenceRoom() == roomNumber_;
      // With the filter on, attendees inside the room pass; with it off, those outside. For room 3
      // with the filter on, an attendee in room 2 gives false against true and is skipped.
      if (inside != inRoomFilter_) return true;
      if (!filterName_.empty() && !containsIgnoringCase(a.getPrimaryIdentifier(), filterName_) &&
          !containsIgnoringCase(a.getSecondaryIdentifier(), filterName_))
        return true;
      rows.push_back({kAttendeeRow, a.getSessionId().value});
      return true;
    });
  }
  // Replaces the rows even when no session is active, so the list empties once a meeting has ended
  // and it is marked dirty.
  rows_ = std::move(rows);
  dirty_ = false;
  return true;
}

}  // namespace Meeting::Attendee
