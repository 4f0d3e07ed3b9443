// The network client: joins the chat protocol client to the object model.
// It owns the protocol client (whose listener turns every callback into
// work for the model), one resolver per persona, the access-token manager,
// the contact priority manager and the favourites manager.
//
// Threads: io_ operations run on the network worker (with the protocol
// client, the listener and the resolvers); ui_ operations and those without
// a prefix on the chat client's loop, unless a comment says otherwise. A
// call crosses sides only as a posted callable holding a counted reference
// to this client; when it runs it first checks that the client root is
// still attached. uiClose ends the client: after it no callback reaches
// the model. Reference counted; lives until the last posted call is gone.
#pragma once

#include <atomic>
#include <barrier>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/Random.h"
#include "common/RefObj.h"
#include "ucc/Client.h"
#include "ucc/UserChatID.h"
#include "ucc/ui/FavoritesMgr.h"

namespace ASIO {
class AddressPolicy;
class Processor;
}

namespace UCC {
class Error;
}

namespace UCC::UI {

class AClient;
class APhoneCallManager;
class AContactsList;
class AcessTokenManager;
class CntUserPriorityManager;
class NCPlugin;
class ProtocolClient;
class RequestTrackersMap;
class Resolver;

class NetClient : public RefObj {
 public:
  // Option bits.
  static constexpr uint32_t kResolveMembers = 0x1;
  static constexpr uint32_t kNoRosterSync = 0x2;
  static constexpr uint32_t kContacts = 0x8;  // the client root keeps contacts lists
  static constexpr uint32_t kNoChannel = 0xFFFFFFFF;

  // Made by the client root, which passes itself; the worker must be
  // serving. Throws when the system's random source fails.
  NetClient(ASIO::Processor& worker, AClient* uiClient, uint32_t flags);

  // Lifecycle.
  void uiClose();
  void dump(std::string& out) const;

  // Connection and identity (UI side).
  void connect(const ConnectionInfo& info);
  void setMyUID(uint64_t uid);
  // Network side.
  void forceTokenRefresh();
  // Any thread: seconds on the server's clock, or the local calendar time
  // before the server reported one.
  uint32_t serverTime() const;
  uint64_t uidForChannel(uint32_t channel) const;

  // Protocol events (network side; nothing once closed).
  void io_onStateChanged(uint32_t state);
  void io_onError(Error* error);
  void io_onServerTime(uint32_t low, uint32_t high, uint32_t uptimeMs);
  void io_onPersonaReady(uint64_t uid);
  // UI side: the state as the client root hears it; 5 comes from the main
  // resolver once the roster has arrived, never from io_onStateChanged.
  void ui_onStateChanged(uint32_t state);

  // Resolvers (network side).
  Resolver* resolverForChannel(uint32_t channel);
  // On the chat loop: the contacts list of a persona of the client named by
  // the token; null, logged, when there is none.
  AContactsList* contactsListOf(uint64_t personaId, uint32_t token);
  Resolver* resolverForPersona(uint64_t uid);
  Resolver* resolverForSubChannel(uint64_t uid, uint32_t channel);
  void io_resolveChat(const UserChatID& chat, bool onDemand);
  void io_resolveUser(uint64_t personaUid, uint64_t uid);
  void io_dropChat(const UserChatID& chat);
  // UI side: post the io_ forms.
  void resolveChat(const UserChatID& chat, bool onDemand);
  void resolveUser(uint64_t personaUid, uint64_t uid);
  void dropChat(const UserChatID& chat);

  // Activity counting.
  void io_beginIO();
  void io_endIO();
  void ui_onIO(bool up);

  // Client-token operations; token 0 names the client root, the only one
  // in this system. Any thread.
  bool isClientAlive(uint32_t token) const;
  void post(uint32_t token, std::function<void()> fn);
  bool isClientReady(uint32_t token) const;
  // Runs the callable on the network worker.
  void postIO(std::function<void()> fn);
  // Network side: the phone-call manager every resolver's phone-call
  // handler (and every later one) hands its operations to; released at
  // close.
  void io_setCallBackend(APhoneCallManager* backend);

  // The addresses a load of a URL from a message may reach (link previews,
  // publish addresses of attachments): the client's own endpoints only
  // among the internal ones. Any thread; a load takes the policy current at
  // its start.
  std::shared_ptr<const ASIO::AddressPolicy> addressPolicy() const;
  void allowEndpoint(const std::string& url);

  // UI-side bookkeeping for other objects.
  bool ui_isReady() const;
  RequestTrackersMap& requestTrackers();
  // Appends a lower-case hex id of 40 to 44 digits.
  void newUniqueId(std::string& out);
  // A random UUID in text form (new chats, calls). Throws when the
  // system's random source fails.
  static std::string newUUID();

  uint32_t id() const { return m_id; }
  uint32_t flags() const { return m_flags; }
  const std::string& uuid() const { return m_uuid; }
  uint64_t myUID() const { return m_myUID.load(); }
  bool connected() const { return m_connected.load(); }
  bool loggedIn() const { return m_loggedIn.load(); }
  bool anonymous() const { return m_anonymous.load(); }
  ASIO::Processor& worker() const { return m_worker; }
  // The client root, or null once closed.
  AClient* uiClient() const { return m_uiClient.load(); }
  FavoritesMgr& favorites() { return m_favorites; }
  // The plug-in the chats report their calls to (chat client's loop); a
  // new one releases the former, and uiClose releases it. Null: none.
  void setPlugin(NCPlugin* plugin);
  NCPlugin* plugin() const { return m_plugin; }
  CntUserPriorityManager* userPriorities() const { return m_userPriorities; }
  AcessTokenManager* tokenManager() const { return m_tokenManager; }
  ProtocolClient* protocolClient() const { return m_client; }
  // Network side: the resolvers, the main persona's first.
  const std::vector<std::pair<uint32_t, Resolver*>>& resolvers() const { return m_resolvers; }

 protected:
  ~NetClient() override;

 private:
  void io_close(bool rendezvous);
  void ui_onError(Error* error);
  Resolver* newResolver(uint64_t uid, uint32_t channel);

  const uint32_t m_id;
  const uint32_t m_flags;
  FavoritesMgr m_favorites;
  std::barrier<> m_closeBarrier{2};
  ASIO::Processor& m_worker;
  Utils::RandomGenerator m_random;
  std::atomic<bool> m_loggedIn{false};
  std::atomic<bool> m_connected{false};
  std::atomic<uint64_t> m_myUID{0};
  std::atomic<bool> m_anonymous{false};
  std::vector<std::pair<uint32_t, Resolver*>> m_resolvers;
  ProtocolClient* m_client = nullptr;
  std::atomic<AClient*> m_uiClient{nullptr};
  std::string m_uuid;
  CntUserPriorityManager* m_userPriorities = nullptr;
  AcessTokenManager* m_tokenManager = nullptr;
  std::atomic<uint32_t> m_serverTimeBase{0};
  std::atomic<uint32_t> m_serverTimeTakenAt{0};
  mutable std::mutex m_policyLock;
  std::shared_ptr<const ASIO::AddressPolicy> m_addressPolicy;  // guarded by m_policyLock
  NCPlugin* m_plugin = nullptr;  // owned; chat client's loop
  RefObj::Ptr m_callBackend;      // APhoneCallManager; network worker
};

}  // namespace UCC::UI
