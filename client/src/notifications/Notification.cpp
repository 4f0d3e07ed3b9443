#include "notifications/Notification.h"

namespace Notifications {

std::shared_ptr<Notification> PlainSource::next() {
  if (queue_.empty()) return {};
  auto oldest = std::move(queue_.front());
  queue_.pop_front();
  return oldest;
}

}  // namespace Notifications
