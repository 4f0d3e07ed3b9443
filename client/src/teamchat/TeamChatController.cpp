#include "teamchat/TeamChatController.h"

#include "application/ProcessValues.h"
#include "common/Logger.h"
#include "notifications/NotificationController.h"
#include "teamchat/ChatSummary.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"

namespace Controllers {

void TeamChatController::init() {
  LOG_DBG("[teamchat] TeamChatController::init");
  (void)shared_from_this();
  teamWorkerName = "TEAM";
  Team::TeamClientThread::instance()->start();
  ThreadDispatcher::install();
  chatSummary_ = std::make_shared<Chat::ChatSummary>();
}

void TeamChatController::start() {
  LOG_DBG("[teamchat] TeamChatController::start");
  startClient();
}

void TeamChatController::startClient() {
  LOG_DBG("[teamchat] TeamChatController::startClient");
  clientStarted_ = true;
}

void TeamChatController::stop() {
  LOG_DBG("[teamchat] TeamChatController::stop");
  clientStarted_ = false;
}

void TeamChatController::dropChatSummary() {
  if (!chatSummary_) return;
  chatSummary_->switchOff();
  chatSummary_.reset();
}

std::shared_ptr<Chat::ChatSummary> TeamChatController::chatSummary() const {
  return chatSummary_;
}

bool TeamChatController::clientStarted() const {
  return clientStarted_;
}

void TeamChatController::onChatActivity(const Chat::ChatSummary::Summary& summary,
                                        Notifications::INotificationController* notifications) {
  if (!chatSummary_) return;
  chatSummary_->setPending(summary);
  if (notifications) notifications->addSource(chatSummary_);
}

void TeamChatController::openChat(const ChatId& chatId) {
  LOG_INF("[teamchat] openChat");
  openedChat = chatId;
}

}  // namespace Controllers
