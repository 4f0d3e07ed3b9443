#include "application/DesktopNotifications.h"

#include <libnotify/notify.h>

#include "application/TextFit.h"
#include "common/Logger.h"
#include "common/UTF8.h"

namespace Application {

struct DesktopNotifications::Impl {
  NotifyNotification* shown = nullptr;  // the one shown last; reused so a new one replaces it
  bool ready = false;
};

namespace {

void onDefaultAction(NotifyNotification*, char*, gpointer data) {
  static_cast<DesktopNotifications*>(data)->onBalloonClicked();
}

}  // namespace

DesktopNotifications::DesktopNotifications() : impl_(std::make_unique<Impl>()) {
  impl_->ready = notify_is_initted() || notify_init("Quorvane");
  if (!impl_->ready) LOG_WRN("[tray] Desktop notifications are not available");
}

DesktopNotifications::~DesktopNotifications() {
  if (impl_->shown) g_object_unref(impl_->shown);
}

void DesktopNotifications::showNotification(const std::shared_ptr<Notifications::Notification>& notification) {
  if (!notification) return;
  current = notification;
  if (!impl_->ready) return;
  // Titles and texts name people and chats: on the desktop, as on a page,
  // they hold no control or direction character (a line break becomes a
  // space), whichever part of the program made the notice; the isolates a
  // sentence sets around the names in it stay.
  const std::string named = Utils::neutralizeText(notification->title);
  const std::string title = copyTruncated(named.empty() ? std::string("Quorvane") : named, kTitleChars);
  const std::string body = copyTruncated(Utils::neutralizeSentence(notification->text), kBodyChars);
  if (!impl_->shown) {
    impl_->shown = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    notify_notification_add_action(impl_->shown, "default", "Open", onDefaultAction, this, nullptr);
  } else {
    notify_notification_update(impl_->shown, title.c_str(), body.c_str(), nullptr);
  }
  notify_notification_set_timeout(impl_->shown, kTimeoutMs);
  notify_notification_set_hint(impl_->shown, "suppress-sound", g_variant_new_boolean(!notification->sound));
  GError* error = nullptr;
  if (!notify_notification_show(impl_->shown, &error)) {
    LOG_WRN("[tray] Notification not shown: %s", error ? error->message : "unknown");
    if (error) g_error_free(error);
  }
}

}  // namespace Application
