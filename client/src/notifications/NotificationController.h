// The notification controller: posts finished notifications through its own
// plain source and registers other sources with the queue.
// Thread: UI thread only. post and addSource are used between start and stop;
// outside that span they are logged and dropped.
#pragma once

#include <memory>
#include <string>

#include "notifications/Notification.h"
#include "notifications/NotificationQueue.h"

namespace Notifications {

class INotificationController {
 public:
  virtual ~INotificationController() = default;
  virtual void post(const Notification& notification) = 0;
  virtual void addSource(const std::shared_ptr<Source>& source) = 0;
  // The same as post.
  void add(const Notification& notification) { post(notification); }
};

class NotificationController : public INotificationController {
 public:
  // What the queue made by the next start shows notifications through: the
  // screens' and the meeting's leave, and the window layer's centre.
  using Neighbours = Display;
  void setNeighbours(Neighbours neighbours) { display_ = std::move(neighbours); }

  void start();
  void stop();

  void post(const Notification& notification) override;
  void addSource(const std::shared_ptr<Source>& source) override;

  std::shared_ptr<NotificationQueue> queue() const { return queue_; }

 private:
  Display display_;
  std::shared_ptr<NotificationQueue> queue_;
  std::shared_ptr<PlainSource> plain_;
};

}  // namespace Notifications
