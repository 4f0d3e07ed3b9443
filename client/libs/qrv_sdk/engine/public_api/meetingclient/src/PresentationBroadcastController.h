// The presentation broadcast of the meeting. Its operations come later; for
// now it exists with the other controllers.
#pragma once

#include "meetingclient/src/MeetingControllerBase.h"

namespace tb {

class PresentationBroadcastController : public MeetingControllerBase {
 public:
  explicit PresentationBroadcastController(std::shared_ptr<MeetingClient> meetingClient);
  ~PresentationBroadcastController() override;
};

}  // namespace tb
