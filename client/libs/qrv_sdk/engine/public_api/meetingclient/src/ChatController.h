// The in-meeting chat over the real-time channel. Its sending and receiving
// come later; for now it exists with the other controllers.
#pragma once

#include "meetingclient/src/MeetingControllerBase.h"

namespace tb {

class ChatController : public MeetingControllerBase {
 public:
  explicit ChatController(std::shared_ptr<MeetingClient> meetingClient);
  ~ChatController() override;
};

}  // namespace tb
