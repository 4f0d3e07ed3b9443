// A chat of the UI side, as far as the protocol's chat tasks reach it: its
// copy of the chat information, its message manager, its current call and
// the handlers of the events that the tasks bring. The chat objects proper
// build on this; each handler's base does nothing.
//
// Threads: the chat client's loop only. Reference counted.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucc/MessageTS.h"
#include "ucc/UserChatID.h"
#include "ucc/ui/MessageInfo.h"

namespace UCC {
class ChatNotification;
class ConfInvite;
}  // namespace UCC

namespace UCC::UI {

class AChat;
class AChatInfo;
class AMessage;

// A delivery mark of a message, as the delivery-status task hands it over.
struct DeliveryStatus {
  UserChatID chat;
  MessageTS message;
  MessageTS status;
  std::string text69;
  std::string text70;
};

// The chat's history as the tasks feed it.
class ChatMessagesManager {
 public:
  virtual ~ChatMessagesManager() = default;
  // Inserts or updates the entry in the chat's history.
  virtual void addMessage(const MessageInfo& info, bool history, bool live) {
    (void)info; (void)history; (void)live;
  }
  // The message of that time stamp, or null.
  virtual AMessage* findMessage(const MessageTS& ts) {
    (void)ts;
    return nullptr;
  }
  // Moves the read mark forward; 0 means the newest confirmed message.
  virtual void updateMRS(const MessageTS& ts) { (void)ts; }
};

// A call of a chat, as far as message user data reaches it.
class ACallInfo : public RefObj {
 public:
  // The time stamp of the call's message.
  MessageTS messageTs;
  // The user data of the call's message arrived.
  virtual void setMUD(AChat& chat, const std::string& text) { (void)chat; (void)text; }

 protected:
  ~ACallInfo() override = default;
};

class AChat : public RefObj {
 public:
  static constexpr uint32_t kVisible = 0x4;

  // Holds a counted reference to the information copy.
  explicit AChat(AChatInfo* info);

  const UserChatID& id() const;
  AChatInfo& info() const;
  virtual ChatMessagesManager& messages() { return m_messages; }
  // The current call, or null.
  virtual ACallInfo* currentCall() const { return nullptr; }

  virtual void setActive(uint32_t active) { (void)active; }
  virtual void onNotification(ChatNotification* notification) { (void)notification; }
  virtual void onConfInvite(ConfInvite* invite) { (void)invite; }
  virtual void onMessageDeliveryStatus(const DeliveryStatus& status) { (void)status; }
  virtual void removeGuest(uint64_t guestId) { (void)guestId; }
  // The server closed the chat.
  virtual void onCloseReceived();
  // A message of the chat changed (its user data, for instance).
  virtual void onMessageChanged(AMessage* message, bool flag) { (void)message; (void)flag; }

  uint32_t flags = 0;

 protected:
  ~AChat() override;

 private:
  RefObj::Ptr m_info;
  ChatMessagesManager m_messages;
};

}  // namespace UCC::UI
