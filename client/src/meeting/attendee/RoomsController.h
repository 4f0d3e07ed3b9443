// The breakout rooms of the running conference, as the attendee panel reads
// them. Until breakout rooms are run from here no room counts as open, no
// batch runs and no room can be added, so the rooms panel stays on its
// start page; the rooms the session reported are kept for when they are.
//
// Thread: UI thread only.
#pragma once

#include <array>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <vector>

namespace Meeting::Attendee {

// One room: 0 the main room, 1 to 9 breakout rooms. The rooms list writes
// the count and the expansion; the room script objects read them as "count"
// and "isExpanded".
struct Room {
  int32_t number = 0;
  int32_t count = 0;
  bool expanded = false;
};

class RoomsController : public std::enable_shared_from_this<RoomsController> {
 public:
  // rooms: the open rooms the session reported before the controller was made.
  explicit RoomsController(std::vector<int> rooms);

  // The numbers of the open breakout rooms.
  const std::vector<uint32_t>& openRooms() const { return openRooms_; }
  // The batch that opens rooms and assigns participants to them runs.
  bool batchInProgress() const { return batchInProgress_; }
  // The local user hosts and fewer than 9 rooms are open.
  bool canAddRoom() const { return false; }
  Room& room(uint32_t number) { return rooms_.at(number); }

  std::vector<int> rooms;
  // The rooms changed.
  boost::signals2::signal<void()> stateChanged;
  // One room changed (its number).
  boost::signals2::signal<void(int32_t)> roomChanged;
  // The local user moved to another room.
  boost::signals2::signal<void()> myRoomChanged;
  // The local user's breakout room closes on a timer. No room runs one
  // until breakout rooms are run from here.
  bool myRoomHasTimer() const { return false; }

 private:
  std::vector<uint32_t> openRooms_;
  bool batchInProgress_ = false;
  std::array<Room, 10> rooms_;
};

}  // namespace Meeting::Attendee

namespace Meeting {
// The current conference's rooms controller, made on first use; empty when
// no conference runs.
std::shared_ptr<Attendee::RoomsController> currentRoomsController();
}  // namespace Meeting
