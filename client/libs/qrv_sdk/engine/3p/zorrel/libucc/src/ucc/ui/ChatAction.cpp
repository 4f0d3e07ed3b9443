/*
 * Wraps requests to a chat as action objects that the chat lists until they report onActionDone.
 * run sends the request through the chat handle, track ties the returned cookie to onStatus, and
 * done ends the action. Requests that are not tracked, such as notices, end through finishLater
 * instead. An action that must be sent again clears started and, if the chat is open, runs at
 * once. Message actions also compare what was sent with what the message holds now, to catch
 * changes made while the request was on its way.
 */
#include "ucc/ui/ChatAction.h"

#include "common/Logger.h"
#include "ucc/CallState.h"
#include "ucc/ClientImpl.h"
#include "ucc/Chats.h"
#include "ucc/ConfInvite.h"
#include "ucc/ProgressStatus.h"
#include "ucc/Messages.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/ChatMessagesManager.h"
#include "ucc/ui/ChatNotices.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/RequestTracker.h"

namespace UCC::UI {

// Actions currently alive: raised in the constructor and lowered in the destructor.
std::atomic<int64_t> ChatAction::liveCount{0};

// The name is kept as a plain pointer, so pass a string literal or a constant that outlives the
// action.
ChatAction::ChatAction(AChat* chat, const char* name, bool callRelated)
    : m_chat(chat), m_name(name), m_callRelated(callRelated) {
  liveCount.fetch_add(1);
  LOG_DBG("UCC::UI::%s[%p]::ChatAction()", m_name, static_cast<void*>(this));
}

ChatAction::~ChatAction() {
  LOG_DBG("UCC::UI::%s[%p]::~ChatAction()", m_name, static_cast<void*>(this));
  liveCount.fetch_sub(1);
}

// The chat may drop its reference to the action here, so callers that still need the object hold
// one of their own.
void ChatAction::done() {
  if (AChat* chat = m_chat)
    chat->onActionDone(this);
}

// Reports the end from a task on the UI thread, not from inside run, where the caller is still
// working with the action. Without a UI client nothing is posted.
void ChatAction::finishLater() {
  AChat* chat = m_chat;
  NetClient* net = chat ? chat->client() : nullptr;
  AClient* ui = net ? net->uiClient() : nullptr;
  if (!ui)
    return;
  RefObj::Ptr self(this);
  RefObj::Ptr client(net);
  ui->postToUIThread([self, client] {
    auto* action = self.as<ChatAction>();
    // Checked again because the client may have lost its UI, or the action its chat, while the
    // task was waiting.
    if (client.as<NetClient>()->uiClient() && action->chat())
      action->chat()->onActionDone(action);
  });
}

// The tracker's callback holds a reference, so the action stays alive while the tracker keeps that
// callback. Without a chat or a client no tracker is added and onStatus is not called for this
// cookie.
void ChatAction::track(uint32_t cookie) {
  AChat* chat = m_chat;
  if (!chat || !chat->client())
    return;
  RefObj::Ptr self(this);
  chat->client()->requestTrackers().add(
      new F1RequestTracker(cookie, [self](const ProgressStatus& s) { self.as<ChatAction>()->onStatus(s); }));
}

// By default both success and failure end the action and other states are ignored. Overrides that
// want to stay listed after a failure must not pass that status on to this method.
void ChatAction::onStatus(const ProgressStatus& status) {
  if (status.state == ProgressStatus::Done || status.state == ProgressStatus::Failed)
    done();
}

void GroupChatAction::run(BaseChat& handle) {
  // A private chat's handle has no group requests: nothing is sent.
  if (auto* group = dynamic_cast<GroupChat*>(&handle))
    track(send(*group));
  else
    LOG_PNC("UCC::UI::%s needs a group chat", name());
}

void GroupChatAction::onStatus(const ProgressStatus& status) {
  // m_failLine is used as a format string, so it has to take the code first and the text second.
  // The base call then ends the action, with no second try.
  if (status.state == ProgressStatus::Failed)
    LOG_PNC(m_failLine, status.code, status.text.c_str());
  ChatAction::onStatus(status);
}

uint32_t JoinChatAction::send(GroupChat& group) { return group.join(uid); }

uint32_t KickChatMemberAction::send(GroupChat& group) { return group.kick(uid); }

uint32_t LeaveChatAction::send(GroupChat& group) { return group.leave(); }

uint32_t RenameChatAction::send(GroupChat& group) { return group.setSubject(title); }

const char* const ConfigChatAction::kName = "ConfigChatAction";

void ConfigChatAction::run(BaseChat& handle) {
  handle.sendConfig(muted);
  finishLater();
}

void SendNotificationAction::run(BaseChat& handle) {
  handle.sendNotification(text, flag, 0);
  // Nothing answers a notice; listed until a disconnection, one action
  // per reaction would pile up.
  finishLater();
}

void TransferCallAction::run(BaseChat& handle) {
  AChat* owner = chat();
  NetClient* client = owner ? owner->client() : nullptr;
  const std::string device = client ? client->uuid() : std::string();
  // Unlike the plain notice above, this one passes the owner part of the chat id as its last
  // argument. The device stays empty when there is no client.
  handle.sendNotification(Notice::transferCall(callId, device), false, owner ? owner->id().owner : 0);
  finishLater();
}

StartCallAction::StartCallAction(AChat* chat, ACallInfo* call) : ChatAction(chat, "StartCallAction", true), m_call(call) {}

ACallInfo* StartCallAction::call() const { return m_call.as<ACallInfo>(); }

void StartCallAction::run(BaseChat& handle) {
  const uint32_t cookie = handle.sendConfInvite(call()->invite());
  track(cookie);
  LOG_DBG("UCC::UI::AChat[%p] start call request %u posted", static_cast<void*>(chat()), cookie);
}

// Waits for a final status, then gives the outcome to the chat before ending the action. A failed
// start is reported to the chat and not tried again here.
void StartCallAction::onStatus(const ProgressStatus& status) {
  AChat* owner = chat();
  if (!owner || (status.state != ProgressStatus::Done && status.state != ProgressStatus::Failed))
    return;
  RefObj::Ptr self(this);
  if (status.state == ProgressStatus::Done) {
    LOG_DBG("UCC::UI::AChat[%p] start call accepted (%llu)", static_cast<void*>(owner),
            static_cast<unsigned long long>(status.resultId));
    // The call gets its id and state before assignCall, so that the chat sees them complete. A
    // result id of 0 leaves matchedById false, which SyncCallAction::run reads as a call that
    // still has to be placed.
    call()->invite().callId = status.resultId;
    call()->matchedById = status.resultId != 0;
    call()->ownState = CallJoined;
    owner->assignCall(call());
  } else {
    owner->notifyStartCallFailed(call(), status.code, status.text);
  }
  done();
}

// m_lastSynced starts from the call's present state, so a first run for an already placed call
// sends nothing unless the user has joined or left since.
SyncCallAction::SyncCallAction(AChat* chat, ACallInfo* call)
    : ChatAction(chat, "SyncCallAction", true), m_call(call), m_lastSynced(call ? call->ownState : 0) {}

ACallInfo* SyncCallAction::call() const { return m_call.as<ACallInfo>(); }

void SyncCallAction::setCall(ACallInfo* call) { m_call = RefObj::Ptr(call); }

// Brings the server in line with the user's own state in the call. A joined call without a server
// id is started anew; otherwise a join or leave is sent, and recheck follows on the UI thread.
void SyncCallAction::run(BaseChat& handle) {
  ACallInfo* c = call();
  AChat* owner = chat();
  if (!c || !owner)
    return;
  if (!c->matchedById && c->ownState == CallJoined) {
    // Not placed (the connection was lost while in the call): start it
    // again under its name; the server answers with its id. A call the
    // user declined or left is never started again.
    UCC::ConfInvite copy(c->invite());
    // Only the copy loses its id; the call's own invite is left as it is until a Done status
    // writes the new one.
    copy.callId = 0;
    const uint32_t cookie = handle.sendConfInvite(copy);
    track(cookie);
    LOG_DBG("UCC::UI::AChat[%p] start call request %u posted (sync mode)", static_cast<void*>(owner), cookie);
    return;
  }
  // Compares just joined against not joined. Going from joined to any other state sends a leave,
  // while a change between two states that are both not joined sends nothing.
  if ((m_lastSynced == CallJoined) != (c->ownState == CallJoined)) {
    if (c->ownState == CallJoined) {
      LOG_EVT("UCC::UI join to call %llu", static_cast<unsigned long long>(c->callId()));
      handle.subscribeConference(c->callId(), true);
    } else {
      LOG_EVT("UCC::UI leave call %llu", static_cast<unsigned long long>(c->callId()));
      handle.subscribeConference(c->callId(), false);
    }
  }
  // subscribeConference is not tracked, so the state counts as synced as soon as the request is
  // sent.
  m_lastSynced = c->ownState;
  NetClient* net = owner->client();
  AClient* ui = net ? net->uiClient() : nullptr;
  if (!ui)
    return;
  RefObj::Ptr self(this);
  ui->postToUIThread([self] { self.as<SyncCallAction>()->recheck(); });
}

// Sets started itself because it calls run directly. With a closed chat nothing is run.
void SyncCallAction::runAgain() {
  AChat* owner = chat();
  if (owner && owner->isOpen()) {
    started = true;
    run(*owner->handle());
  }
}

// Catches a change made after run stored m_lastSynced: if the user joined or left in the meantime
// it runs again, and if the state is the same the action ends.
void SyncCallAction::recheck() {
  AChat* owner = chat();
  ACallInfo* c = call();
  if (!owner || !c)
    return;
  if ((m_lastSynced == CallJoined) != (c->ownState == CallJoined)) {
    runAgain();
    return;
  }
  if (m_lastSynced == c->ownState)
    done();
}

void SyncCallAction::onStatus(const ProgressStatus& status) {
  AChat* owner = chat();
  ACallInfo* c = call();
  if (!owner || !c || (status.state != ProgressStatus::Done && status.state != ProgressStatus::Failed))
    return;
  RefObj::Ptr self(this);
  if (status.state == ProgressStatus::Done) {
    LOG_DBG("UCC::UI::AChat[%p] start call accepted (%llu) (restart mode)", static_cast<void*>(owner),
            static_cast<unsigned long long>(status.resultId));
    // With the id stored, runAgain no longer takes the restart branch. It sends a join only if
    // m_lastSynced was not joined, and recheck can then end the action.
    c->invite().callId = status.resultId;
    c->matchedById = status.resultId != 0;
    c->ownState = CallJoined;
    runAgain();
    return;
  }
  // Still no server id, so the start really failed; the action stays listed and is not run again
  // from here.
  if (!c->matchedById) {
    LOG_PNC("UCC::UI::AChat[%p] start call fail %u: %s", static_cast<void*>(owner), status.code,
            status.text.c_str());
    return;
  }
  LOG_DBG("UCC::UI::AChat[%p] call [%s] was started by someone else", static_cast<void*>(owner),
          c->invite().texts[0].c_str());
  // The call gained an id while the start request was out, so the next run can work with that call
  // and need not place a new one.
  runAgain();
}

// Allows the action to be started again. The result is true only if there is a call and the user
// is in it.
bool SyncCallAction::reset() {
  started = false;
  ACallInfo* c = call();
  return c && c->ownState == CallJoined;
}

// Applies the value to the local message at once, before any answer from the server; run sends it
// later.
MUDAction::MUDAction(AChat* chat, MessageTS message, std::string value)
    : ChatAction(chat, "MUDAction"), message(message), value(std::move(value)) {
  if (!chat)
    return;
  if (AMessage* m = chat->messages().findMessage(message)) {
    // The member is read through this because the parameter of the same name has already been
    // moved from.
    m->userData = this->value;
    m->updateSystemFlag();
    chat->onMessageChanged(m, true);
    // The read mark is refreshed only for a chat that is on screen.
    if (chat->flags & AChat::kVisible)
      chat->messages().updateMRS(MessageTS());
  }
}

void MUDAction::run(BaseChat& handle) { track(handle.sendMessageUserData(message.value, value)); }

void MUDAction::onStatus(const ProgressStatus& status) {
  if (status.state == ProgressStatus::Done) {
    done();
    return;
  }
  if (status.state == ProgressStatus::Failed) {
    LOG_PNC("UCC::UI::MUDAction fail, error %u: %s", status.code, status.text.c_str());
    // No done here: the action stays listed and may be started again.
    started = false;
  }
}

// --- The read mark ---------------------------------------------------------------

MRSAction::~MRSAction() = default;

void MRSAction::run(BaseChat& handle) { handle.sendMRS(m_mark); }

// Repeats the send with the mark as it is now; a closed chat is left alone.
void MRSAction::rerunIfOpen() {
  AChat* owner = chat();
  if (owner && owner->isOpen())
    run(*owner->handle());
}

// --- Message actions -----------------------------------------------------------------

ChatMessageAction::ChatMessageAction(AChat* chat, const char* name, AMessage* message)
    : ChatAction(chat, name), m_message(message) {
  // The newest action takes over the message, which therefore must not be null. The destructor
  // clears the pointer only if it still names this action, so an older one going away does not
  // detach a newer one.
  message->activeAction = this;
}

ChatMessageAction::~ChatMessageAction() {
  if (AMessage* m = message(); m && m->activeAction == this)
    m->activeAction = nullptr;
}

AMessage* ChatMessageAction::message() const { return m_message.as<AMessage>(); }

// Copies the local message into the form that is sent. A receiver uid takes precedence; the
// receiver's text is used, and marked set, only when the uid is 0.
void ChatMessageAction::fillProtocolMessage(const AMessage& m, ChatMessage& out) {
  out.text = m.text;
  out.texts[ChatMessage::TextPairSecond] = m.altText;
  out.texts[ChatMessage::Text16] = m.metaText;
  out.texts[ChatMessage::Text64] = m.appMeta;
  if (m.receiverUid != 0) {
    out.value = m.receiverUid;
  } else if (!m.receiverText.empty()) {
    out.texts[ChatMessage::TextPairFirst] = m.receiverText;
    out.marked = true;
  }
  // A pending message has no time from the server yet, so the stamp keeps its default.
  if (!m.isPending())
    out.stamp = m.ts;
  out.attachments = m.entries;
}

// Applies the server's time after a successful send. A pending message is approved with it, while
// an edited one is announced as changed together with its linked message, if any. touchFirst
// decides whether the chat is touched before or after that.
void ChatMessageAction::onSent(MessageTS serverTs, bool touchFirst) {
  AChat* owner = chat();
  AMessage* m = message();
  m->serverTs = serverTs;
  auto touch = [owner, serverTs] {
    NetClient* net = owner->client();
    if (AClient* ui = net ? net->uiClient() : nullptr)
      ui->touchChat(owner->id(), serverTs.value);
  };
  if (touchFirst)
    touch();
  if (m->isPending()) {
    owner->messages().approveMessage(m, serverTs);
  } else {
    owner->onMessageChanged(m, true);
    if (m->link)
      owner->onMessageChanged(m->link, true);
    if (owner->flags & AChat::kVisible)
      owner->messages().updateMRS(MessageTS());
  }
  if (!touchFirst)
    touch();
}

const char* const SendMessageAction::kName = "SendMessageAction";

void SendMessageAction::setText(const std::string& text) { message()->text = text; }
void SendMessageAction::setMeta(const std::string& meta) { message()->setMeta(meta); }
void SendMessageAction::setAppMeta(const std::string& appMeta) { message()->appMeta = appMeta; }
void SendMessageAction::setAltText(const std::string& text) { message()->altText = text; }
void SendMessageAction::setEntries(const std::vector<std::array<uint8_t, 16>>& entries) {
  message()->entries = entries;
}

void SendMessageAction::run(BaseChat& handle) {
  AMessage* m = message();
  // Remembers what goes out, so that onStatus can tell whether the message changed while the
  // request was on its way.
  m_sentText = m->text;
  m_sentMeta = m->metaText;
  m_sentAppMeta = m->appMeta;
  ChatMessage out;
  fillProtocolMessage(*m, out);
  track(handle.sendMessage(out));
}

// Ends only when the text and both metas still match what was sent. If "Helo" was sent and the
// user has since corrected it to "Hello", the action runs again with the new text, or waits with
// started cleared if the chat is closed.
void SendMessageAction::onStatus(const ProgressStatus& status) {
  AChat* owner = chat();
  if (!owner || (status.state != ProgressStatus::Done && status.state != ProgressStatus::Failed))
    return;
  RefObj::Ptr self(this);
  if (status.state == ProgressStatus::Failed) {
    // Stays listed: sent again after the chat is next opened.
    LOG_PNC("UCC::UI::SendMessageAction fail, error %u: %s", status.code, status.text.c_str());
    return;
  }
  onSent(MessageTS(status.version), true);
  AMessage* m = message();
  // The link previews composed while the send was on its way count as a
  // change too, so that they reach the server.
  if (m_sentText == m->text && m_sentMeta == m->metaText && m_sentAppMeta == m->appMeta) {
    LOG_DBG("UCC::UI send/edit message completed");
    done();
    return;
  }
  LOG_DBG("UCC::UI send/edit message incomplete, restart action ...");
  started = false;
  if (owner->isOpen()) {
    started = true;
    run(*owner->handle());
  }
}

// Recognises a pending message in the received history by its content, since it has no server time
// to match on. It compares what was sent, not the current text, which the user may have changed.
// The action is not ended here.
bool SendMessageAction::approveByHistory(const MessageInfo& info) {
  AMessage* m = message();
  const auto* p = info.message.as<ChatMessage>();
  AChat* owner = chat();
  if (!owner || !m->isPending() || !p || m_sentText != p->text ||
      m_sentMeta != p->texts[ChatMessage::Text16])
    return false;
  LOG_DBG("UCC::UI send message %u.%u approved by history", info.ts.high(), info.ts.low());
  m->serverTs = info.ts;
  owner->messages().approveMessage(m, info.ts);
  return true;
}

const char* const TransactionAction::kName = "TransactionAction";

// The id ties the progress notices and the final notice of one upload together. Without a client
// none is created.
TransactionAction::TransactionAction(AChat* chat, AMessage* message, bool uploadNotices)
    : ChatMessageAction(chat, kName, message), m_uploadNotices(uploadNotices) {
  if (NetClient* net = chat ? chat->client() : nullptr)
    net->newUniqueId(m_uploadUUID);
}

void TransactionAction::setText(const std::string& text) { message()->text = text; }
void TransactionAction::setMeta(const std::string& meta) { message()->setMeta(meta); }
void TransactionAction::setAppMeta(const std::string& appMeta) { message()->appMeta = appMeta; }
void TransactionAction::setAltText(const std::string& text) { message()->altText = text; }
void TransactionAction::setEntries(const std::vector<std::array<uint8_t, 16>>& entries) {
  message()->entries = entries;
}

// A non-empty m_pendingMeta means that the transaction is still open; commit clears it. run,
// onStatus and approveByHistory rely on that. AttachmentUploader passes the text with the files
// marked failed here.
void TransactionAction::setUploadInfo(const std::string& altText, const std::string& meta,
                                      const std::string& pendingMeta) {
  AMessage* m = message();
  m->metaKind = 2;
  m->altText = altText;
  m->metaText = meta;
  m_pendingMeta = pendingMeta;
}

// With upload notices nothing but a typing sign goes out until commit, then one plain message.
// Without them an open transaction is sent right away with both texts, and sent again once its
// content is final.
void TransactionAction::run(BaseChat& handle) {
  AMessage* m = message();
  MessageTransaction record;
  fillProtocolMessage(*m, record.first);
  fillProtocolMessage(*m, record.second);
  record.second.texts[ChatMessage::Text16] = m_pendingMeta;
  uint32_t cookie = 0;
  if (m_uploadNotices) {
    if (!m_pendingMeta.empty()) {
      LOG_DBG("UCC:: skip action for not completed transaction");
      if (AChat* owner = chat())
        owner->setTyping(10);
      return;
    }
    // A non-empty m_sentMeta also marks a send in progress. The early return above leaves it
    // empty, and so commit knows that it has to start the send itself.
    m_sentMeta = m->metaText;
    m_sentPendingMeta = m_pendingMeta;
    cookie = handle.sendMessage(record.first);
  } else {
    m_sentMeta = m->metaText;
    m_sentPendingMeta = m_pendingMeta;
    if (m->isPending()) {
      cookie = m_pendingMeta.empty() ? handle.sendMessage(record.first) : handle.sendTransaction(record);
    } else {
      // The message is already on the server, so the record names it by its time. The flag is set
      // once no pending text is left, which is after commit.
      record.target = m->ts;
      record.flag = m_pendingMeta.empty();
      cookie = handle.sendTransaction(record);
    }
  }
  if (cookie != 0)
    track(cookie);
}

void TransactionAction::rerun() {
  AChat* owner = chat();
  // Cleared first, so that with a closed chat the action is left ready to be started later.
  started = false;
  if (owner && owner->isOpen()) {
    started = true;
    run(*owner->handle());
  }
}

void TransactionAction::onStatus(const ProgressStatus& status) {
  AChat* owner = chat();
  if (!owner || (status.state != ProgressStatus::Done && status.state != ProgressStatus::Failed))
    return;
  RefObj::Ptr self(this);
  if (status.state == ProgressStatus::Done)
    onSent(MessageTS(status.version), false);
  else
    LOG_PNC("UCC::UI::TransactionAction fail, error %u: %s", status.code, status.text.c_str());
  AMessage* m = message();
  // A match means nothing changed during the send. Clearing m_sentMeta tells a later commit that
  // no send is in progress; if the transaction is still open the action then waits for that
  // commit. A mismatch means commit or an edit came in between, and the new content is sent.
  if (m_sentMeta == m->metaText && m_sentPendingMeta == m_pendingMeta) {
    m_sentMeta.clear();
    if (!m_pendingMeta.empty())
      return;
    LOG_DBG("UCC::UI message transaction %p commited", static_cast<void*>(this));
    done();
    return;
  }
  LOG_DBG("UCC::UI transaction message incomplete, restart action ...");
  rerun();
}

// The history may hold either form of the message, so its meta is compared with both texts last
// sent. The message text has to match as well.
bool TransactionAction::approveByHistory(const MessageInfo& info) {
  AMessage* m = message();
  const auto* p = info.message.as<ChatMessage>();
  AChat* owner = chat();
  if (!owner || !m->isPending() || !p || m->text != p->text)
    return false;
  const std::string& meta = p->texts[ChatMessage::Text16];
  if (m_sentMeta != meta && m_sentPendingMeta != meta)
    return false;
  LOG_DBG("UCC::UI transaction message %u.%u approved by history", info.ts.high(), info.ts.low());
  m->serverTs = info.ts;
  owner->messages().approveMessage(m, info.ts);
  return true;
}

void TransactionAction::onUploadProgress(uint64_t done, uint64_t total) {
  AChat* owner = chat();
  if (!m_uploadNotices || !owner)
    return;
  // Capped so that the final notice, which depends on done being equal to total, still goes out.
  if (done > total) {
    LOG_PNC("UCC::UI done %llu of %llu bytes", static_cast<unsigned long long>(done),
            static_cast<unsigned long long>(total));
    done = total;
  }
  const uint32_t now = monotonicSeconds();
  // Limits the notices to one in more than two seconds: after one at second 10, second 12 is
  // skipped and second 13 passes. The last one is sent regardless of time.
  if (now - m_lastProgress > 2 || done == total) {
    owner->sendNotification(Notice::uploadPending(m_uploadUUID, total, done));
    m_lastProgress = now;
  }
}

// Closes the transaction with its final meta, once only; a second call is ignored. The pending
// text is cleared before the rerun below, since run would otherwise still treat the transaction as
// open.
void TransactionAction::commit(const std::string& finalMeta, bool success) {
  AChat* owner = chat();
  if (!owner)
    return;
  if (m_committed) {
    LOG_DBG("Transaction already commited!");
    return;
  }
  RefObj::Ptr self(this);
  m_committed = true;
  AMessage* m = message();
  m->setMeta(finalMeta);
  m_pendingMeta.clear();
  owner->onMessageChanged(m, true);
  if (owner->flags & AChat::kVisible)
    owner->messages().updateMRS(MessageTS());
  if (m_uploadNotices) {
    owner->sendNotification(Notice::uploadFinished(m_uploadUUID, success));
    // In this mode no message was sent while the upload ran, so a failed one ends here with just
    // the notice. Without notices a failure goes on below, and the final meta with the failed
    // files is sent.
    if (!success) {
      LOG_FLT("UCC:: close failed transaction for chat %c:%llX:%llX@%llu", owner->id().letter(),
              static_cast<unsigned long long>(owner->id().high), static_cast<unsigned long long>(owner->id().low),
              static_cast<unsigned long long>(owner->id().owner));
      done();
      return;
    }
  }
  // If a send is in progress, its onStatus sees the changed meta and reruns; starting another here
  // would send the message twice.
  if (m_sentMeta.empty())
    rerun();
}

}  // namespace UCC::UI
