// The resolver of one persona: the network side's memory of the users,
// guests and chats the persona has seen, its roster groups, and the queue
// of tasks that carry the protocol's events to the chat client's loop.
//
// Promises: every information a task needs exists once and is resolved
// before the task runs (unknown objects are created on first request and
// fetched by one resolve request at a time); tasks run strictly in arrival
// order; nothing reaches the UI while the persona is locked (from creation
// and from every disconnection until the UI side reports it ready).
//
// Threads: the network worker only; no lock is taken. Reference counted;
// the network client holds one reference per persona until its close.
// Posted runs and retry waits hold their own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "common/RefObj.h"
#include "ucc/UserChatID.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/NetPCM.h"

namespace UCC::UI {

class AChatInfo;
class AGuestInfo;
class ANetUserInfo;
class AUserInfo;
class NetClient;
class ResolvTask;

class Resolver : public RefObj {
 public:
  // Flag bits.
  static constexpr uint32_t kResolving = 0x01;
  static constexpr uint32_t kLocked = 0x02;
  static constexpr uint32_t kRosterReceived = 0x04;
  static constexpr uint32_t kSubChannelReady = 0x08;
  static constexpr uint32_t kSessionReady = 0x10;
  static constexpr uint32_t kRosterRefreshDue = 0x20;
  static constexpr uint32_t kNoChannel = 0xFFFFFFFF;

  struct GroupEntry {
    uint64_t owner = 0;
    RefObj::Ptr info;  // ContactInfo, a copy of its own
  };

  explicit Resolver(NetClient* client);

  // Factories and resolve hooks of the concrete resolver.
  virtual ANetUserInfo* createUserInfo(uint64_t userId, const ContactInfo* seed) = 0;
  virtual AGuestInfo* createGuestInfo(AChatInfo& chat, uint64_t guestId) = 0;
  virtual AChatInfo* createChatInfo(const UserChatID& id) = 0;
  // Sends one resolve request for the pending lists; false when there was
  // nothing to ask.
  virtual bool sendResolve() = 0;
  // Forgets the outstanding resolve request: its reply is ignored.
  virtual void resetResolve() = 0;
  // The network client closes: the resolver lets go of it.
  virtual void detach();

  uint64_t personaId() const { return m_owner; }
  uint32_t channel() const { return m_channel; }
  uint32_t flags() const { return m_flags; }
  bool locked() const { return (m_flags & kLocked) != 0; }
  bool resolving() const { return (m_flags & kResolving) != 0; }
  uint32_t retryCount() const { return m_retryCount; }
  bool attached() const { return m_client != nullptr; }
  // The network client, or null once detached.
  NetClient* netClient() const { return m_client; }
  NetPCM& pcm() { return m_pcm; }
  const std::string& subChannelName() const { return m_subChannelName; }
  ANetUserInfo* ownerInfo() const { return m_ownerInfo; }

  // Persona.
  virtual void initPersona(uint64_t uid, uint32_t channel);

  // Tasks; each takes over the caller's reference.
  void addTask(ResolvTask* task);
  void enqueueTask(ResolvTask* task);
  void abortTasks();
  size_t activeTaskCount() const;
  size_t queuedTaskCount() const;

  // Object informations; the resolver keeps the reference.
  virtual AUserInfo* getUser(uint64_t userId);
  virtual AUserInfo* findUser(uint64_t userId);
  virtual AChatInfo* getChat(const UserChatID& id, uint64_t activity, bool onDemand);
  virtual AChatInfo* findChat(const UserChatID& id);
  virtual AGuestInfo* getGuest(const UserChatID& chatId, uint64_t guestId);
  void forgetGuest(AGuestInfo* guest);
  void invalidateChat(AChatInfo& chat);
  void checkReResolve(AChatInfo& chat);
  void setGroup(uint64_t groupId, uint64_t groupOwner, const ContactInfo& info);
  void dropGroup(uint64_t groupId);
  const std::map<uint64_t, GroupEntry>& groups() const { return m_groups; }
  size_t userCount() const { return m_users.size(); }
  size_t chatCount() const { return m_chats.size(); }
  size_t pendingUserCount() const;
  size_t pendingChatCount() const;
  size_t pendingGuestCount() const;
  ANetUserInfo* pendingUsersHead() const { return m_pendingUsers.head; }
  AChatInfo* pendingChatsHead() const { return m_pendingChats.head; }

  // Connection events.
  virtual void onClientConnected(uint32_t channel);
  virtual void onClientDisconnected();
  virtual void unlock();
  virtual void onRosterReceived();
  virtual void onSessionReady();
  virtual void onSubChannelReady(const std::string& name);
  virtual void prepareRosterSync();
  virtual void requestRoster();

  // Resolution.
  void onResolveCompleted();
  void onResolveFailed(uint32_t code, const std::string& text);

  // Debug output.
  void dumpSummary(std::string& out) const;
  void dump(std::string& out) const;
  void dumpUser(uint64_t userId, std::string& out) const;
  void dumpGroup(uint64_t groupId, std::string& out) const;

 protected:
  ~Resolver() override;
  // Sends the persona's roster request; the base has none to send.
  virtual void sendRosterRequest() {}

 private:
  // The protocol client's own chat of that id (a BaseChatImpl), or empty.
  RefObj::Ptr protocolChat(const UserChatID& id) const;
  void syncWithProtocolChat(AChatInfo& chat, const RefObj::Ptr& held);

  template <class T>
  struct List {
    T* head = nullptr;
    T* tail = nullptr;
  };
  struct ChatOrder {
    bool operator()(const UserChatID& a, const UserChatID& b) const { return a < b; }
  };
  class RetryWait;

  void postRunTasks();
  void runTasks();
  void resolveObjects();
  void onRetryTimer();
  void raise(uint32_t code, const std::string& text);
  Resolver* mainResolver() const;

  void linkUser(ANetUserInfo* user);
  void unlinkUser(ANetUserInfo* user);
  void linkChat(AChatInfo* chat);
  void unlinkChat(AChatInfo* chat);
  void linkGuest(AGuestInfo* guest);
  void unlinkGuest(AGuestInfo* guest);

  NetClient* m_client;  // not counted: the client holds the resolver
  List<ResolvTask> m_activeTasks;
  List<ANetUserInfo> m_pendingUsers;
  List<AGuestInfo> m_pendingGuests;
  List<AChatInfo> m_pendingChats;
  ANetUserInfo* m_ownerInfo = nullptr;  // counted
  std::map<uint64_t, ANetUserInfo*> m_users;
  std::map<UserChatID, AChatInfo*, ChatOrder> m_chats;
  List<ResolvTask> m_queuedTasks;
  std::map<uint64_t, GroupEntry> m_groups;
  uint64_t m_owner = 0;
  uint32_t m_channel = kNoChannel;
  uint32_t m_flags = kLocked;
  NetPCM m_pcm;
  uint32_t m_maxRetries = 3;
  uint32_t m_retryDelayMs = 1500;
  uint32_t m_retryCount = 0;
  std::unique_ptr<RetryWait> m_retry;
  std::string m_subChannelName;
};

}  // namespace UCC::UI
