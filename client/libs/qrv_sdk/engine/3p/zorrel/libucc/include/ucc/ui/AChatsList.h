// The chats lists of the object model: a persona's chats and the
// conference chats. A list holds its chats by id and, for chats this
// client starts, by UUID until the server gives them an id; the placed
// chats are kept in order of last activity, newest first. Chats marked on
// demand stay out of the order until they are placed.
//
// Threads: the chat client's loop. Reference counted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "common/RefObj.h"
#include "ucc/MessageTS.h"
#include "ucc/UserChatID.h"

namespace UCC {
struct ProgressStatus;
}

namespace UCC::UI {

class AChat;
class AChatInfo;
class APersona;
class NetClient;

class BaseChatsList : public RefObj {
 public:
  // b must come before a.
  using Order = std::function<bool(const AChat* a, const AChat* b)>;

  // recentType: 0 every kind; 4 the conference list.
  BaseChatsList(NetClient* client, uint32_t recentType);

  // --- Slots -------------------------------------------------------------
  // Inserts the chat in order with notification; on-demand chats stay out.
  virtual void placeChat(AChat* chat);
  virtual AChatInfo* createChatInfo(uint64_t high, uint64_t low, uint32_t kind);
  // The chat factory; the application returns its own chat class.
  virtual AChat* createChat(AChatInfo* info);
  virtual void onChatPlaced(AChat* chat, int32_t previous) { (void)chat; (void)previous; }
  virtual void onListChanged() {}
  virtual void onLoadRecent(uint32_t count);
  virtual void onLoadRecentFailed(uint32_t code, const std::string& text);
  // Restores the chat's place after its activity or favourite mark changed.
  virtual void repositionChat(AChat* chat);

  // The connection was lost: every chat hears it.
  virtual void onDisconnected();
  virtual AChat* findChat(const UserChatID& chat);
  // The chat, made when unknown (the null id gives the owner's own chat).
  virtual AChat* getChat(const UserChatID& chat, bool onDemand);
  virtual uint32_t size() const { return static_cast<uint32_t>(m_byId.size()); }

  // Applies a chat information copy: the chat by id, or a chat not yet
  // started by its UUID, or a new one.
  AChat* applyChatInfo(AChatInfo* info);
  // Puts an unlinked chat at its place.
  void insertChat(AChat* chat, bool notify);
  // Restores the order after ordering keys changed.
  void resort(bool notify);
  void reorderChat(AChat* chat) { repositionChat(chat); }
  // Touches the chat's information; when the activity advanced the chat
  // loses its activation and removed marks and moves.
  bool touchChat(AChat* chat, uint64_t la);
  // Removes a chat marked removed; false (logged) otherwise.
  bool dropChat(AChat* chat);
  // A chat made by this client got its id.
  void bindChatId(AChat* chat);
  void refileChat(AChat* chat, const UserChatID& old);
  // The last activity of the first chat, or of the first non-favourite
  // one when that is later.
  uint64_t latestActivity() const;
  uint64_t newestActivity() const { return latestActivity(); }
  // None restores the default of that function.
  void setComparators(Order after, Order before);
  void setOrdered(bool on) { m_ordered = on; }
  // Moves on whenever a chat is linked into the list or unlinked from it
  // (every change of membership or order).
  uint64_t linkVersion() const { return m_linkVersion; }

  struct NewChat {
    std::set<uint64_t> members;
    std::string title;
    AChat* source = nullptr;
    uint32_t kind = 2;
    uint32_t creation = 0;
    uint32_t globalFlags = 0;
  };
  // A chat made here with the null id and a UUID; the server's answer
  // gives its id.
  AChat* startNewChat(const NewChat& record);
  AChat* startChat(const std::set<uint64_t>& members, const std::string& title, AChat* origin, uint32_t kind);

  // The next page of recent chats.
  void loadRecent(uint32_t count);
  // The owner became ready: the waiting page goes out, every chat resyncs.
  virtual void requestRecent();
  void onChannelLost() { onDisconnected(); }

  AChat* first() const { return m_first; }
  AChat* last() const { return m_last; }
  APersona* owner() const { return m_owner; }
  // The persona a new chat of this list belongs to: the owner, or for the
  // conference list (which has none) the client's own persona, through
  // which a conference chat opens, sends and finds its members.
  APersona* chatPersona() const;
  void setOwner(APersona* owner) { m_owner = owner; }
  NetClient* client() const;
  uint32_t recentType() const { return m_recentType; }
  uint32_t pendingRecent() const { return m_pendingRecent; }
  MessageTS lastRecentTs() const { return m_lastRecentTs; }
  bool completed() const { return m_completed; }
  AChat* findByUUID(const std::string& uuid) const;

 protected:
  ~BaseChatsList() override;

 private:
  void unlink(AChat* chat);
  bool placed(AChat* chat) const;
  void renumber(bool notify);
  void sendRecent();
  void onRecentAnswer(const ProgressStatus& status);

  RefObj::Ptr m_client;
  APersona* m_owner = nullptr;  // not counted; none for the conference list
  const uint32_t m_recentType;
  std::map<UserChatID, RefObj::Ptr> m_byId;      // AChat
  std::map<std::string, RefObj::Ptr> m_byUUID;  // AChat, not yet started
  AChat* m_first = nullptr;                      // the placed chats, each holding a reference
  AChat* m_last = nullptr;
  uint32_t m_pendingRecent = 0;
  MessageTS m_lastRecentTs;
  bool m_completed = false;
  bool m_ordered = true;
  uint64_t m_linkVersion = 0;
  Order m_after;
  Order m_before;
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
