// The chats lists of the object model as the client root, the personas
// and the users drive them: a persona's chats list and the conference
// chats list. Here they hold no chats yet; each operation is a hook a
// subclass may fill.
//
// Threads: the chat client's loop. Reference counted.
#pragma once

#include <cstdint>

#include "common/RefObj.h"
#include "ucc/UserChatID.h"

namespace UCC::UI {

class AChat;
class APersona;
class NetClient;

class BaseChatsList : public RefObj {
 public:
  // recentType: 0 every kind; 4 the conference list.
  BaseChatsList(NetClient* client, uint32_t recentType);

  // Loads the recent chats once the owner persona is ready.
  virtual void requestRecent() {}
  // The connection was lost: every chat hears that its channel is gone.
  virtual void onDisconnected() {}
  virtual AChat* findChat(const UserChatID& chat) { (void)chat; return nullptr; }
  // The chat, made when unknown.
  virtual AChat* getChat(const UserChatID& chat, bool onDemand) { (void)chat; (void)onDemand; return nullptr; }
  virtual uint32_t size() const { return 0; }

  APersona* owner() const { return m_owner; }
  void setOwner(APersona* owner) { m_owner = owner; }
  NetClient* client() const;
  uint32_t recentType() const { return m_recentType; }

 protected:
  ~BaseChatsList() override = default;

 private:
  RefObj::Ptr m_client;
  APersona* m_owner = nullptr;  // not counted; none for the conference list
  const uint32_t m_recentType;
};

// A persona's chats.
class AChatsList : public BaseChatsList {
 public:
  explicit AChatsList(NetClient* client) : BaseChatsList(client, 0) {}
  // The own ViP changed: private chats with phone-number peers update
  // their number-change message.
  virtual void refreshPhoneNumberChats() {}
  // The favourite mark of the private chat with the user (made when
  // needed), with notification.
  virtual void setPrivateChatFavorite(uint64_t peer, bool on) { (void)peer; (void)on; }
};

// The conference chats.
class AConfChatsList : public BaseChatsList {
 public:
  explicit AConfChatsList(NetClient* client) : BaseChatsList(client, 4) {}
};

}  // namespace UCC::UI
