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

// The rooms page. No room is open until breakout rooms are run from here, so
// the page is never shown and the list has no rows.
class RoomsList : public IAttendeeList {
 public:
  explicit RoomsList(const std::shared_ptr<AttendeeManager>& /*attendees*/) {}

  bool update() override;
  int32_t totalCount() const override { return 0; }
  int32_t rowCount() const override { return 0; }
  AttendeeKey itemAt(uint32_t /*index*/) const override { return {}; }

 private:
  bool dirty_ = true;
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
