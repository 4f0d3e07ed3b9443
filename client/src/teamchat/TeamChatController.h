// Team chat.
// Thread: UI thread only.
#pragma once

#include <array>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "teamchat/ChatSummary.h"


namespace Notifications {
class INotificationController;
}

namespace Controllers {

class TeamChatController : public std::enable_shared_from_this<TeamChatController> {
 public:
  void init();
  void start();
  void startClient();
  void stop();
  void dropChatSummary();
  std::shared_ptr<Chat::ChatSummary> chatSummary() const;
  bool clientStarted() const;

  using ChatId = std::array<uint8_t, 16>;
  // Chat activity arrived: the summary's pending record is replaced and the
  // summary registered with the notification controller (when there is one).
  void onChatActivity(const Chat::ChatSummary::Summary& summary,
                      Notifications::INotificationController* notifications);
  // Shows the messages screen with the chat selected.
  void openChat(const ChatId& chatId);
  // Until chats are built: the chat of the running meeting's chat call, and
  // the last chat asked to be opened.
  std::optional<ChatId> meetingChatId;
  // The chat of the running meeting changed (empty: none).
  boost::signals2::signal<void(const std::optional<ChatId>&)> meetingChatChanged;
  std::optional<ChatId> openedChat;

 private:
  std::shared_ptr<Chat::ChatSummary> chatSummary_;
  bool clientStarted_ = false;
};

}  // namespace Controllers
