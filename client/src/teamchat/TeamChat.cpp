#include "teamchat/TeamChat.h"

#include "teamchat/TeamClient.h"
#include "teamchat/TeamNotifications.h"
#include "ucc/ui/AChatInfo.h"

namespace Team {

TeamChat::TeamChat(TeamClientListener* listener, UCC::UI::AChatInfo* info, UCC::UI::APersona* persona,
                   TeamClient* client)
    : UCC::UI::AChat(info, persona), listener_(listener), client_(client) {}

TeamChat::~TeamChat() = default;

bool TeamChat::isSms() const { return info().type == 1 && peerType() == 1; }

bool TeamChat::isConference() const { return info().type == 4; }

UCC::MessageTS TeamChat::activity() const {
  const UCC::MessageTS la(info().la);
  return draftTime_ > la ? draftTime_ : la;
}

ChatName TeamChat::name() const { return chatName(*this); }

void TeamChat::onStarted() {
  if (listener_) listener_->onChatAdded(this);
}

void TeamChat::onHistoryLoaded(uint32_t count) {
  const bool first = !historyLoaded_;
  historyLoaded_ = true;
  if (listener_) static_cast<TeamChatMessageListener*>(listener_)->onHistoryLoaded(this, count, true, first);
}

void TeamChat::onHistoryLoadFailed(uint32_t code, const std::string& text) {
  if (listener_) static_cast<TeamChatMessageListener*>(listener_)->onHistoryFailed(this, code, text);
}

void TeamChat::onTitleChanged() {
  if (listener_) listener_->onTitleChanged(this);
}

void TeamChat::onMessageAdded(UCC::UI::AMessage* message, bool fromHistory) {
  if (listener_) static_cast<TeamChatMessageListener*>(listener_)->onMessageReceived(this, message, fromHistory);
}

void TeamChat::onRemoved() {
  if (listener_) listener_->onChatRemoved(this);
}

}  // namespace Team
