// Team chat.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Chat {
class ChatSummary;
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

 private:
  std::shared_ptr<Chat::ChatSummary> chatSummary_;
  bool clientStarted_ = false;
};

}  // namespace Controllers
