// The list models of the attendee panel: rows of keys that the page resolves
// to attendees, dial-out entries, lobby headers or breakout rooms. Lists
// mark themselves dirty on notifications and rebuild only when their owner
// polls them with update.
//
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "meeting/attendee/AbstractAttendee.h"

namespace Meeting::Attendee {

class LobbyHeader;

// The kinds of rows, carried in AttendeeKey::kind.
enum RowKind : int32_t {
  kAttendeeRow = 0,       // value: the attendee's session id
  kPstnDialOutRow = 1,    // value: the telephone dial-out entry's id
  kTeamDialOutRow = 2,    // value: the team-chat dial-out entry's id (the user id)
  kLobbyHeaderRow = 3,    // value: 0 the "Meeting lobby" header, 1 the "In-meeting list" header
  kRoomRow = 4,           // value: the breakout room number
};

// The panel's filter; an absent field leaves the list's own value alone.
// Script keys: "name", "reaction", "all", "in_room".
struct AttendeeListFilter {
  std::optional<std::string> name;
  std::optional<int32_t> reaction;  // 0: no reaction filter
  std::optional<bool> all;          // every attendee (true) or only the active speakers
  std::optional<bool> inRoom;       // the room dialog: inside the room (true) or outside it
};

class IAttendeeList {
 public:
  virtual ~IAttendeeList() = default;
  // Rebuilds the rows when dirty and answers true; otherwise false and the
  // rows stay as they are.
  virtual bool update() = 0;
  // The number the panel shows as total.
  virtual int32_t totalCount() const = 0;
  virtual int32_t rowCount() const = 0;
  // The empty key (kind 0, value 0) at or past the end.
  virtual AttendeeKey itemAt(uint32_t index) const = 0;
  virtual int32_t indexOf(const AttendeeKey& /*key*/) const { return 0; }
  // Lists without lobby headers do nothing and answer false / empty.
  virtual bool toggleHeader(int32_t /*index*/) { return false; }
  virtual std::shared_ptr<LobbyHeader> lobbyHeader(int32_t /*index*/) const { return {}; }
  // Takes the fields the list supports.
  virtual void setFilter(const AttendeeListFilter& /*filter*/) {}
  // Only the rooms list has rooms.
  virtual bool expandRoom(int32_t /*room*/) { return false; }
  virtual bool toggleRoom(int32_t /*room*/) { return false; }
};

// The case-insensitive substring test of the lists' search: both texts are
// compared byte by byte after upper-casing each byte in the global locale.
// An empty needle occurs everywhere.
bool containsIgnoringCase(const std::string& haystack, const std::string& needle);

}  // namespace Meeting::Attendee
