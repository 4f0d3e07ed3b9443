// The common base of the meeting client's controllers: the link back to the
// meeting client, through which a controller reaches the other controllers,
// the VoIP client and the delegates.
//
// The link owns: a controller and its meeting client keep each other alive
// until the meeting client drops its controllers (releaseControllers), which
// breaks the cycle. It is set for the controller's whole life.
#pragma once

#include <memory>

namespace tb {

class MeetingClient;

class MeetingControllerBase {
 public:
  explicit MeetingControllerBase(std::shared_ptr<MeetingClient> meetingClient);
  MeetingControllerBase(const MeetingControllerBase&) = delete;
  MeetingControllerBase& operator=(const MeetingControllerBase&) = delete;
  virtual ~MeetingControllerBase();

 protected:
  std::shared_ptr<MeetingClient> client;
};

}  // namespace tb
