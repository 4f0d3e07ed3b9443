// The two models of the breakout rooms: the rooms page of the rooms panel
// and the attendees of one room's management dialog.
//
// Thread: UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "meeting/attendee/IAttendeeList.h"
#include "meetingclient/Notifications.h"

namespace Meeting::Attendee {

class AttendeeManager;

// The index of the rooms page: who is in which room (unique by session id,
// ordered by room, each room's attendees in the order they came) and the
// ten room views.
class RoomsView {
 public:
  struct Room {
    int32_t number = 0;
    bool visible = false;
    bool expanded = false;
  };

  RoomsView();
  // Replaces the placements; a session id placed already is dropped.
  void fill(const std::vector<std::pair<tb::types::SessionId, int32_t>>& pairs);
  // Room 0 always, and the listed rooms below 10.
  void setOpenRooms(const std::vector<int32_t>& rooms);
  const std::vector<std::pair<tb::types::SessionId, int32_t>>& placements() const { return placements_; }
  uint32_t count() const { return static_cast<uint32_t>(placements_.size()); }
  const std::vector<std::shared_ptr<Room>>& rooms() const { return rooms_; }
  int32_t countIn(int32_t room) const;

 private:
  std::vector<std::pair<tb::types::SessionId, int32_t>> placements_;
  std::vector<std::shared_ptr<Room>> rooms_;
};

// The rooms page: the main room and the open breakout rooms as header rows
// (kind 4, the room number), each expandable to its attendees (kind 0). On
// each rebuild it writes the visible rooms' counts and expansion into the
// rooms controller's rooms.
class RoomsList : public IAttendeeList,
                  public tb::BundledAttendeeNotificationsNullDelegate,
                  public tb::SessionNotificationsNullDelegate {
 public:
  explicit RoomsList(const std::shared_ptr<AttendeeManager>& attendees);
  ~RoomsList() override;
  RoomsList(const RoomsList&) = delete;
  RoomsList& operator=(const RoomsList&) = delete;

  bool update() override;
  int32_t totalCount() const override { return static_cast<int32_t>(view_.count()); }
  int32_t rowCount() const override { return static_cast<int32_t>(rows_.size()); }
  AttendeeKey itemAt(uint32_t index) const override;
  // "name" and "reaction"; the others are ignored.
  void setFilter(const AttendeeListFilter& filter) override;
  bool expandRoom(int32_t room) override;
  bool toggleRoom(int32_t room) override;

  void onAttendeeJoined(const tb::types::SessionId&) override { dirty_ = true; }
  void onAttendeeLeft(const tb::types::SessionId&) override { dirty_ = true; }
  void onAttendeeNameChanged(const tb::types::SessionId&, const std::string&, bool) override {
    if (!filterName_.empty()) dirty_ = true;
  }
  void onAttendeeCallingNumberChanged(const tb::types::SessionId&, const std::string&) override {
    if (!filterName_.empty()) dirty_ = true;
  }
  void onAttendeeSubconferenceEntered(const tb::types::SessionId&, int) override { dirty_ = true; }
  void onAttendeeSubconferenceLeft(const tb::types::SessionId&, int) override { dirty_ = true; }
  void onAttendeeReaction(const tb::types::SessionId&, tb::types::ReactionType) override {
    if (reactionFilter_ != 0) dirty_ = true;
  }
  void onSubconferenceRoomsChanged(const std::vector<int>& rooms) override;

  const RoomsView& view() const { return view_; }

 private:
  void collect();

  bool dirty_ = true;
  RoomsView view_;
  std::string filterName_;
  int32_t reactionFilter_ = 0;
  // A room row (kind 4) or an attendee row (kind 0).
  std::vector<AttendeeKey> rows_;
};

// The attendees inside one room (or, with the "in_room" filter off, outside
// it) whose identifiers contain the search text, in the session's order.
class RoomAttendeeList : public IAttendeeList, public tb::BundledAttendeeNotificationsNullDelegate {
 public:
  explicit RoomAttendeeList(int32_t room);
  ~RoomAttendeeList() override;
  RoomAttendeeList(const RoomAttendeeList&) = delete;
  RoomAttendeeList& operator=(const RoomAttendeeList&) = delete;

  bool update() override;
  int32_t totalCount() const override { return rowCount(); }
  int32_t rowCount() const override { return static_cast<int32_t>(rows_.size()); }
  AttendeeKey itemAt(uint32_t index) const override;
  // "name" and "in_room"; the others are ignored.
  void setFilter(const AttendeeListFilter& filter) override;

  // While the dialog lists the attendees outside the room only the filter
  // refreshes it.
  void onAttendeeJoined(const tb::types::SessionId&) override { markIfInRoom(); }
  void onAttendeeLeft(const tb::types::SessionId&) override { markIfInRoom(); }
  void onAttendeeNameChanged(const tb::types::SessionId&, const std::string&, bool) override {
    if (!filterName_.empty()) markIfInRoom();
  }
  void onAttendeeSubconferenceEntered(const tb::types::SessionId&, int) override { markIfInRoom(); }
  void onAttendeeSubconferenceLeft(const tb::types::SessionId&, int) override { markIfInRoom(); }

  int32_t roomNumber() const { return roomNumber_; }

 private:
  void markIfInRoom() {
    if (inRoomFilter_) dirty_ = true;
  }

  const int32_t roomNumber_;
  bool dirty_ = true;
  std::string filterName_;
  bool inRoomFilter_ = true;
  std::vector<AttendeeKey> rows_;
};

}  // namespace Meeting::Attendee
