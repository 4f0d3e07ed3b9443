// The breakout rooms. Until they are built: it keeps the rooms it was made
// with.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <vector>

namespace Meeting::Attendee {

class RoomsController : public std::enable_shared_from_this<RoomsController> {
 public:
  explicit RoomsController(std::vector<int> rooms) : rooms(std::move(rooms)) {}
  std::vector<int> rooms;
};

}  // namespace Meeting::Attendee
