// The attendee panel of the running conference. Until the panel is built:
// made over the attendee manager, stopped at the end of the meeting.
// Thread: UI thread only.
#pragma once

#include <memory>

namespace Meeting::Attendee {

class AttendeeManager;

class AttendeeListController : public std::enable_shared_from_this<AttendeeListController> {
 public:
  explicit AttendeeListController(std::shared_ptr<AttendeeManager> attendees);
  // Stops following notifications.
  void stop();

  bool stopped() const { return stopped_; }

 private:
  std::shared_ptr<AttendeeManager> attendees_;
  bool stopped_ = false;
};

}  // namespace Meeting::Attendee
