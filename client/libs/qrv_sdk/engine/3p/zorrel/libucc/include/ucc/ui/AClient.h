// The client root of the chat object model, as far as the network client
// uses it: its loop (postToUIThread, supplied by the application), its
// factories, its activity counter, its own user id and its hooks.
//
// Threads: everything runs on the chat client's loop (wherever
// postToUIThread runs callables) unless a comment says otherwise. A subclass
// must call close() in its own destructor: postToUIThread is gone by the
// time this base is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/RefObj.h"
#include "ucc/Client.h"
#include "ucc/Records.h"
#include "ucc/UserChatID.h"
#include "ucc/ui/RequestTracker.h"

namespace ASIO {
class Processor;
}

namespace UCC {
class Error;
}

namespace UCC::UI {

class AChat;
class AChatInfo;
class AGuestInfo;
class APersona;
class AUserInfo;
class ContactInfo;
class NetClient;
class ProtocolClient;
class Resolver;

class AClient {
 public:
  explicit AClient(std::string clientTag);
  AClient(const AClient&) = delete;
  AClient& operator=(const AClient&) = delete;
  virtual ~AClient();

  // Makes the network client on the worker, which must be serving; once,
  // after construction (the factories below are virtual).
  void init(ASIO::Processor& worker, uint32_t flags);

  // Runs the callable later on the chat client's loop: each exactly once,
  // in posting order. Called from any thread.
  virtual void postToUIThread(std::function<void()> fn) = 0;

  // Factories, called on the network worker or during init.
  virtual Resolver* createResolver(NetClient* client);
  virtual ProtocolClient* createProtocolClient(ASIO::Processor& worker, Client::Listener* listener);

  // Hooks; the base does nothing.
  virtual void onStateChanged(uint32_t state) { (void)state; }
  virtual void onIOChanged(bool busy) { (void)busy; }
  // The connection was established, or lost.
  virtual void onEstablished() {}
  virtual void onDisconnected() {}
  // Every connection or login error.
  virtual void onAuthFailed(Error* error) { (void)error; }
  virtual void onMyUIDAdopted(uint64_t uid) { (void)uid; }
  // A persona's sub channel is ready.
  virtual void onSubChannelReady(uint32_t channel, uint64_t personaId, const std::string& name) {
    (void)channel; (void)personaId; (void)name;
  }
  // The main session is ready: personas that did not come back are gone.
  virtual void onMainSessionReady() {}
  // The persona of that user id, made when missing; the base knows only
  // the main one.
  virtual APersona* getPersona(uint64_t personaId) { return findPersona(personaId); }

  // The persona of that user id: the main one for 0 or for the main
  // persona's id; otherwise null, logged.
  virtual APersona* findPersona(uint64_t personaId);
  // Where the network side's chat and guest informations land on this side
  // until the chats lists take them: each answers false when the chat (or
  // its list) is unknown, which the caller logs; the base knows no chat.
  // A copy of a chat's information for the chats list that holds the chat.
  virtual bool applyChatInfo(AChatInfo* copy) { (void)copy; return false; }
  // A newer last activity of a chat: its own copy is touched, the chat
  // re-placed in its list.
  virtual bool touchChat(const UserChatID& chat, uint64_t la) { (void)chat; (void)la; return false; }
  // The chat's removal was confirmed: its list drops it.
  virtual bool dropChat(const UserChatID& chat) { (void)chat; return false; }
  // A member's read state moved forward.
  virtual bool setMemberMRS(const UserChatID& chat, uint64_t user, const MRSInfo& mrs) {
    (void)chat; (void)user; (void)mrs;
    return false;
  }
  // A copy of a guest's information for its chat.
  virtual bool applyGuestInfo(AGuestInfo* copy) { (void)copy; return false; }

  // The chat object of that id, or null; the base knows no chat.
  virtual AChat* findChat(const UserChatID& chat) { (void)chat; return nullptr; }
  // Where a persona's users list takes roster groups and watched contacts
  // until it exists: a group's card and owner (from the roster or from a
  // group information answer), a group whose information request failed,
  // and user data of a user the resolver does not hold.
  virtual void onGroupInfo(uint64_t personaId, uint64_t groupId, uint64_t owner, ContactInfo* info) {
    (void)personaId; (void)groupId; (void)owner; (void)info;
  }
  virtual void onGroupFailed(uint64_t personaId, uint64_t groupId) { (void)personaId; (void)groupId; }
  virtual void syncWatchedContact(uint64_t personaId, AUserInfo* info) { (void)personaId; (void)info; }

  // Server notices; the base does nothing.
  virtual void onPersonalInvite(const PersonalInviteInfo& invite) { (void)invite; }
  virtual void onMyViPChanged(uint64_t vip, bool ott) { (void)vip; (void)ott; }
  virtual void onSubscriptionUpdate(uint64_t subscriptionId, uint64_t version) {
    (void)subscriptionId; (void)version;
  }
  virtual void onPhoneNumberResolved(const PhoneNumberLookupResponse& response) { (void)response; }
  // The server's storage settings; used in place of the configured ones
  // while their URL is not empty.
  void setServerStorage(const StorageInfo& info) { m_serverStorage = info; }
  const StorageInfo& serverStorage() const { return m_serverStorage; }

  // Raises the activity counter and connects with the connection settings.
  void connect();
  // Ends the network client; no callback reaches the model afterwards.
  void close();
  // Counts requests in flight; onIOChanged on the edges to and from 0.
  void changeActivity(bool up);
  void adoptMyUID(uint64_t uid);
  void onServerTime(uint32_t low, uint32_t high, uint32_t uptimeMs);

  NetClient* net() const;
  APersona* mainPersona() const;
  const std::string& clientTag() const { return m_clientTag; }
  uint64_t myUID() const { return m_myUID; }
  bool ready() const { return m_ready; }
  void setReady(bool ready) { m_ready = ready; }
  uint32_t activity() const { return m_activity; }
  uint64_t serverTime() const { return m_serverTime; }
  uint32_t serverTimeUptimeMs() const { return m_serverTimeUptimeMs; }
  RequestTrackersMap& requestTrackers() { return m_trackers; }

  ConnectionInfo connection;

 private:
  const std::string m_clientTag;
  RefObj::Ptr m_net;
  RefObj::Ptr m_mainPersona;
  uint64_t m_myUID = 0;
  bool m_ready = false;
  uint32_t m_activity = 0;
  uint64_t m_serverTime = 0;
  uint32_t m_serverTimeUptimeMs = 0;
  RequestTrackersMap m_trackers;
  StorageInfo m_serverStorage;
};

}  // namespace UCC::UI
