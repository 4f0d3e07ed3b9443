// Hands the real-time texts of the call to the application's raw-message
// delegate. Delivery comes later; for now it takes each notice and drops it.
#pragma once

#include "meetingclient/src/MeetingControllerBase.h"

namespace gn {
struct RTMessage;
}

namespace tb {

class RawRTMessagesController : public MeetingControllerBase {
 public:
  explicit RawRTMessagesController(std::shared_ptr<MeetingClient> meetingClient);
  ~RawRTMessagesController() override;

  void onNotice(const gn::RTMessage& message);
};

}  // namespace tb
