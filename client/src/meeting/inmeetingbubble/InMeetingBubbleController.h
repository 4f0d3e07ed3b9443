// The in-meeting bubble. Until it is built: neutral.
// Thread: UI thread only.
#pragma once

#include <memory>

namespace web {
struct Subscription;
}

namespace Meeting {

class InMeetingBubbleController : public std::enable_shared_from_this<InMeetingBubbleController> {
 public:
  void init(bool /*moderator*/, std::shared_ptr<web::Subscription> /*subscription*/) {}
  void stop() {}
};

}  // namespace Meeting
