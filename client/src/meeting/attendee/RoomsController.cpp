#include "meeting/attendee/RoomsController.h"

#include <utility>

#include "application/AppRegistry.h"
#include "meeting/IMeeting.h"
#include "meeting/Session.h"

namespace Meeting::Attendee {

RoomsController::RoomsController(std::vector<int> reported) : rooms(std::move(reported)) {
  for (size_t i = 0; i < rooms_.size(); ++i) rooms_[i].number = static_cast<int32_t>(i);
}

}  // namespace Meeting::Attendee

namespace Meeting {

std::shared_ptr<Attendee::RoomsController> currentRoomsController() {
  auto conference = Meeting::sessionConference();
  return conference ? conference->roomsController() : nullptr;
}

}  // namespace Meeting
