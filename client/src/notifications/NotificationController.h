// The notification queue.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Notifications {

class NotificationController {
 public:
  void start();
  void stop();
};

}  // namespace Notifications
