// The chats lists of the object model: a persona's chats and the
// conference chats. A list holds its chats by id and, for chats this
// client starts, by UUID until the server gives them an id; the placed
// chats are kept in order of last activity, newest first. Chats marked on
// demand stay out of the order until they are placed.
//
// Threads: the chat client's loop. Reference counted.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "common/RefObj.h"
#include "ucc/UserChatID.h"

namespace UCC::UI {

class AChat;
class AChatInfo;
class APersona;
class NetClient;

class BaseChatsList : public RefObj {
 public:
  // recentType: 0 every kind; 4 the conference list.
  BaseChatsList(NetClient* client, uint32_t recentType);

  // Loads the recent chats once the owner persona is ready.
  virtual void requestRecent() {}
  // The connection was lost: every chat hears it.
  virtual void onDisconnected();
  virtual AChat* findChat(const UserChatID& chat);
  // The chat, made (with an empty information) when unknown.
  virtual AChat* getChat(const UserChatID& chat, bool onDemand);
  virtual uint32_t size() const { return static_cast<uint32_t>(m_byId.size()); }

  // The chat factory; the application returns its own chat class.
  virtual AChat* createChat(AChatInfo* info);
  // Applies a chat information copy: the chat by id, or a chat not yet
  // started by its UUID, or a new one. True when the list holds the chat.
  bool applyChatInfo(AChatInfo* info);
  // Inserts the chat in order; on-demand chats stay out.
  virtual void placeChat(AChat* chat);
  // Restores the chat's place after its activity or favourite mark changed.
  virtual void repositionChat(AChat* chat);
  void reorderChat(AChat* chat) { repositionChat(chat); }
  // Touches the chat's information; when the activity advanced the chat
  // loses its activation and removed marks and moves.
  bool touchChat(AChat* chat, uint64_t la);
  // Removes a chat marked removed; false (logged) otherwise.
  bool dropChat(AChat* chat);
  // A chat made by this client got its id.
  void refileChat(AChat* chat, const UserChatID& old);
  // The newest last activity among the first chats.
  uint64_t newestActivity() const;
  // A new chat of the kind with the members and title; it starts with the
  // null id and its UUID.
  AChat* startChat(const std::set<uint64_t>& members, const std::string& title, AChat* origin, uint32_t kind);

  AChat* first() const { return m_first; }
  APersona* owner() const { return m_owner; }
  void setOwner(APersona* owner) { m_owner = owner; }
  NetClient* client() const;
  uint32_t recentType() const { return m_recentType; }

 protected:
  ~BaseChatsList() override;

 private:
  void unlink(AChat* chat);
  bool placed(AChat* chat) const;

  RefObj::Ptr m_client;
  APersona* m_owner = nullptr;  // not counted; none for the conference list
  const uint32_t m_recentType;
  std::map<UserChatID, RefObj::Ptr> m_byId;      // AChat
  std::map<std::string, RefObj::Ptr> m_byUUID;  // AChat, not yet started
  AChat* m_first = nullptr;                      // the placed chats
};

// A persona's chats.
class AChatsList : public BaseChatsList {
 public:
  explicit AChatsList(NetClient* client) : BaseChatsList(client, 0) {}
  // The network client's option that gives a list its assistant chat: the
  // private chat without a peer, kept out of the order.
  static constexpr uint32_t kAssistantOption = 0x2;

  // The own number changed: private chats with phone-number peers, in list
  // order, update their number-change message.
  virtual void onMyNumberChanged();
  // The client root's name for it.
  virtual void refreshPhoneNumberChats() { onMyNumberChanged(); }
  // The favourite mark of the private chat with the user (made when
  // needed), with notification.
  virtual void setPrivateChatFavorite(uint64_t peer, bool on);
  void placeChat(AChat* chat) override;
  void repositionChat(AChat* chat) override;
  AChat* assistantChat() const;
  // The private chat with the phone-number user of the number's digits.
  AChat* findOrCreatePrivateChatByNumber(const std::string& number);
  // The private chat with the user, made when missing; a new one sorts
  // ahead of every other chat.
  AChat* findOrCreatePrivateChat(uint64_t peer);
  AChat* startGroupChat(const std::set<uint64_t>& members, const std::string& title, AChat* origin) {
    return startChat(members, title, origin, 2);
  }

 private:
  bool isAssistant(AChat* chat) const;
  RefObj::Ptr m_assistant;  // AChat
};

// The conference chats.
class AConfChatsList : public BaseChatsList {
 public:
  explicit AConfChatsList(NetClient* client) : BaseChatsList(client, 4) {}
};

}  // namespace UCC::UI
