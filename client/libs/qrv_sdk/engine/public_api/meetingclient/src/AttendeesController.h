// The meeting client's attendee-operations controller. Its commands and
// notification handling come later; for now it exists with the others.
#pragma once

#include "meetingclient/src/MeetingControllerBase.h"

namespace tb {

class AttendeesController : public MeetingControllerBase {
 public:
  explicit AttendeesController(std::shared_ptr<MeetingClient> meetingClient);
  ~AttendeesController() override;
};

}  // namespace tb
