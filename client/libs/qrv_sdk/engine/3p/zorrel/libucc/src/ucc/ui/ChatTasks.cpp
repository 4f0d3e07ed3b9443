/*
 * Carries chat events from the server to the info objects and on to the UI chat, one task per
 * event. requestObjects gets the chat's info from the resolver and may already write the event
 * into it, isReady holds the task back until that info is resolved, exec does work on the info
 * side, and ui_exec looks up the AChat and hands over to ui_exec4Chat. Joins and leaves share
 * RoomEventTask, which builds one MessageInfo entry for the chat's message list. A task has to go
 * through requestObjects first, since isReady stays false without a chat info.
 */
#include "ucc/ui/ChatTasks.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>

#include "common/JSONTree.h"
#include "common/Logger.h"
#include "ucc/ConfInvite.h"
#include "ucc/Messages.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/CntUserPriorityManager.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/RequestTracker.h"
#include "ucc/ui/Resolver.h"

namespace UCC::UI {

namespace {

using infolog::ull;

// Messages without a sent time get 0.1, 0.2, ... across every chat of the
// process.
std::atomic<uint32_t> g_localMessageIndex{0};

// A phone participant's user id has 0x01 in its top byte.
bool isPhoneUser(uint64_t uid) { return (uid >> 56) == 0x01; }

// The chat's last activity in its list moves to the stamp (a join, a leave,
// a message).
void touchInList(NetClient& client, const UserChatID& chat, uint64_t la) {
  if (AClient* ui = client.uiClient())
    ui->touchChat(chat, la);
}

// A message's activity: its last edit, or its stamp when it was never
// edited (the server's copy then carries no edit stamp).
uint64_t activityOf(const ChatMessage& m) { return std::max(m.stamp.value, m.edited.value); }

}  // namespace

// --- AChatTask ---------------------------------------------------------------

void AChatTask::requestObjects(Resolver& r) {
  // A second request keeps the info of the first one, so the task works on the same object through
  // all its stages.
  if (m_chatInfo) {
    LOG_PNC("UCC::UI::AChatTask::requestObjects - chat info already defined");
    return;
  }
  m_chatInfo = RefObj::Ptr(r.getChat(m_chatId, 0, false));
}

// An unresolved info gets one attempt to settle through updateResolved, and the UI is synced only
// on the look that turns it resolved. An info that is resolved and flagged kInSync is invalidated
// instead.
bool AChatTask::isReady(Resolver& r) {
  AChatInfo* info = chatInfo();
  if (!info)
    return false;
  if (!info->resolved()) {
    info->updateResolved(r);
    if (info->resolved())
      info->syncUI(r);
  } else if (info->flags & AObjectInfo::kInSync) {
    LOG_EVT("UCC::UI::%s invalidate insync chat %c:%llX:%llX@%llu", m_name, INFO_CHAT_ARGS(m_chatId));
    // The chat is fetched again whole: once that is done it is in sync, so
    // the next look does not invalidate it once more.
    info->flags &= ~AObjectInfo::kInSync;
    r.invalidateChat(*info);
  }
  // Asked again, not taken from the first test, because the branches above work on just this
  // state.
  return info->resolved();
}

// The chat is looked up by id at the moment of running, not remembered from an earlier stage, so a
// chat that has no UI object by then costs a log line and the event is dropped.
void AChatTask::ui_exec(NetClient& client, uint64_t) {
  AClient* ui = client.uiClient();
  AChat* chat = ui ? ui->findChat(m_chatId) : nullptr;
  if (!chat) {
    LOG_PNC("UCC::UI::AChatTask chat %c:%llX:%llX@%llu not found", INFO_CHAT_ARGS(m_chatId));
    return;
  }
  ui_exec4Chat(client, *chat);
}

// Reached only by a task that does not override it: it logs and changes nothing.
void AChatTask::ui_exec4Chat(NetClient&, AChat&) { LOG_PNC("UCC::UI::AChatTask::ui_exec4Chat() - not implemented"); }

std::string AChatTask::describe() const {
  char text[160];
  // snprintf cuts the text at 159 characters and a closing zero, so a long name shortens the
  // description but cannot overrun the buffer.
  std::snprintf(text, sizeof text, "%s for chat %c:%llX:%llX@%llu", m_name, INFO_CHAT_ARGS(m_chatId));
  return text;
}

// --- Small chat tasks ----------------------------------------------------------

void ChatActivateTask::ui_exec4Chat(NetClient&, AChat& chat) { chat.setActive(m_active); }

void TouchChatTask::exec(NetClient&, Resolver& r) {
  AChatInfo* info = chatInfo();
  if (info && info->clearOnDemand())
    info->syncUI(r);
}

// The base takes the chat id out of the notification, so the pointer must not be null. The same
// holds for the other tasks built from a pointer.
NotificationTask::NotificationTask(ChatNotification* notification)
    : AChatTask("Notification", notification->chat), m_notification(notification) {}

void NotificationTask::ui_exec4Chat(NetClient&, AChat& chat) {
  chat.onNotification(m_notification.as<ChatNotification>());
}

ConfInviteTask::ConfInviteTask(ConfInvite* invite) : AChatTask("ConfInvite", invite->chat), m_invite(invite) {}

void ConfInviteTask::ui_exec4Chat(NetClient&, AChat& chat) { chat.onConfInvite(m_invite.as<ConfInvite>()); }

MDSTask::MDSTask(const MDSInfo& info)
    : AChatTask("MDS", info.chat), m_status{info.chat, info.first, info.second, info.text69, info.text70} {}

void MDSTask::ui_exec4Chat(NetClient&, AChat& chat) { chat.onMessageDeliveryStatus(m_status); }

RoomUpdateTask::RoomUpdateTask(const RoomInfo& info)
    : AChatTask("RoomUpdate", info.chat), m_title(info.subject), m_appMeta(info.secondText),
      m_version(info.version.value) {}

// The title is written at the request stage, without waiting for isReady. The UI is synced only
// when setTitle returns true.
void RoomUpdateTask::requestObjects(Resolver& r) {
  AChatTask::requestObjects(r);
  AChatInfo* info = chatInfo();
  if (!info)
    return;
  info->touch(m_version, false, nullptr);
  if (info->setTitle(m_title, m_appMeta, m_version))
    info->syncUI(r);
}

// --- Joins and leaves --------------------------------------------------------

RoomEventTask::RoomEventTask(const char* name, const RoomEvent& event, bool live, uint32_t kind, const char* skipLine)
    : AChatTask(name, event.chat), m_history(event.history), m_live(live), m_skipLine(skipLine) {
  // All of the entry but its chat is filled here; ui_exec4Chat adds that from the chat it is
  // given.
  m_entry.kind = kind;
  m_entry.ts = event.version;
  m_entry.user = event.member;
  m_entry.actor = event.actor;
}

// First half of requestObjects for joins and leaves. The member's user info is asked for only with
// kResolveMembers on, the same flag isReady tests, so with it off m_user stays null and nobody
// waits for it.
void RoomEventTask::requestRoomObjects(Resolver& r) {
  AChatTask::requestObjects(r);
  AChatInfo* info = chatInfo();
  if (!info)
    return;
  info->touch(m_entry.ts.value, false, nullptr);
  NetClient* client = r.netClient();
  if (client && (client->flags() & NetClient::kResolveMembers))
    m_user = RefObj::Ptr(r.getUser(m_entry.user));
}

bool RoomEventTask::isReady(Resolver& r) {
  // With members resolution on, the user's information must be resolved too.
  NetClient* client = r.netClient();
  if (client && (client->flags() & NetClient::kResolveMembers)) {
    const auto* user = m_user.as<AUserInfo>();
    if (!user || !user->resolved())
      return false;
  }
  return AChatTask::isReady(r);
}

void RoomEventTask::ui_exec4Chat(NetClient& client, AChat& chat) {
  // An on demand chat gets neither the move in the chat list nor the message entry. Member changes
  // are not affected, as they were made in requestObjects.
  if (chat.info().globalFlags & AChatInfo::kOnDemand) {
    // m_skipLine is itself the format, so each text given to the constructor needs the four
    // conversions that match INFO_CHAT_ARGS. Only the pointer is kept: the text must live as long
    // as the task, as a literal does.
    LOG_DBG(m_skipLine, INFO_CHAT_ARGS(chat.id()));
    return;
  }
  m_entry.chat = chat.id();
  touchInList(client, chat.id(), m_entry.ts.value);
  chat.messages().addMessage(m_entry, m_history, m_live);
}

JoinTask::JoinTask(const RoomEvent& event, bool live)
    : RoomEventTask("Join", event, live, MessageInfo::kJoin,
                    "UCC::UI don't generate JOIN message for on demand chat %c:%llX:%llX@%llu") {
  // The lowest bit of the number decides: 3 & 1 is 1 and gives a system entry, 2 & 1 is 0 and
  // gives a plain one.
  m_entry.flags = (event.number & 1) ? MessageInfo::kSystem : 0;
  m_entry.replaced = event.replaced;
}

// Brings the member list up to date. With replaced 7 and user 9, member 7 is taken out first and
// the result goes to addMember for 9, so the two calls cannot change places. A replaced id of 0
// means that nobody is taken out.
void JoinTask::requestObjects(Resolver& r) {
  requestRoomObjects(r);
  AChatInfo* info = chatInfo();
  if (!info || !changesMembers())
    return;
  bool removed = false;
  if (m_entry.replaced != 0)
    removed = info->delMember(m_entry.replaced, m_entry.ts.value);
  const bool added = info->addMember(m_entry.user, m_entry.ts.value, removed);
  // Neither call changed the list, so there is nothing to show or fetch.
  if (!added && !removed)
    return;
  NetClient* client = r.netClient();
  // When the user's own account joins, the whole chat is invalidated; for another member a sync of
  // the list just changed is enough.
  if (client && m_entry.user == client->myUID())
    r.invalidateChat(*info);
  else
    info->syncUI(r);
}

LeaveTask::LeaveTask(const RoomEvent& event, bool live)
    : RoomEventTask("Leave", event, live, MessageInfo::kLeave,
                    "UCC::UI don't generate LEAVE message for on demand chat %c:%llX:%llX@%llu") {}

void LeaveTask::requestObjects(Resolver& r) {
  requestRoomObjects(r);
  AChatInfo* info = chatInfo();
  // The order of the tests matters: delMember changes the list, so it may run only after
  // changesMembers() has allowed it.
  if (info && changesMembers() && info->delMember(m_entry.user, m_entry.ts.value))
    info->syncUI(r);
}

// --- Guests -------------------------------------------------------------------

GuestJoinTask::GuestJoinTask(const GuestEvent& event) : AChatTask("GuestJoin", event.chat), m_guest(event.guest) {}

void GuestJoinTask::requestObjects(Resolver& r) {
  AChatTask::requestObjects(r);
  AChatInfo* info = chatInfo();
  if (!info)
    return;
  AGuestInfo* guest = r.getGuest(chatId(), m_guest.guestId);
  // update comes before unlocked(), so the guest's data is handed over even when the chat is not
  // unlocked; only the unlock and the sync of the guest are then left out.
  if (!guest || !guest->update(m_guest) || !info->unlocked())
    return;
  if (guest->unlock())
    guest->syncUI(r);
}

GuestLeaveTask::GuestLeaveTask(const GuestEvent& event)
    : AChatTask("GuestLeave", event.chat), m_guestId(event.guest.guestId) {}

// Takes the guest out of the chat's info at once and out of the UI chat later, through a posted
// call.
void GuestLeaveTask::requestObjects(Resolver& r) {
  AChatTask::requestObjects(r);
  AChatInfo* info = chatInfo();
  if (!info)
    return;
  // takeGuest gives its reference away, so it is adopted without counting one more. The guest then
  // lives until this pointer and the posted copy are gone.
  RefObj::Ptr guest = RefObj::Ptr::adopt(info->takeGuest(m_guestId));
  auto* taken = guest.as<AGuestInfo>();
  if (!taken)
    return;
  // A guest still waiting for resolution leaves the resolver's list too.
  if (taken->resolver)
    taken->resolver->forgetGuest(taken);
  // The UI was not told of this guest, so it has nothing to remove.
  if (!taken->uiSynced())
    return;
  NetClient* client = r.netClient();
  if (!client)
    return;
  RefObj::Ptr net(client);
  const UserChatID chat = taken->chatId;
  const uint64_t guestId = taken->guestId;
  // Runs after this method has returned, so it captures counted references and copies, not the
  // task. The UI client and the chat are looked up inside, as either may be gone by then.
  client->post(0, [net, guest, chat, guestId] {
    AClient* ui = net.as<NetClient>()->uiClient();
    if (!ui)
      return;
    if (AChat* found = ui->findChat(chat))
      found->removeGuest(guestId);
    else
      LOG_PNC("Chat %c:%llX:%llX@%llu not found", INFO_CHAT_ARGS(chat));
  });
}

// --- Message user data ---------------------------------------------------------

MUDTask::MUDTask(MessageUserData* data) : AChatTask("MUD", data->chat), m_data(data) {}

// The stamp can belong to a message in the list, to the current call, or to both, so both places
// are tried and a missing message does not end the method.
void MUDTask::ui_exec4Chat(NetClient&, AChat& chat) {
  const auto* data = m_data.as<MessageUserData>();
  if (AMessage* message = chat.messages().findMessage(data->stamp)) {
    if (message->userData != data->data) {
      message->userData = data->data;
      // The system flag is brought up to date before onMessageChanged, so the chat is told about a
      // message that is already consistent.
      message->updateSystemFlag();
      chat.onMessageChanged(message, true);
      if (chat.flags & AChat::kVisible)
        chat.messages().updateMRS(MessageTS());
    }
  }
  ACallInfo* call = chat.currentCall();
  if (call && call->messageTs == data->stamp)
    call->setMUD(chat, data->data);
  else
    LOG_DBG("UCC::UI::MUDTask call not found for message %llu", ull(data->stamp.value));
}

// --- Messages --------------------------------------------------------------------

MessageTask::MessageTask(ChatMessage* message) : AChatTask("Message", message->chat), m_message(message) {}

ChatMessage& MessageTask::message() const { return *m_message.as<ChatMessage>(); }

// Looks for a number change in the app meta. Only a chat that is not a group, has a phone
// participant and carries a meta gets as far as parsing; for instance an id of 0x0100000000000005
// shifted right by 56 is 0x01, a phone user.
void MessageTask::requestObjects(Resolver& r) {
  AChatTask::requestObjects(r);
  const UserChatID& id = chatId();
  const ChatMessage& m = message();
  const std::string& appMeta = m.texts[ChatMessage::Text64];
  if (id.isGroup() || !(isPhoneUser(id.high) || isPhoneUser(id.low)) || appMeta.empty())
    return;
  try {
    JSON::Object meta;
    meta.parse(appMeta);
    if (meta.getString("type") != "user-number-changed")
      return;
    // Set before the test for loaded messages: one from the history still appears as a system
    // entry, but must not replace the last used number with an older one.
    m_numberChanged = true;
    if (m.loaded)
      return;
    const JSON::Object& changed = meta.getObject("new");
    const std::string digits = changed.getString("number");
    uint64_t number = 0;
    // Builds the number digit by digit: "491" gives 4, then 49, then 491. An empty text leaves 0.
    for (char c : digits)
      number = number * 10 + static_cast<uint64_t>(c - '0');
    const bool ott = changed.getString("type") == "ott";
    AChatInfo* info = chatInfo();
    if (!info)
      return;
    LOG_INF("UCC::UI::AChat[%p] %c:%llX:%llX@%llu change last used number to %llu %s from %llu by live message",
            static_cast<void*>(info), INFO_CHAT_ARGS(id), ull(number), ott ? "ott" : "vip", ull(info->lastUsedNumber));
    if (info->setLastUsedNumber(number, ott))
      info->syncUI(r);
  } catch (const std::exception& e) {
    // The failure ends here, so the message itself still goes on to the chat. If m_numberChanged
    // was set before the exception, it stays set.
    LOG_PNC("UCC::UI fail parse app meta [%s]: %s", appMeta.c_str(), e.what());
  }
}

void MessageTask::exec(NetClient& client, Resolver& r) {
  const UserChatID& id = chatId();
  const ChatMessage& m = message();
  // Only messages from the other side of a one-to-one chat raise a priority; the user's own do
  // not.
  if (!id.isGroup() && m.sender != id.owner) {
    // The peer is whichever half of the id is not the owner: with owner 7, high 7 and low 9 it is
    // 9.
    const uint64_t peer = id.high == id.owner ? id.low : id.high;
    if (CntUserPriorityManager* priorities = client.userPriorities())
      priorities->addMessage(peer, m.stamp.high());
  }
  // A message stamped 100 and edited at 130 counts as activity at 130; without an edit it counts
  // at 100.
  if (AChatInfo* info = chatInfo())
    info->touch(activityOf(m), false, nullptr);
  AChatTask::exec(client, r);
}

void MessageTask::ui_exec4Chat(NetClient& client, AChat& chat) {
  ChatMessage& m = message();
  if (!m.stamp.isNone()) {
    touchInList(client, chat.id(), activityOf(m));
  } else {
    LOG_PNC("UCC::UI receive message with zero sent time, use local index");
    const uint32_t index = ++g_localMessageIndex;
    // Written into the message itself, before the entry copies the stamp below, so both carry the
    // same one. The chat is not moved in its list, since a local index is no time.
    m.stamp = MessageTS(index);
    m.edited = MessageTS(index);
  }
  MessageInfo entry;
  entry.chat = chat.id();
  entry.kind = MessageInfo::kMessage;
  entry.flags = m_numberChanged ? MessageInfo::kSystem : 0;
  entry.ts = m.stamp;
  entry.message = m_message;
  // A message with a cookie is offered to the request trackers first. When dispatchMessage returns
  // true it is not added to the list here.
  if (m.cookie != 0 && client.requestTrackers().dispatchMessage(m.cookie, entry))
    return;
  chat.messages().addMessage(entry, m.loaded, m.sync);
}

}  // namespace UCC::UI
