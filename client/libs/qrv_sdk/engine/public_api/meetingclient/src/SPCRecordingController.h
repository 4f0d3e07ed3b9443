// The recording of softphone calls. Its operations come later; for now it
// exists with the other controllers.
#pragma once

#include "meetingclient/src/MeetingControllerBase.h"

namespace tb {

class SPCRecordingController : public MeetingControllerBase {
 public:
  explicit SPCRecordingController(std::shared_ptr<MeetingClient> meetingClient);
  ~SPCRecordingController() override;
};

}  // namespace tb
