// The resolver tasks that carry one chat's events from the protocol to the
// chat object: each waits until its chat's information (and, with members
// resolution on, the users it names) is resolved, applies the change to
// the resolver's masters on the network worker, then finds the chat on the
// chat client's loop and hands it the event.
//
// Threads: construction, requestObjects, isReady and exec on the network
// worker; ui_exec and ui_exec4Chat on the chat client's loop. Reference
// counted; the resolver's queue, then the posted UI step, hold a reference.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucc/Client.h"
#include "ucc/UserChatID.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/MessageInfo.h"
#include "ucc/ui/ResolvTask.h"

namespace UCC {
class ChatMessage;
class ChatNotification;
class ConfInvite;
class MessageUserData;
}  // namespace UCC

namespace UCC::UI {

class AChatInfo;
class AClient;

class AChatTask : public ResolvTask {
 public:
  void requestObjects(Resolver& r) override;
  bool isReady(Resolver& r) override;
  void ui_exec(NetClient& client, uint64_t personaId) override;
  std::string describe() const override;
  // The UI step with the chat found.
  virtual void ui_exec4Chat(NetClient& client, AChat& chat);

  const char* name() const { return m_name; }
  const UserChatID& chatId() const { return m_chatId; }
  // Null until requestObjects.
  AChatInfo* chatInfo() const { return m_chatInfo.as<AChatInfo>(); }

 protected:
  AChatTask(const char* name, const UserChatID& chatId) : m_name(name), m_chatId(chatId) {}

 private:
  const char* m_name;
  UserChatID m_chatId;
  RefObj::Ptr m_chatInfo;
};

class ChatActivateTask : public AChatTask {
 public:
  ChatActivateTask(const UserChatID& chat, uint32_t active) : AChatTask("ChatActivate", chat), m_active(active) {}
  void ui_exec4Chat(NetClient& client, AChat& chat) override;

 private:
  uint32_t m_active;
};

// Clears a chat's on-demand mark on the network side only.
class TouchChatTask : public AChatTask {
 public:
  explicit TouchChatTask(const UserChatID& chat) : AChatTask("TouchChat", chat) {}
  void exec(NetClient& client, Resolver& r) override;
  void ui_exec(NetClient&, uint64_t) override {}
};

class NotificationTask : public AChatTask {
 public:
  explicit NotificationTask(ChatNotification* notification);
  void ui_exec4Chat(NetClient& client, AChat& chat) override;

 private:
  RefObj::Ptr m_notification;
};

class ConfInviteTask : public AChatTask {
 public:
  explicit ConfInviteTask(ConfInvite* invite);
  void ui_exec4Chat(NetClient& client, AChat& chat) override;

 private:
  RefObj::Ptr m_invite;
};

class MDSTask : public AChatTask {
 public:
  explicit MDSTask(const MDSInfo& info);
  void ui_exec4Chat(NetClient& client, AChat& chat) override;

 private:
  DeliveryStatus m_status;
};

class RoomUpdateTask : public AChatTask {
 public:
  explicit RoomUpdateTask(const RoomInfo& info);
  void requestObjects(Resolver& r) override;
  void ui_exec4Chat(NetClient&, AChat&) override {}

 private:
  std::string m_title;
  std::string m_appMeta;
  uint64_t m_version;
};

// A member joined or left a group chat, live or from history: the history
// entry it gives, and with members resolution on, the user it waits for.
class RoomEventTask : public AChatTask {
 public:
  bool isReady(Resolver& r) override;
  void ui_exec4Chat(NetClient& client, AChat& chat) override;

 protected:
  // live: the record came with a history request of kind 3 (a sync), so
  // it changes the membership although it comes from history. skipLine:
  // the log line for an on-demand chat, which gets no entry.
  RoomEventTask(const char* name, const RoomEvent& event, bool live, uint32_t kind, const char* skipLine);
  // The base's objects, the touch of the chat with the entry's stamp and,
  // with members resolution on, the user's information.
  void requestRoomObjects(Resolver& r);
  // The membership changes only for a live event or one of a sync.
  bool changesMembers() const { return !m_history || m_live; }

  MessageInfo m_entry;

 private:
  bool m_history;
  bool m_live;
  const char* m_skipLine;
  RefObj::Ptr m_user;
};

class JoinTask : public RoomEventTask {
 public:
  JoinTask(const RoomEvent& event, bool live);
  void requestObjects(Resolver& r) override;
};

class LeaveTask : public RoomEventTask {
 public:
  LeaveTask(const RoomEvent& event, bool live);
  void requestObjects(Resolver& r) override;
};

class GuestJoinTask : public AChatTask {
 public:
  explicit GuestJoinTask(const GuestEvent& event);
  void requestObjects(Resolver& r) override;
  void ui_exec4Chat(NetClient&, AChat&) override {}

 private:
  GuestInfo m_guest;
};

class GuestLeaveTask : public AChatTask {
 public:
  explicit GuestLeaveTask(const GuestEvent& event);
  void requestObjects(Resolver& r) override;
  void ui_exec4Chat(NetClient&, AChat&) override {}

 private:
  uint64_t m_guestId;
};

class MUDTask : public AChatTask {
 public:
  explicit MUDTask(MessageUserData* data);
  void ui_exec4Chat(NetClient& client, AChat& chat) override;

 private:
  RefObj::Ptr m_data;
};

class MessageTask : public AChatTask {
 public:
  explicit MessageTask(ChatMessage* message);
  void requestObjects(Resolver& r) override;
  void exec(NetClient& client, Resolver& r) override;
  void ui_exec4Chat(NetClient& client, AChat& chat) override;

  bool numberChanged() const { return m_numberChanged; }

 private:
  ChatMessage& message() const;

  RefObj::Ptr m_message;
  bool m_numberChanged = false;
};

}  // namespace UCC::UI
