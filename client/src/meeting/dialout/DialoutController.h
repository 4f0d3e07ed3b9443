// The dial-out of the local user for the current meeting. Until it is
// built: made from the subscription and host flag, stopped at the end.
// Thread: UI thread only.
#pragma once

#include <memory>

namespace web {
struct Subscription;
}

namespace Meeting {

class DialoutController : public std::enable_shared_from_this<DialoutController> {
 public:
  DialoutController(std::shared_ptr<web::Subscription> subscription, bool host)
      : subscription(std::move(subscription)), host(host) {}
  void stop() { stopped = true; }

  const std::shared_ptr<web::Subscription> subscription;
  const bool host;
  bool stopped = false;
};

}  // namespace Meeting
