// The meeting's own camera. Until the video call is built: neutral.
// Thread: UI thread only.
#pragma once

#include <memory>

namespace web {
struct Subscription;
}

namespace Meeting {
namespace Attendee {
class AttendeeManager;
}

class VideoCallController : public std::enable_shared_from_this<VideoCallController> {
 public:
  void init(std::shared_ptr<web::Subscription> /*subscription*/,
            std::shared_ptr<Attendee::AttendeeManager> /*attendees*/) {}
  void stop() {}
  // The meeting screen's video button.
  void toggleVideo() { ++videoButtonPresses; }
  void toggleCall() { toggleVideo(); }
  int videoButtonPresses = 0;
};

}  // namespace Meeting
