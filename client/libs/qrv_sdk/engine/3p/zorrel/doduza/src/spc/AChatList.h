// The SMS conversations of the softphone's own number, one chat per remote
// number (its digits), in the order they were added. Fed by the service's
// CHAT, CHAT-LIST-END, SMS and CHAT-HISTORY-END commands; every change is
// reported through hooks that do nothing here.
//
// Threads: the UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/RefObj.h"
#include "libws2sip/spp/Misc.h"
#include "spc/AChat.h"

namespace SPC {

class NetClient;

class AChatList {
 public:
  static constexpr uint32_t kRecentRequested = 0x1;
  static constexpr uint32_t kAllLoaded = 0x2;

  explicit AChatList(NetClient* netClient);
  AChatList(const AChatList&) = delete;
  AChatList& operator=(const AChatList&) = delete;
  virtual ~AChatList();

  AChat* findChat(const std::string& number) const;
  AChat* addChat(const std::string& number, uint32_t lastTime);
  void loadRecent(uint32_t limit);
  void startHistorySync();
  void resync();

  // The service's commands.
  void onChat(const std::string& remote, uint32_t lastTime);
  void chatListEnd(uint32_t count, uint32_t lastTime);
  void onSMS(const SPP::SMSMessage& sms);
  void onChatHistoryEnd(const std::string& remote, uint32_t count, uint32_t lastTime);
  // The number as the service formatted it, for the chat of its digits;
  // false when there is no such chat.
  bool setDisplayNumber(const std::string& number);

  NetClient* netClient() const;
  AChat* firstChat() const { return m_first; }
  uint32_t flags() const { return m_flags; }
  size_t chatCount() const { return m_chats.size(); }

  // Hooks; the chats call the message ones.
  virtual void onChatAdded(AChat* chat) { (void)chat; }
  virtual void onChatChanged(AChat* chat) { (void)chat; }
  virtual void onChatRemoved(AChat* chat) { (void)chat; }
  virtual void onChatListEnd(uint32_t count) { (void)count; }
  virtual void onMessageAdded(AChat* chat, AChat::Message* message) { (void)chat; (void)message; }
  virtual void onMessageChanged(AChat* chat, AChat::Message* message) { (void)chat; (void)message; }
  virtual void onMessageRemoved(AChat* chat, AChat::Message* message) { (void)chat; (void)message; }

 protected:
  virtual AChat* createChat(const std::string& number, uint32_t lastTime);

 private:
  void unlink(AChat* chat);

  RefObj::Ptr m_netClient;
  std::map<std::string, AChat*> m_chats;  // by digits; owned through the list below
  AChat* m_first = nullptr;
  AChat* m_last = nullptr;
  uint32_t m_flags = 0;
};

}  // namespace SPC
