/*
 * Delivers each stored summary at most once: setSummary stores it and registers this source, and
 * next() takes it. The object must already be owned by a shared_ptr, or shared_from_this throws.
 */
#include "teamchat/ChatSummary.h"

#include "common/Logger.h"
#include "notifications/NotificationController.h"

namespace Chat {

std::shared_ptr<Notifications::Notification> ChatSummary::next() {
  // A suppressed summary stays pending and comes out once suppression ends.
  if (suppressed_ || switchedOff_ || !pending_) return {};
  auto n = std::make_shared<Notifications::Notification>();
  n->kind = Notifications::kindChat;
  n->title = std::move(pending_->title);
  n->text = std::move(pending_->text);
  n->sound = pending_->sound;
  n->chatId = pending_->chatId;
  // Moving the strings out leaves the optional filled; without this the next call would yield a
  // second notification.
  pending_.reset();
  return n;
}

void ChatSummary::setSummary(Summary summary, Notifications::INotificationController* notifications) {
  setPending(std::move(summary));
  if (notifications && !switchedOff_) notifications->addSource(shared_from_this());
}

void ChatSummary::switchOff() {
  switchedOff_ = true;
}

bool ChatSummary::switchedOff() const {
  return switchedOff_;
}

}  // namespace Chat
