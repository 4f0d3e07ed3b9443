// Team chat's source of desktop notifications: the latest summary of unread
// chat activity. A burst of activity overwrites the pending summary and
// registers the source each time, so the queue shows one notification with
// the latest summary.
// Thread: UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "notifications/Notification.h"

namespace Notifications {
class INotificationController;
}

namespace Chat {

class ChatSummary : public Notifications::Source, public std::enable_shared_from_this<ChatSummary> {
 public:
  struct Summary {
    std::string title;
    std::string text;
    bool sound = true;
    std::array<uint8_t, 16> chatId{};
  };

  // Replaces what is pending.
  void setPending(Summary summary) { pending_ = std::move(summary); }
  // Replaces what is pending and registers the summary with the
  // notification controller (when there is one), which then asks it for
  // its notification.
  void setSummary(Summary summary, Notifications::INotificationController* notifications);
  bool hasPending() const { return pending_.has_value(); }
  void setSuppressed(bool suppressed) { suppressed_ = suppressed; }
  bool suppressed() const { return suppressed_; }

  // A chat notification (kind 2) with the pending summary, which is cleared;
  // empty while suppressed or switched off, or when nothing is pending.
  std::shared_ptr<Notifications::Notification> next() override;

  // At tear-down: from now on the summary yields nothing.
  void switchOff();
  bool switchedOff() const;

 private:
  std::optional<Summary> pending_;
  bool suppressed_ = false;
  bool switchedOff_ = false;
};

}  // namespace Chat
