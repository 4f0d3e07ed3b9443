// A persona: one account channel of the chat client, the account's own
// (the main persona) or another account whose traffic reaches the client on
// a sub channel of the same connection. BasePersona holds the account's
// lists and the readiness rules; APersona adds the chats list and the
// synchronisation with the server after a reconnect.
//
// Threads: the chat client's loop; the only crossing is the posted
// NetClient::io_onPersonaReady. Reference counted.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/ACallHistory.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AContactsList.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUsersList.h"

namespace UCC::UI {

class AContactsList;
class AUsersList;
class BaseChatsList;
class NetClient;

class BasePersona : public RefObj {
 public:
  static constexpr uint32_t kReady = 0x1;
  static constexpr uint32_t kRemoved = 0x2;
  static constexpr uint32_t kMain = 0x4;

  // The client may be null where nothing is sent (then the persona is main
  // only for uid 0).
  BasePersona(NetClient* client, uint64_t uid, uint32_t token);

  virtual AUsersList* createUsersList();
  virtual AContactsList* createContactsList() { return nullptr; }
  // The call history of an application that keeps one; none here.
  virtual ACallHistory* createCallHistory() { return nullptr; }

  void createLists();
  void setUid(uint64_t uid);
  // The users list's own-account user, or null.
  AUser* owner() const;

  NetClient* client() const;
  uint64_t uid() const { return m_uid; }
  uint64_t syncTime() const { return m_syncTime; }
  AUsersList* usersList() const { return m_usersList.as<AUsersList>(); }
  AContactsList* contactsList() const { return m_contactsList.as<AContactsList>(); }
  ACallHistory* callHistory() const { return m_callHistory.as<ACallHistory>(); }
  int32_t channel() const { return m_channel; }
  uint32_t flags() const { return m_flags; }
  uint32_t token() const { return m_token; }
  bool ready() const { return m_flags & kReady; }
  bool removed() const { return m_flags & kRemoved; }
  bool isMain() const { return m_flags & kMain; }
  void setRemoved(bool on) { m_flags = on ? (m_flags | kRemoved) : (m_flags & ~kRemoved); }

 protected:
  ~BasePersona() override;
  void releaseLists();

  RefObj::Ptr m_client;
  uint64_t m_uid;
  uint64_t m_syncTime = 0;
  RefObj::Ptr m_usersList;
  RefObj::Ptr m_contactsList;
  RefObj::Ptr m_callHistory;
  int32_t m_channel = -1;
  uint32_t m_flags = 0;
  const uint32_t m_token;
};

class APersona : public BasePersona {
 public:
  APersona(NetClient* client, uint64_t uid);

  virtual BaseChatsList* createChatsList() = 0;
  virtual void onReady() {}

  // The lists, then the chats list; once, right after creation.
  void init();
  // The channel is ready: ready at once, or after a SYNC from the kept time.
  void sendSync(uint32_t channel, const std::string& credential);
  void onSyncDone(const ProgressStatus& status);
  void setReady();
  void onConnected();
  void onDisconnected();
  void setSyncTime(uint64_t time);
  void dumpState(std::string& out) const;
  // The users list's own user: the name other code reads it by.
  AUser* me() const { return owner(); }
  // A user information copy from the network side.
  void syncUserInfo(AUserInfo* info);

  BaseChatsList* chatsList() const { return m_chatsList.as<BaseChatsList>(); }
  const std::string& credential() const { return m_credential; }

 protected:
  ~APersona() override;

 private:
  RefObj::Ptr m_chatsList;
  std::string m_credential;  // never logged
};

}  // namespace UCC::UI
