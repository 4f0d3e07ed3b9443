#include "meeting/attention/AttentionController.h"

#include "account/AccountController.h"
#include "application/AppRegistry.h"
#include "async/Async.h"
#include "common/Logger.h"
#include "meeting/MeetingController.h"
#include "phone/PhoneController.h"
#include "platform/PlatformLinux.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatController.h"
#include "webapi/webdata/Subscription.h"

namespace AttentionController {

using Application::App;

AttentionController::AttentionController()
    : actions_{[](uint32_t count) { PlatformLinux::instance().setBadge(static_cast<int>(count)); },
               [](int kind) { PlatformLinux::instance().flashWindow(kind); }} {}

void AttentionController::init() {
  LOG_DBG("[attention] AttentionController::init");
  auto self = shared_from_this();
  if (auto meetings = App::getMeetingController()) {
    connections_.emplace_back(meetings->meetingRunningChanged.connect([self](bool running) {
      self->onMeetingStateChanged(running);
    }));
  }
  if (auto chats = App::getTeamChatController()) {
    connections_.emplace_back(chats->chatUnreadChanged.connect([self](Team::TeamChat* chat, uint32_t count) {
      self->onChatUnreadChanged(chat, count);
    }));
    connections_.emplace_back(chats->unreadChatsChanged.connect([self](uint32_t count) { self->setAttention(count); }));
  }
}

void AttentionController::clearConnections() {
  LOG_DBG("[attention] AttentionController::clearConnections");
  connections_.clear();
}

bool AttentionController::inMeeting() const { return App::getMeetingState() >= 2; }

bool AttentionController::isSmsAvailable() const {
  auto* phone = App::getPhoneController();
  if (!phone || !phone->isSmsEnabled()) return false;
  auto account = App::getAccountController();
  auto subscription = account ? account->subscription() : nullptr;
  return subscription && subscription->enabled_rates && !subscription->enabled_rates->rates.empty();
}

uint32_t AttentionController::totalUnread() const {
  auto chats = App::getTeamChatController();
  return chats ? chats->unreadChatsCount() : 0;
}

void AttentionController::setAttention(uint32_t count) {
  if (count == attention_) {
    stopFlashing();
    return;
  }
  attention_ = count;
  if (actions_.setBadge) actions_.setBadge(count);
  if (count == 0) {
    stopFlashing();
    return;
  }
  auto self = shared_from_this();
  async::defer([self] { self->stopFlashing(); }, kFlashMs);
  if (actions_.flash) actions_.flash(1);
}

void AttentionController::stopFlashing() {
  if (actions_.flash) actions_.flash(0);
}

void AttentionController::onMeetingStateChanged(bool inMeeting) {
  if (inMeeting) meetingChatUnread_ = 0;
  if (inMeeting && !isSmsAvailable()) setAttention(meetingChatUnread_);
  else setAttention(totalUnread());
}

void AttentionController::onChatUnreadChanged(Team::TeamChat* chat, uint32_t count) {
  auto chats = App::getTeamChatController();
  if (!chat || !chats || !chats->meetingChatId || !inMeeting()) return;
  if (Team::chatKeyOf(chat->id()) != *chats->meetingChatId) return;
  meetingChatUnread_ = count;
  if (!isSmsAvailable()) setAttention(count);
}

void AttentionController::onWindowOpened(const std::string& windowId) {
  if ((windowId == "main" || windowId == "main-proxy") && isSmsAvailable()) setAttention(totalUnread());
}

}  // namespace AttentionController
