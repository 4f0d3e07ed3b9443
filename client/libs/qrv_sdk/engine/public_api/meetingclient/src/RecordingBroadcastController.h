// The recording broadcast of the meeting. Its operations come later; for now
// it exists with the other controllers.
#pragma once

#include "meetingclient/src/MeetingControllerBase.h"

namespace tb {

class RecordingBroadcastController : public MeetingControllerBase {
 public:
  explicit RecordingBroadcastController(std::shared_ptr<MeetingClient> meetingClient);
  ~RecordingBroadcastController() override;
};

}  // namespace tb
