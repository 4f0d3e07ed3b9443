// What the network client asks of the chat protocol client. The network
// client reaches the protocol client only through this, so that a test can
// hand it a recording one; the default forwards to UCC::Client.
//
// Threads: every operation may be called from any thread; the protocol
// client does its work on the network worker and calls its listener there.
#pragma once

#include <cstdint>
#include <string>

#include "ucc/Client.h"
#include "ucc/MessageTS.h"
#include "ucc/UserChatID.h"

namespace UCC::UI {

class ProtocolClient {
 public:
  virtual ~ProtocolClient() = default;

  virtual void connect(const ConnectionInfo& info) = 0;
  virtual void close() = 0;
  virtual void requestUserData(uint32_t kind) = 0;
  virtual uint64_t myUID() const = 0;
  // The number the own contact record holds under key 5.
  virtual uint32_t selfContactNumber() const = 0;
  virtual uint64_t uidForChannel(uint32_t channel) const = 0;
  // A history request that drops the chat, from start 0.
  virtual uint32_t requestDropChat(const UserChatID& chat) = 0;
  // Opens the chat on the channel; returns the request's cookie.
  virtual uint32_t loadChat(uint32_t channel, const UserChatID& chat, uint64_t peerType) {
    (void)channel; (void)chat; (void)peerType;
    return 0;
  }
  // Creates a room on the server; returns the request's cookie.
  virtual uint32_t startRoom(uint32_t channel, const StartRoomInfo& room) {
    (void)channel; (void)room;
    return 0;
  }
  // A page of a chat's history (kind 1): count messages from the stamp,
  // newer ones when newer is above 0. Returns the request's cookie.
  virtual uint32_t requestHistory(uint32_t channel, const UserChatID& chat, MessageTS from, uint32_t count,
                                  int32_t newer) {
    (void)channel; (void)chat; (void)from; (void)count; (void)newer;
    return 0;
  }
  // One chat's messages newer than the stamp (history kind 3 for that
  // chat); the messages come as message events, no answer is tracked.
  virtual uint32_t requestChatSync(uint32_t channel, MessageTS from, const UserChatID& chat) {
    (void)channel; (void)from; (void)chat;
    return 0;
  }
  // The own read mark of a chat, sent without opening it.
  virtual void sendMRS(uint32_t channel, const UserChatID& chat, MessageTS readUpTo) {
    (void)channel; (void)chat; (void)readUpTo;
  }
  // A page of recent chats of the kind from the stamp; returns the cookie.
  virtual uint32_t requestRecentChats(uint32_t channel, MessageTS from, uint32_t count, uint32_t kind) {
    (void)channel; (void)from; (void)count; (void)kind;
    return 0;
  }
  // Forgets the protocol chat (the server closed it).
  virtual void dropChat(const UserChatID& chat) { (void)chat; }
  // The client that sends the object model's own requests; none here.
  virtual ClientImpl* clientImpl() const { return nullptr; }
  // A new handle of the chat the protocol client holds, owned by the
  // caller; null when it holds none.
  virtual BaseChat* getChat(const UserChatID& chat) const { (void)chat; return nullptr; }
  // Saves a user-data set; answers the cookie its progress report carries.
  virtual uint32_t saveUserData(uint32_t type, uint64_t version, const uint8_t* payload, uint32_t length) = 0;
  // The server time of the current login (0 before one).
  virtual uint64_t loginTime() const = 0;
  // A persona's SYNC: history kind 3 on its channel from the time, for
  // every chat; answers the cookie.
  virtual uint32_t requestSync(uint32_t channel, MessageTS from) = 0;
  // The server's flush time (history kind 4); answers the cookie.
  virtual uint32_t requestFlushTime() = 0;
  virtual void setStatus(uint32_t kind, const std::string& text) = 0;
  virtual void setSessionAttr(const std::string& text) = 0;
  virtual void lookupPhoneNumber(const std::string& number) = 0;
  // A user's profile subscription on the persona's channel, and its end.
  virtual void requestObjectInfo(uint64_t uid, uint64_t value, uint64_t persona) = 0;
  virtual void releaseObjectInfo(uint64_t uid, uint64_t persona) = 0;
  // A message search page (history kind 6): the chat (null for all
  // chats), the text, the extension, the scope text, where the page starts
  // and how many; answers the cookie.
  virtual uint32_t searchMessages(const UserChatID& chat, const std::string& text, const std::string& extension,
                                  const std::string& scope, MessageTS from, uint32_t count) {
    (void)chat; (void)text; (void)extension; (void)scope; (void)from; (void)count;
    return 0;
  }
  // A personal invite command (announcing, answering, withdrawing).
  virtual void sendPersonalInvite(const PersonalInviteInfo& invite) { (void)invite; }
};

// The protocol client proper. Owns its UCC::Client (one reference), which
// owns the listener.
class UCCProtocolClient : public ProtocolClient {
 public:
  UCCProtocolClient(ASIO::Processor& worker, Client::Listener* listener, const std::string& tag);
  ~UCCProtocolClient() override;

  void connect(const ConnectionInfo& info) override;
  void close() override;
  void requestUserData(uint32_t kind) override;
  uint64_t myUID() const override;
  uint32_t selfContactNumber() const override;
  uint64_t uidForChannel(uint32_t channel) const override;
  uint32_t requestDropChat(const UserChatID& chat) override;
  uint32_t loadChat(uint32_t channel, const UserChatID& chat, uint64_t peerType) override {
    return m_client->loadChat(channel, chat.high, chat.low, peerType);
  }
  void dropChat(const UserChatID& chat) override { m_client->dropChat(chat); }
  uint32_t startRoom(uint32_t channel, const StartRoomInfo& room) override {
    return m_client->startRoom(channel, room);
  }
  uint32_t requestHistory(uint32_t channel, const UserChatID& chat, MessageTS from, uint32_t count,
                          int32_t newer) override {
    return m_client->requestHistory(channel, chat.high, chat.low, from, count, newer);
  }
  uint32_t requestChatSync(uint32_t channel, MessageTS from, const UserChatID& chat) override {
    return m_client->requestSync(channel, from, chat.high, chat.low);
  }
  void sendMRS(uint32_t channel, const UserChatID& chat, MessageTS readUpTo) override {
    m_client->sendMRS(channel, chat.high, chat.low, readUpTo);
  }
  uint32_t requestRecentChats(uint32_t channel, MessageTS from, uint32_t count, uint32_t kind) override {
    return m_client->requestRecentChats(channel, from, count, kind);
  }
  ClientImpl* clientImpl() const override { return m_client->impl(); }
  BaseChat* getChat(const UserChatID& chat) const override { return m_client->getChat(chat); }
  uint32_t saveUserData(uint32_t type, uint64_t version, const uint8_t* payload, uint32_t length) override {
    return m_client->setUserData(type, version, payload, length);
  }
  uint64_t loginTime() const override { return m_client->loginTime(); }
  uint32_t requestSync(uint32_t channel, MessageTS from) override { return m_client->requestSync(channel, from, 0, 0); }
  uint32_t requestFlushTime() override { return m_client->requestFlushTime(); }
  void setStatus(uint32_t kind, const std::string& text) override { m_client->setStatus(kind, text); }
  void setSessionAttr(const std::string& text) override { m_client->setSessionAttr(text); }
  void lookupPhoneNumber(const std::string& number) override { m_client->lookupPhoneNumber(number); }
  void sendPersonalInvite(const PersonalInviteInfo& invite) override { m_client->sendPersonalInvite(invite); }
  uint32_t searchMessages(const UserChatID& chat, const std::string& text, const std::string& extension,
                          const std::string& scope, MessageTS from, uint32_t count) override {
    return m_client->searchMessages(chat.high, chat.low, text, extension, scope, from, count);
  }
  void requestObjectInfo(uint64_t uid, uint64_t value, uint64_t persona) override {
    m_client->requestObjectInfo(uid, value, persona);
  }
  void releaseObjectInfo(uint64_t uid, uint64_t persona) override {
    m_client->releaseObjectInfo(static_cast<uint32_t>(uid), static_cast<uint32_t>(uid >> 32), persona);
  }

  Client* client() const { return m_client; }

 private:
  Client* m_client;
};

}  // namespace UCC::UI
