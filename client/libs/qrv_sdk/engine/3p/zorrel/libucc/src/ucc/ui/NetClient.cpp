/*
 * Joins the UI client to the protocol connection, which lives on the network worker. Requests from
 * the UI are posted to the worker and answered by a resolver, one per persona; protocol events
 * arrive in the io_ methods and are posted back to the ui_ ones. Resolver 0 belongs to the main
 * persona. m_uiClient doubles as the sign of life: once io_close() has cleared it, events and
 * posted callables are dropped. uiClose() has to come before the last release, since the
 * destructor only logs and frees what is left.
 */
#include "ucc/ui/NetClient.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "common/Clock.h"
#include "common/Format.h"
#include "common/AddressPolicy.h"
#include "common/Logger.h"
#include "common/Processor.h"
#include "ucc/Error.h"
#include "ucc/UCCDbgPlugin.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/APhoneCallManager.h"
#include "ucc/ui/PhoneCallPlugin.h"
#include "ucc/ui/AcessTokenManager.h"
#include "ucc/ui/CntUserPriorityManager.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/Resolver.h"
#include "ucc/ui/UCCListener.h"

namespace UCC::UI {

namespace {

// Incremented before use, so the first client gets id 1.
std::atomic<uint32_t> g_lastId{0};

// A version-4 UUID from the system's cryptographic random source.
std::string randomUUID() {
  uint8_t bytes[16];
  size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so it is
  // called until the buffer is full. Any other error throws, and no weaker id is made.
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<size_t>(got);
  }
  // Sets the version digit to 4 and keeps the low half: 0xAB becomes 0x4B.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  // Sets the two top bits to the variant 10: 0xFF becomes 0xBF.
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string text;
  for (size_t i = 0; i < sizeof bytes; ++i) {
    // Dashes before these bytes give the usual groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10)
      text.push_back('-');
    Utils::format(text, "%02x", bytes[i]);
  }
  return text;
}

uint32_t uptimeSec() { return static_cast<uint32_t>(Utils::getUptimeMs() / 1000); }

}  // namespace

NetClient::NetClient(ASIO::Processor& worker, AClient* uiClient, uint32_t flags)
    : m_id(++g_lastId), m_flags(flags), m_favorites(this), m_worker(worker) {
  QRV_LOG(Log::MA1, "UCC::UI::NetClient[%p]::NetClient()", static_cast<void*>(this));
  m_tokenManager = new AcessTokenManager(this);
  try {
    m_uuid = randomUUID();
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the token manager
    // must be released by hand.
    m_tokenManager->release();
    throw;
  }
  m_uiClient.store(uiClient);
  m_client = uiClient->createProtocolClient(worker, new UCCListener(this));
  m_client->requestUserData(1);
  // The main resolver must be the first entry, with channel 0: other methods address it as
  // m_resolvers[0] and begin their search for the rest at 1.
  m_resolvers.emplace_back(0, uiClient->createResolver(this));
  if (UCCDbgPlugin* plugin = UCCDbgPlugin::s_instance)
    plugin->addClient(this, m_id);
  m_userPriorities = new CntUserPriorityManager(worker);
}

NetClient::~NetClient() {
  QRV_LOG(Log::MA1, "UCC::UI::NetClient[%p]::~NetClient()", static_cast<void*>(this));
  if (UCCDbgPlugin* plugin = UCCDbgPlugin::s_instance)
    plugin->removeClient(this);
  // After a proper close the protocol client, the UI client and the resolvers are gone; each one
  // still here is logged, and what is owned is freed below.
  if (m_client)
    LOG_PNC("Destroy UCC::UI::NetClient client with live UCC client");
  if (m_uiClient.load())
    LOG_PNC("Destroy UCC::UI::NetClient with live UI client");
  if (m_plugin)
    m_plugin->release();
  if (!m_resolvers.empty())
    LOG_PNC("Destroy UCC::UI::NetClient with live resolver");
  if (m_userPriorities)
    m_userPriorities->release();
  if (m_tokenManager) {
    m_tokenManager->stop();
    m_tokenManager->release();
  }
  for (auto& entry : m_resolvers)
    entry.second->release();
  delete m_client;
}

void NetClient::dump(std::string& out) const {
  Utils::format(out, "UCC::UI::NetClient[%p] id #%u\r\nFlags: 0x%08X, alive: %s, connected: %s\r\n",
                static_cast<const void*>(this), m_id, m_flags, m_uiClient.load() ? "YES" : "NO",
                m_connected.load() ? "YES" : "NO");
}

// --- Close -----------------------------------------------------------------

void NetClient::uiClose() {
  // io_close() clears the UI client, so a second close ends here.
  if (!m_uiClient.load()) {
    LOG_DBG("UCC::UI::NetClient[%p]::uiClose() already closed, ignore", static_cast<void*>(this));
    return;
  }
  LOG_DBG("UCC::UI::NetClient[%p]::uiClose() ....", static_cast<void*>(this));
  if (m_worker.isWorkerThread() || !m_worker.isServing()) {
    // Waiting for the worker from the worker itself, or for a worker that
    // no longer runs, would never end: the close runs here instead.
    io_close(false);
  } else {
    RefObj::Ptr self(this);
    // The posted callable holds a reference, so the object outlives the close even if the caller
    // lets go of it.
    m_worker.post([self] { self.as<NetClient>()->io_close(true); });
    // Blocks the calling thread until io_close() has finished its work on the worker and arrives
    // at the same barrier.
    m_closeBarrier.arrive_and_wait();
  }
  LOG_DBG("UCC::UI::NetClient[%p]::uiClose() no more callbacks expected", static_cast<void*>(this));
  setPlugin(nullptr);
}

void NetClient::setPlugin(NCPlugin* plugin) {
  // Takes over the caller's reference to the new plug-in and releases the former one. Setting the
  // same plug-in again must not release it, as it is still in use.
  if (NCPlugin* former = std::exchange(m_plugin, plugin); former && former != plugin)
    former->release();
}

void NetClient::io_close(bool rendezvous) {
  LOG_DBG("UCC::UI::NetClient[%p]::io_close() ....", static_cast<void*>(this));
  if (UCCDbgPlugin* plugin = UCCDbgPlugin::s_instance)
    plugin->removeClient(this);
  m_userPriorities->stop();
  m_favorites.stop();
  // From here on post() drops new callables, and those already queued for the UI thread find no
  // client and do nothing.
  m_uiClient.store(nullptr);
  // Taken out of the member first, so that whatever close() calls back finds no protocol client
  // here.
  if (ProtocolClient* client = std::exchange(m_client, nullptr)) {
    client->close();
    delete client;
  }
  // The call backend closes in its own queue; the callable holds a reference, because the
  // resolvers and m_callBackend let go of it just below.
  if (!m_resolvers.empty())
    if (APhoneCallManager* backend = m_resolvers[0].second->pcm().callHandler())
      backend->post([hold = RefObj::Ptr(backend)] { hold.as<APhoneCallManager>()->close(); });
  m_callBackend.reset();
  for (auto& entry : m_resolvers) {
    entry.second->pcm().setCallHandler(nullptr);
    // Detached before the release, since others may still hold a reference to the resolver.
    entry.second->detach();
    entry.second->release();
  }
  m_resolvers.clear();
  if (AcessTokenManager* tokens = std::exchange(m_tokenManager, nullptr)) {
    tokens->stop();
    tokens->release();
  }
  // Must stay the last step: it lets uiClose() go on, and that promises no further callbacks.
  if (rendezvous)
    m_closeBarrier.arrive_and_wait();
}

// --- Connection and identity ---------------------------------------------

void NetClient::connect(const ConnectionInfo& info) {
  // Anonymous only when both are empty; a login without a password is still a named one.
  m_anonymous.store(info.login.empty() && info.password.empty());
  RefObj::Ptr self(this);
  m_worker.post([self, info] {
    auto* net = self.as<NetClient>();
    // Checked again on the worker, because a close may have come between the post and this run.
    if (net->isClientAlive(0) && net->m_tokenManager)
      net->m_tokenManager->init(info);
  });
  if (m_client)
    m_client->connect(info);
}

void NetClient::setMyUID(uint64_t uid) {
  m_myUID.store(uid);
  if (!m_resolvers.empty())
    m_resolvers[0].second->initPersona(uid, 0);
}

void NetClient::forceTokenRefresh() {
  if (!isClientAlive(0) || !m_tokenManager)
    return;
  m_tokenManager->forceRefresh();
}

uint32_t NetClient::serverTime() const {
  const uint32_t base = m_serverTimeBase.load();
  // Zero means that the server has not sent its time yet, and the local clock stands in. Otherwise
  // the time passed since is added: a base of 1000 taken at uptime 50 gives 1030 at uptime 80.
  if (base)
    return uptimeSec() - m_serverTimeTakenAt.load() + base;
  LOG_PNC("UCC::UI:: return local time as server time");
  return static_cast<uint32_t>(std::time(nullptr));
}

uint64_t NetClient::uidForChannel(uint32_t channel) const { return m_client ? m_client->uidForChannel(channel) : 0; }

// --- Protocol events -------------------------------------------------------

void NetClient::io_onStateChanged(uint32_t state) {
  if (!isClientAlive(0))
    return;
  switch (state) {
    case Established:
      LOG_INF("UCC::UI::NetClient[%p] client established", static_cast<void*>(this));
      m_loggedIn.store(true);
      // Set before the persona reports ready, since io_onPersonaReady() ignores a client that is
      // not connected.
      m_connected.store(true);
      m_resolvers[0].second->onClientConnected(0);
      m_favorites.resyncAll();
      io_endIO();
      // The UI side hears of it from the main resolver once the roster has
      // arrived.
      return;
    case LoggedIn: {
      const uint64_t clientUID = m_client->myUID();
      // The first login assigns the uid; later ones have to match it.
      if (m_myUID.load() == 0) {
        m_myUID.store(clientUID);
        LOG_INF("UCC::NetClient assign UID %llu", static_cast<unsigned long long>(clientUID));
        m_resolvers[0].second->initPersona(clientUID, 0);
      }
      if (clientUID == m_myUID.load()) {
        m_loggedIn.store(true);
        // Roster preparation can be switched off by flag; the login itself counts either way.
        if (!(m_flags & kNoRosterSync))
          m_resolvers[0].second->prepareRosterSync();
      } else {
        LOG_PNC("My UID changed from %llu to %llu", static_cast<unsigned long long>(m_myUID.load()),
                static_cast<unsigned long long>(clientUID));
        // Another uid would mix two accounts in the same resolvers, so the UI gets an error and
        // the connection is closed.
        RefObj::Ptr error = RefObj::Ptr::adopt(new Error(1));
        auto* e = error.as<Error>();
        e->category = 3;
        e->description = "UID verification";
        e->code = 0x10005;
        e->message = "UID changed for client object";
        io_onError(e);
        m_client->close();
      }
      break;
    }
    case Disconnected:
      // A connection that was never established ends the activity here; an established one already
      // ended it on Established.
      if (!m_connected.load()) {
        io_endIO();
      } else {
        m_loggedIn.store(false);
        m_connected.store(false);
      }
      for (auto& entry : m_resolvers)
        entry.second->onClientDisconnected();
      m_favorites.resetPending();
      break;
    case LoggingIn:
      // Channel numbers belong to one connection. Without this reset a number used again by the
      // new one could lead to the wrong persona; resolverForSubChannel() binds them afresh.
      for (size_t i = 1; i < m_resolvers.size(); ++i)
        m_resolvers[i].first = kNoChannel;
      break;
    default:
      break;
  }
  // Established does not get here, as it returns above; the other states are passed on to the UI
  // thread.
  RefObj::Ptr self(this);
  post(0, [self, state] { self.as<NetClient>()->ui_onStateChanged(state); });
}

void NetClient::ui_onStateChanged(uint32_t state) {
  AClient* ui = m_uiClient.load();
  if (!ui)
    return;
  // The uid is set before onStateChanged(), so that whoever handles the login already finds it.
  // Anonymous clients do not get one this way.
  if (state == LoggedIn && ui->myUID() == 0 && !m_anonymous.load())
    ui->setOwnUID(m_myUID.load());
  ui->onStateChanged(state);
  if (state == Established && m_anonymous.load())
    ui->setMainPersonaReady();
  if (state == Established)
    ui->onEstablished();
  else if (state == Disconnected)
    ui->onDisconnected();
}

void NetClient::io_onError(Error* error) {
  if (!isClientAlive(0))
    return;
  RefObj::Ptr self(this);
  // Keeps the error alive until the UI thread has handled it.
  RefObj::Ptr hold(error);
  post(0, [self, hold] { self.as<NetClient>()->ui_onError(hold.as<Error>()); });
}

void NetClient::ui_onError(Error* error) {
  AClient* ui = m_uiClient.load();
  if (!ui)
    return;
  // The flag bit marks errors from the server and is masked out to log the bare code. Both kinds
  // go on to onAuthFailed().
  if (error->code & ProgressStatus::kServerError)
    LOG_FLT("UCC::NetClient[%p] server side error code %u, msg: %s", static_cast<void*>(this),
            error->code & ~ProgressStatus::kServerError, error->message.c_str());
  ui->onAuthFailed(error);
}

void NetClient::io_onServerTime(uint32_t low, uint32_t high, uint32_t uptimeMs) {
  if (!isClientAlive(0))
    return;
  RefObj::Ptr self(this);
  post(0, [self, low, high, uptimeMs] {
    // The two halves form one 64-bit stamp: high 1 and low 5 give 0x100000005. The high half alone
    // counts seconds and serves as the base of serverTime().
    if (AClient* ui = self.as<NetClient>()->m_uiClient.load())
      ui->setServerTime(MessageTS((static_cast<uint64_t>(high) << 32) | low), uptimeMs);
  });
  // Stored before the base, because serverTime() tests the base first: when it sees the first
  // non-zero base, the matching uptime is already there.
  m_serverTimeTakenAt.store(uptimeSec());
  m_serverTimeBase.store(high);
}

void NetClient::io_onPersonaReady(uint64_t uid) {
  if (!isClientAlive(0))
    return;
  if (!m_connected.load()) {
    LOG_WRN("UCC::UI NetClient::io_onPersonaReady() client is not connected");
    return;
  }
  for (auto& entry : m_resolvers) {
    if (entry.second->personaId() == uid) {
      // Only the resolver of this persona is unlocked; the others wait for their own report.
      entry.second->unlock();
      return;
    }
  }
  LOG_PNC("UCC::UI persona %llu ready, but resolver not found", static_cast<unsigned long long>(uid));
}

// --- Resolvers -------------------------------------------------------------

Resolver* NetClient::newResolver(uint64_t uid, uint32_t channel) {
  Resolver* resolver = m_uiClient.load()->createResolver(this);
  resolver->initPersona(uid, channel);
  // A resolver made after io_setCallBackend() would otherwise have no call handler.
  if (m_callBackend)
    resolver->pcm().setCallHandler(m_callBackend.as<APhoneCallManager>());
  m_resolvers.emplace_back(channel, resolver);
  return resolver;
}

void NetClient::io_setCallBackend(APhoneCallManager* backend) {
  if (!m_uiClient.load())
    return;
  // Kept for resolvers that are created later; the present ones get it in the loop.
  m_callBackend = RefObj::Ptr(backend);
  for (auto& entry : m_resolvers)
    entry.second->pcm().setCallHandler(backend);
}

Resolver* NetClient::resolverForChannel(uint32_t channel) {
  if (channel != 0) {
    for (size_t i = 1; i < m_resolvers.size(); ++i)
      if (m_resolvers[i].first == channel)
        return m_resolvers[i].second;
    LOG_PNC("UCC::UI resolver for channel %u not found", channel);
  }
  // Channel 0 and unknown channels both lead to the main resolver; null is returned only when
  // there are no resolvers, as after a close.
  return m_resolvers.empty() ? nullptr : m_resolvers[0].second;
}

AContactsList* NetClient::contactsListOf(uint64_t personaId, uint32_t token) {
  AClient* ui = isClientAlive(token) ? uiClient() : nullptr;
  // The list is asked for only when the persona is known; an unknown persona or a closed client
  // gives null.
  AContactsList* list = ui && ui->findPersona(personaId) ? ui->contactsList(personaId) : nullptr;
  if (!list)
    LOG_PNC("UCC::UI persona %llu not found for contacts client %u", static_cast<unsigned long long>(personaId), token);
  return list;
}

Resolver* NetClient::resolverForPersona(uint64_t uid) {
  if (m_resolvers.empty())
    return nullptr;
  if (uid == m_myUID.load())
    return m_resolvers[0].second;
  for (size_t i = 1; i < m_resolvers.size(); ++i)
    if (m_resolvers[i].second->personaId() == uid)
      return m_resolvers[i].second;
  LOG_PNC("UCC::UI resolver for persona %llu not found, create it", static_cast<unsigned long long>(uid));
  // Created without a channel, so it can take requests at once; resolverForSubChannel() sets the
  // channel when that is known.
  return newResolver(uid, kNoChannel);
}

Resolver* NetClient::resolverForSubChannel(uint64_t uid, uint32_t channel) {
  if (m_resolvers.empty())
    return nullptr;
  if (uid == m_myUID.load())
    return m_resolvers[0].second;
  for (size_t i = 1; i < m_resolvers.size(); ++i) {
    if (m_resolvers[i].second->personaId() != uid)
      continue;
    // A resolver kept from an earlier connection, or made before its channel was known, is bound
    // to the new channel instead of being replaced.
    m_resolvers[i].first = channel;
    m_resolvers[i].second->onClientConnected(channel);
    return m_resolvers[i].second;
  }
  LOG_INF("UCC::UI create resolver for persona %llu with channel %u", static_cast<unsigned long long>(uid), channel);
  Resolver* resolver = newResolver(uid, channel);
  resolver->onClientConnected(channel);
  return resolver;
}

void NetClient::io_resolveChat(const UserChatID& chat, bool onDemand) {
  if (!isClientAlive(0))
    return;
  LOG_DBG("UCC::UI request resolve chat %s", chat.logText().c_str());
  // The result is used without a null test because io_close() clears the UI client before the
  // resolvers: a client found alive on the worker still has its main one.
  resolverForPersona(chat.owner)->getChat(chat, 0, onDemand);
}

void NetClient::io_resolveUser(uint64_t personaUid, uint64_t uid) {
  if (!isClientAlive(0))
    return;
  LOG_DBG("UCC::UI request resolve user %llu by %llu", static_cast<unsigned long long>(uid),
          static_cast<unsigned long long>(personaUid));
  resolverForPersona(personaUid)->getUser(uid);
}

void NetClient::io_dropChat(const UserChatID& chat) {
  if (!isClientAlive(0))
    return;
  // Marks the local chat as removed first. The request below goes out even when the chat is not
  // known here.
  if (AChatInfo* info = resolverForPersona(chat.owner)->findChat(chat))
    info->markRemoved();
  else
    LOG_DBG("UCC:: ChatInfo not found for drop chat %s", chat.logText().c_str());
  m_client->requestDropChat(chat);
}

void NetClient::resolveChat(const UserChatID& chat, bool onDemand) {
  RefObj::Ptr self(this);
  // The reference in the callable keeps this object alive in the worker's queue; whether the
  // client is still open is tested when it runs.
  postIO([self, chat, onDemand] { self.as<NetClient>()->io_resolveChat(chat, onDemand); });
}

void NetClient::resolveUser(uint64_t personaUid, uint64_t uid) {
  RefObj::Ptr self(this);
  postIO([self, personaUid, uid] { self.as<NetClient>()->io_resolveUser(personaUid, uid); });
}

void NetClient::dropChat(const UserChatID& chat) {
  RefObj::Ptr self(this);
  postIO([self, chat] { self.as<NetClient>()->io_dropChat(chat); });
}

// --- Activity --------------------------------------------------------------

std::shared_ptr<const ASIO::AddressPolicy> NetClient::addressPolicy() const {
  std::lock_guard<std::mutex> guard(m_policyLock);
  // Without any allowed endpoint the caller gets a fresh default policy, not null.
  if (!m_addressPolicy)
    return std::make_shared<ASIO::AddressPolicy>();
  return m_addressPolicy;
}

void NetClient::allowEndpoint(const std::string& url) {
  if (url.empty())
    return;
  std::lock_guard<std::mutex> guard(m_policyLock);
  // Loads that run keep the policy they started with.
  auto next = m_addressPolicy ? std::make_shared<ASIO::AddressPolicy>(*m_addressPolicy)
                              : std::make_shared<ASIO::AddressPolicy>();
  next->allowEndpoint(url);
  // Swapped in only when complete, under the lock that addressPolicy() takes as well.
  m_addressPolicy = std::move(next);
}

// Raises the activity shown by the UI client; io_endIO() is the counterpart that lowers it.
void NetClient::io_beginIO() {
  RefObj::Ptr self(this);
  post(0, [self] { self.as<NetClient>()->ui_onIO(true); });
}

void NetClient::io_endIO() {
  RefObj::Ptr self(this);
  post(0, [self] { self.as<NetClient>()->ui_onIO(false); });
}

void NetClient::ui_onIO(bool up) {
  if (AClient* ui = m_uiClient.load())
    ui->changeActivity(up);
}

// --- Client tokens ---------------------------------------------------------

bool NetClient::isClientAlive(uint32_t token) const { return token == 0 && m_uiClient.load() != nullptr; }

void NetClient::post(uint32_t token, std::function<void()> fn) {
  // Any token other than 0 is refused, as in isClientAlive().
  AClient* ui = token == 0 ? m_uiClient.load() : nullptr;
  if (!ui)
    return;
  RefObj::Ptr self(this);
  ui->postToUIThread([self, fn = std::move(fn)] {
    // Tested a second time on the UI thread, because the client may have closed while the callable
    // was queued.
    if (self.as<NetClient>()->m_uiClient.load())
      fn();
  });
}

bool NetClient::isClientReady(uint32_t token) const {
  AClient* ui = token == 0 ? m_uiClient.load() : nullptr;
  return ui && ui->ready();
}

// Unlike post(), this does not ask whether the client is alive, so callables have to test that
// themselves on the worker.
void NetClient::postIO(std::function<void()> fn) { m_worker.post(std::move(fn)); }

// --- UI-side bookkeeping ---------------------------------------------------

bool NetClient::ui_isReady() const { return isClientReady(0); }

RequestTrackersMap& NetClient::requestTrackers() {
  // After a close callers still get a valid reference, to a map that all closed clients share.
  static RequestTrackersMap closed;
  AClient* ui = m_uiClient.load();
  return ui ? ui->requestTrackers() : closed;
}

std::string NetClient::newUUID() { return randomUUID(); }

// Joins uptime, contact number, a random number, own uid and wall-clock seconds into at least 40
// hex digits. The widths are minimums, so a larger random value makes the text longer.
void NetClient::newUniqueId(std::string& out) {
  const uint32_t contactNumber = m_client ? m_client->selfContactNumber() : 0;
  Utils::format(out, "%04x%08x%04x%016llx%08x", static_cast<uint32_t>(Utils::getUptimeMs() & 0xFFFF), contactNumber,
                m_random.random32(), static_cast<unsigned long long>(m_myUID.load()),
                static_cast<uint32_t>(std::time(nullptr)));
}

}  // namespace UCC::UI
