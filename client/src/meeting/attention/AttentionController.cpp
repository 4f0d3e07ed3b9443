/*
 * Keeps one unread count and turns its changes into a badge update and a window flash. Signals
 * from the meeting controller, the home screen and team chat, and the window-opened callback, all
 * end in setAttention(), which compares the new count with the stored one and runs the two
 * replaceable actions. init() makes the connections and needs an object owned by a shared_ptr.
 */
#include "meeting/attention/AttentionController.h"

#include "account/AccountController.h"
#include "registry/AppRegistry.h"
#include "async/Async.h"
#include "common/Logger.h"
#include "meeting/MeetingController.h"
#include "phone/PhoneController.h"
#include "platform/PlatformLinux.h"
#include "screen/HomeScreenController.h"
#include "screen/ScreenController.h"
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
  // Each slot holds a strong reference, so the connected signals keep the controller alive;
  // clearConnections() is what releases it.
  auto self = shared_from_this();
  if (auto meetings = App::getMeetingController()) {
    connections_.emplace_back(meetings->stateChanged.connect([self] { self->onMeetingChanged(); }));
    connections_.emplace_back(meetings->meetingRunningChanged.connect([self](bool running) {
      self->onMeetingStateChanged(running);
    }));
  }
  auto screen = App::getScreenController();
  if (auto home = screen ? screen->homeScreen() : nullptr) {
    connections_.emplace_back(home->stateChanged.connect([self] { self->onHomeScreenChanged(); }));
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

// Relies on the order of the state values: the running state and those after it count as in a
// meeting.
bool AttentionController::inMeeting() const { return App::getMeetingState() >= Meeting::kMeetingRunning; }

bool AttentionController::isSmsAvailable() const {
  auto* phone = App::getPhoneController();
  if (!phone || !phone->isSmsEnabled()) return false;
  auto account = App::getAccountController();
  auto subscription = account ? account->subscription() : nullptr;
  return subscription && subscription->enabled_rates && !subscription->enabled_rates->rates.empty();
}

Team::TeamChat* AttentionController::meetingChat() const {
  auto chats = App::getTeamChatController();
  if (!chats || !chats->meetingChatId) return nullptr;
  Team::TeamChat* chat = chats->activeCallChat();
  // The active call's chat counts only if its key equals the stored meeting chat id; otherwise the
  // result is null and the meeting's unread count is 0.
  return chat && Team::chatKeyOf(chat->id()) == *chats->meetingChatId ? chat : nullptr;
}

uint32_t AttentionController::meetingChatUnread() const {
  Team::TeamChat* chat = meetingChat();
  return chat ? chat->messages().unreadCount() : 0;
}

uint32_t AttentionController::totalUnread() const {
  auto chats = App::getTeamChatController();
  return chats ? chats->unreadChatsCount() : 0;
}

void AttentionController::setAttention(uint32_t count) {
  // An unchanged count starts no new flash but ends a running one.
  if (count == attention_) {
    stopFlashing();
    return;
  }
  // From 0 to 3 the badge shows 3 and the window flashes; from 3 to 0 the badge is cleared and the
  // flash stops at once.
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

void AttentionController::onMeetingChanged() { onMeetingStateChanged(inMeeting()); }

void AttentionController::onMeetingStateChanged(bool inMeeting) {
  if (inMeeting && !isSmsAvailable()) setAttention(meetingChatUnread());
  else setAttention(totalUnread());
}

void AttentionController::onHomeScreenChanged() {
  auto account = App::getAccountController();
  // While an account is signed in, a home screen change leaves the count alone.
  if (!account || !account->isSignedIn()) setAttention(totalUnread());
}

void AttentionController::onChatUnreadChanged(Team::TeamChat* chat, uint32_t count) {
  const bool meeting = inMeeting();
  Team::TeamChat* ours = meetingChat();
  // A muted meeting chat draws no attention.
  if (!ours || ours->isMuted() || !meeting || !chat) return;
  if (Team::chatKeyOf(chat->id()) != Team::chatKeyOf(ours->id())) return;
  // With SMS available this event is dropped, and the count follows the total from
  // unreadChatsChanged instead.
  if (!isSmsAvailable()) setAttention(count);
}

void AttentionController::onWindowOpened(const std::string& windowId) {
  // If the total equals the stored count, setAttention() merely stops the flashing, so opening the
  // main window ends it.
  if ((windowId == "main" || windowId == "main-proxy") && isSmsAvailable()) setAttention(totalUnread());
}

}  // namespace AttentionController
