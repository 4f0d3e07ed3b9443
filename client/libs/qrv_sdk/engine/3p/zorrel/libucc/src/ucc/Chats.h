// The chats a connection has launched: private chats with their two members
// and group chats (rooms) with their members, version and texts, both with
// their guests; the manager that holds them by chat id, and the handles the
// chat object model holds and sends its chat packets through.
//
// Threads: the network thread creates and updates chats; the object model's
// thread looks them up and reads them. The manager's lock guards its map,
// each chat's lock its members, guests, texts and versions; the manager's
// lock is never taken while a chat's is held, and neither is held while the
// listener is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/ChatSnapshot.h"
#include "ucc/GuestInfo.h"
#include "ucc/Messages.h"
#include "ucc/Records.h"
#include "ucc/UserChatID.h"
#include "ucp/pkt/KVPacket.h"

namespace UCP::PKT {
class BasePacket;
class PChatLaunch;
class RoomLaunch;
}  // namespace UCP::PKT

namespace UCC {

class ClientImpl;
class ConfInvite;
struct GuestEvent;
struct RoomEvent;
struct RoomInfo;

// The argument of a transaction: the first message replaces the one stamped
// target; the second comes with it.
struct MessageTransaction {
  MessageTS target;
  ChatMessage first;
  ChatMessage second;
  bool flag = false;  // sends flag 0x40000
};

class BaseChatImpl : public RefObj {
 public:
  static constexpr uint32_t kDropped = 0xFFFFFFFF;

  BaseChatImpl(const UserChatID& chat, uint32_t channel, uint32_t chatTag, ClientImpl& client);
  ~BaseChatImpl() override;

  virtual bool isGroup() const = 0;

  const UserChatID& chatId() const { return m_chat; }
  uint32_t channel() const { return m_channel; }
  uint32_t chatTag() const { return m_tag.load(); }
  // The manager let go of the chat: its tag becomes -1.
  void detach() { m_tag.store(kDropped); }
  ClientImpl& client() const { return *m_client.as<ClientImpl>(); }

  std::string sessionText() const;
  void setSessionText(const std::string& text);
  uint64_t chatVersion() const;
  std::map<uint64_t, MRSInfo> members() const;
  std::map<uint64_t, GuestInfo> guests() const;
  uint64_t value78() const;
  bool flag79() const;
  ChatSnapshot snapshot() const;

  // Each returns the cookie of the request it posts.
  uint32_t sendMessage(const ChatMessage& message);
  uint32_t sendTransaction(const MessageTransaction& transaction);
  uint32_t sendConfInvite(const ConfInvite& invite);
  uint32_t sendMessageUserData(uint64_t stamp, const std::string& data);

  void addGuest(const GuestEvent& event);
  void removeGuest(const GuestEvent& event);
  // A copy; an empty record (logged) for a guest not held.
  GuestInfo getGuest(uint64_t guestId) const;

 protected:
  // With the lock held, the cursor at a key-30 entry: the stored guests
  // become those of the list. The list's count is the peer's: records are
  // read while entries remain, and the cursor stops right after the last.
  void readGuests(UCP::PKT::KVPacket::Cursor& c);
  // With the lock held: the record's marks replace the member's when its
  // first mark is later, or equal with an earlier second mark.
  static void takeMarks(MRSInfo& held, const MRSInfo& record);
  // With the lock held: the class's own fields of a snapshot.
  virtual void fillSnapshot(ChatSnapshot& out) const { (void)out; }

  mutable std::mutex m_lock;
  uint64_t m_version = 0;
  std::map<uint64_t, MRSInfo> m_members;
  std::map<uint64_t, GuestInfo> m_guests;
  std::string m_sessionText;
  uint64_t m_value78 = 0;
  bool m_flag79 = false;

 private:
  RefObj::Ptr m_client;
  const UserChatID m_chat;
  const uint32_t m_channel;
  std::atomic<uint32_t> m_tag;
};

class PrivateChatImpl : public BaseChatImpl {
 public:
  PrivateChatImpl(const UserChatID& chat, uint32_t channel, uint32_t chatTag, ClientImpl& client);
  bool isGroup() const override { return false; }
  void onLaunch(const UCP::PKT::PChatLaunch& reply);
};

class GroupChatImpl : public BaseChatImpl {
 public:
  using BaseChatImpl::BaseChatImpl;
  bool isGroup() const override { return true; }

  // Each answers whether the packet was applied: only when newer than the
  // room's version (a launch also when the room has none).
  bool onRoomLaunch(const UCP::PKT::RoomLaunch& packet);
  bool onRoomJoin(const RoomEvent& event);
  bool onRoomRemove(const RoomEvent& event);
  bool onRoomUpdate(const RoomInfo& info);

  MessageTS roomVersion() const;

 protected:
  void fillSnapshot(ChatSnapshot& out) const override;

 public:
  std::string subject() const;
  std::string text40() const;
  std::string secondText() const;

 private:
  std::string m_text40;
  std::string m_subject;
  std::string m_second;
  MessageTS m_roomVersion;
};

class ChatManagerImpl {
 public:
  explicit ChatManagerImpl(ClientImpl& client) : m_client(client) {}
  ~ChatManagerImpl();
  ChatManagerImpl(const ChatManagerImpl&) = delete;
  ChatManagerImpl& operator=(const ChatManagerImpl&) = delete;

  // Counted references (Ptr of a BaseChatImpl), empty when none.
  RefObj::Ptr find(const UserChatID& chat) const;
  RefObj::Ptr findGroup(const UserChatID& chat) const;
  // The chat held for the id when of the wanted class; a new one when none
  // is held; empty when the id is held by a chat of the other class.
  RefObj::Ptr getOrCreateGroup(const UserChatID& chat, uint32_t channel, uint32_t chatTag);
  RefObj::Ptr getOrCreatePrivate(const UserChatID& chat, uint32_t channel, uint32_t chatTag);
  // Detaches and forgets the chat.
  void remove(const UserChatID& chat);
  // The own user left the room: forgotten, its tag kept.
  void onLeaveFromGroupChat(BaseChatImpl& chat);
  // Every chat detached and forgotten.
  void clear();
  size_t size() const;

 private:
  template <class T>
  RefObj::Ptr getOrCreate(const UserChatID& chat, uint32_t channel, uint32_t chatTag);

  ClientImpl& m_client;
  mutable std::mutex m_lock;
  std::map<UserChatID, RefObj::Ptr> m_chats;
};

// A room event (RoomJoin, RoomKick, RoomLeave), live or answering a history
// request: applied to the held room unless it is a replay (flag 0x8), then
// told to the listener in every case.
void dispatchRoomEvent(ClientImpl& client, UCP::PKT::BasePacket& packet, uint8_t historyMarker);

// What the object model holds of a chat: one counted reference. The sends
// are virtual so that a test can record them.
class BaseChat {
 public:
  explicit BaseChat(BaseChatImpl* chat) : m_chat(chat) {}
  virtual ~BaseChat() = default;
  BaseChat(const BaseChat&) = delete;
  BaseChat& operator=(const BaseChat&) = delete;

  BaseChatImpl& impl() const { return *m_chat.as<BaseChatImpl>(); }
  const UserChatID& chatId() const { return impl().chatId(); }
  uint32_t chatTag() const { return impl().chatTag(); }
  uint32_t channel() const { return impl().channel(); }

  virtual uint32_t sendMessage(const ChatMessage& message) { return impl().sendMessage(message); }
  virtual uint32_t sendTransaction(const MessageTransaction& t) { return impl().sendTransaction(t); }
  virtual uint32_t sendMessageUserData(uint64_t stamp, const std::string& data) {
    return impl().sendMessageUserData(stamp, data);
  }
  virtual uint32_t sendConfInvite(const ConfInvite& invite) { return impl().sendConfInvite(invite); }
  // A withdrawn invitation: flag 0x4, the call id and key 45.
  virtual void withdrawConfInvite(uint64_t callId, const std::string& text45);
  // CnfSubscription with subscribe 1 or 0.
  virtual void subscribeConference(uint64_t conferenceId, bool subscribe);
  // A NotifyMessage; flag sets 0x80000; value goes into the user field (0
  // the whole chat, the own user id the user's other devices only).
  virtual void sendNotification(const std::string& text, bool flag, uint64_t value);
  // A MessageReadStatus up to the stamp.
  virtual void sendMRS(MessageTS readUpTo);
  // A SessionAttr (key 37) on channel 0; the text is also sent with each
  // message as key 31.
  virtual void setSessionAttr(const std::string& text);
  // A ChatConfig: bit 0 muted, bit 1 not muted.
  virtual void sendConfig(bool muted);

 private:
  RefObj::Ptr m_chat;
};

class PrivateChat : public BaseChat {
 public:
  using BaseChat::BaseChat;
};

class GroupChat : public BaseChat {
 public:
  using BaseChat::BaseChat;
  // Each returns the cookie of its request.
  virtual uint32_t join(uint64_t member);
  virtual uint32_t kick(uint64_t member);
  virtual uint32_t leave();
  virtual uint32_t setSubject(const std::string& subject, const std::string* second = nullptr);
};

}  // namespace UCC
