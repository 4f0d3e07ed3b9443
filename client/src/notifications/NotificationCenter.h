// Shows notifications and acts on a click on the one shown last.
// Thread: UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "notifications/Notification.h"

namespace Notifications {

// What a click on a notification can lead to; the application implements it.
class ClickTarget {
 public:
  virtual ~ClickTarget() = default;
  // Marks the main window as shown and brings it forward.
  virtual void showMainWindow() = 0;
  virtual void showAttendeeList() = 0;
  virtual void openChat(const std::array<uint8_t, 16>& chatId) = 0;
  // Settings panel numbers: 2 "profile", 10 "updates".
  virtual void showSettings(int panel) = 0;
};

class NotificationCenter {
 public:
  static constexpr int kProfilePanel = 2;
  static constexpr int kUpdatesPanel = 10;

  virtual ~NotificationCenter() = default;

  // Shows the notification; it becomes current.
  virtual void showNotification(const std::shared_ptr<Notification>& notification) = 0;

  // The user clicked the notification shown last.
  void onBalloonClicked();

  void setClickTarget(ClickTarget* target) { clickTarget_ = target; }

  std::shared_ptr<Notification> current;

 private:
  ClickTarget* clickTarget_ = nullptr;
};

}  // namespace Notifications
