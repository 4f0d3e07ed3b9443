// The notification centre of the desktop: shows notifications through the
// desktop's notification service (libnotify on the session bus) and turns
// a click on the one shown last into the centre's click.
// Thread: UI thread; the click arrives on its main context.
#pragma once

#include <memory>
#include <string>

#include "notifications/NotificationCenter.h"

namespace Application {

class DesktopNotifications : public Notifications::NotificationCenter {
 public:
  static constexpr size_t kTitleChars = 64;
  static constexpr size_t kBodyChars = 255;
  static constexpr int kTimeoutMs = 10000;

  DesktopNotifications();
  ~DesktopNotifications() override;
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;

  // The title fitted into 64 characters, the body into 255, shown for
  // 10,000 ms, without sound when the notification has none; it replaces
  // the one shown before and becomes current.
  void showNotification(const std::shared_ptr<Notifications::Notification>& notification) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Application
