#include "meeting/attendee/AttendeeListController.h"

namespace Meeting::Attendee {

AttendeeListController::AttendeeListController(std::shared_ptr<AttendeeManager> attendees)
    : attendees_(std::move(attendees)) {}

void AttendeeListController::stop() { stopped_ = true; }

}  // namespace Meeting::Attendee
