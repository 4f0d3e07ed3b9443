#include "ucc/ui/ChatAction.h"

#include "common/Logger.h"
#include "ucc/CallState.h"
#include "ucc/ClientImpl.h"
#include "ucc/Chats.h"
#include "ucc/ConfInvite.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/ChatNotices.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/RequestTracker.h"

namespace UCC::UI {

ChatAction::ChatAction(AChat* chat, const char* name, bool callRelated)
    : m_chat(chat), m_name(name), m_callRelated(callRelated) {}

void ChatAction::done() {
  if (AChat* chat = m_chat)
    chat->onActionDone(this);
}

void ChatAction::track(uint32_t cookie) {
  AChat* chat = m_chat;
  if (!chat || !chat->client())
    return;
  RefObj::Ptr self(this);
  chat->client()->requestTrackers().add(
      new F1RequestTracker(cookie, [self](const ProgressStatus& s) { self.as<ChatAction>()->onStatus(s); }));
}

void ChatAction::onStatus(const ProgressStatus& status) {
  if (status.state == ProgressStatus::Done || status.state == ProgressStatus::Failed)
    done();
}

void GroupChatAction::execute(BaseChat& handle) {
  // A private chat's handle has no group requests: nothing is sent.
  if (auto* group = dynamic_cast<GroupChat*>(&handle))
    track(send(*group));
  else
    LOG_PNC("UCC::UI::%s needs a group chat", name());
}

void GroupChatAction::onStatus(const ProgressStatus& status) {
  if (status.state == ProgressStatus::Failed)
    LOG_PNC(m_failLine, status.code, status.text.c_str());
  ChatAction::onStatus(status);
}

uint32_t JoinChatAction::send(GroupChat& group) { return group.join(uid); }

uint32_t KickChatMemberAction::send(GroupChat& group) { return group.kick(uid); }

uint32_t LeaveChatAction::send(GroupChat& group) { return group.leave(); }

uint32_t RenameChatAction::send(GroupChat& group) { return group.setSubject(title); }

const char* const ConfigChatAction::kName = "ConfigChatAction";

void ConfigChatAction::execute(BaseChat& handle) {
  handle.sendConfig(muted);
  done();
}

void SendNotificationAction::execute(BaseChat& handle) { handle.sendNotification(text, flag, 0); }

void TransferCallAction::execute(BaseChat& handle) {
  AChat* owner = chat();
  NetClient* client = owner ? owner->client() : nullptr;
  const std::string device = client ? client->uuid() : std::string();
  handle.sendNotification(Notice::transferCall(callId, device), false, owner ? owner->id().owner : 0);
  done();
}

StartCallAction::StartCallAction(AChat* chat, ACallInfo* call) : ChatAction(chat, "StartCallAction", true), m_call(call) {}

ACallInfo* StartCallAction::call() const { return m_call.as<ACallInfo>(); }

void StartCallAction::execute(BaseChat& handle) { track(handle.sendConfInvite(call()->invite())); }

void StartCallAction::onStatus(const ProgressStatus& status) {
  AChat* owner = chat();
  if (owner && status.state == ProgressStatus::Done) {
    if (status.value != 0)
      call()->invite().callId = status.value;
    call()->matchedById = call()->invite().callId != 0;
    owner->assignCall(call());
  } else if (owner && status.state == ProgressStatus::Failed) {
    owner->onStartCallFailed(status.code, status.text);
  }
  ChatAction::onStatus(status);
}

SyncCallAction::SyncCallAction(AChat* chat, ACallInfo* call) : ChatAction(chat, "SyncCallAction", true), m_call(call) {}

ACallInfo* SyncCallAction::call() const { return m_call.as<ACallInfo>(); }

void SyncCallAction::setCall(ACallInfo* call) { m_call = RefObj::Ptr(call); }

void SyncCallAction::execute(BaseChat& handle) {
  ACallInfo* c = call();
  if (!c)
    return;
  // Joining subscribes to the conference; any other state leaves it.
  handle.subscribeConference(c->callId(), m_state == CallJoined);
}

bool SyncCallAction::onDisconnected() {
  executed = false;
  return m_state == CallJoined;
}

void MUDAction::execute(BaseChat& handle) { track(handle.sendMessageUserData(message.value, value)); }

void MUDAction::onStatus(const ProgressStatus& status) {
  if (status.state == ProgressStatus::Done) {
    done();
    return;
  }
  if (status.state == ProgressStatus::Failed) {
    LOG_PNC("UCC::UI::MUDAction fail, error %u: %s", status.code, status.text.c_str());
    executed = false;
  }
}

}  // namespace UCC::UI
