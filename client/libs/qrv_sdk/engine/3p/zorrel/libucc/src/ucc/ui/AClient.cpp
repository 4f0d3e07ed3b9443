/*
 * Runs the UI-side root of a messaging client: it owns the network client, the main persona, the
 * further personas keyed by id, and the searches, invites and attachment transfers in progress.
 * init() builds these objects, start() opens the connection, and close() has to come before
 * destruction. A session climbs from connect() through onEstablished() and
 * onProtocolSessionReady() to setReady(), which sends whatever waited for it; onDisconnected()
 * takes all that back and may arm the reconnect timer. Server notices are routed by persona or
 * chat id to the list concerned, and the outcome is reported through on... hooks.
 */
#include "ucc/ui/AClient.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "common/Clock.h"
#include "common/Exception.h"
#include "common/Logger.h"
#include "ucc/ui/InfoLog.h"
#include "ncrypt/Hash.h"
#include "ucc/Error.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/APersonalInvite.h"
#include "ucc/ui/APhoneCallManager.h"
#include "ucc/ui/PhoneCallPlugin.h"
#include "ucc/ui/ASearchRequest.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/AttachmentDownloader.h"
#include "ucc/ui/AttachmentUploader.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/LinkScanner.h"
#include "ucc/ui/NLCache.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/Resolver.h"
#include "ucc/ui/UITimer.h"

namespace UCC::UI {

namespace {

using infolog::ull;

// The root's intrusive lists (searches, personal invites): items linked
// through their prev and next members.
template <typename T>
void appendLinked(T*& first, T*& last, T* item) {
  // Linking leaves the reference count alone; the add methods take a reference themselves and the
  // remove methods release it.
  item->next = nullptr;
  item->prev = last;
  if (last)
    last->next = item;
  else
    first = item;
  last = item;
}

// The item must really be on this list. With both neighbours null it is taken for the sole element
// and both ends become null, which would lose every other item; the callers therefore check
// membership first.
template <typename T>
void unlinkLinked(T*& first, T*& last, T* item) {
  if (item->prev)
    item->prev->next = item->next;
  else
    first = item->next;
  if (item->next)
    item->next->prev = item->prev;
  else
    last = item->prev;
  // Null links are what addSearch() and removeSearch() read as "not on the list", so they have to
  // be cleared here.
  item->prev = item->next = nullptr;
}

// The first flush request comes 10 seconds after the client is ready, later ones every 45.
// runFlushRequest() knows the first period by its being under 40000, so this value must stay below
// that limit and kFlushPeriodMs must not.
constexpr uint32_t kFlushStartMs = 10000;
constexpr uint32_t kFlushPeriodMs = 45000;
constexpr uint32_t kReconnectBaseMs = 1500;
constexpr uint32_t kReconnectStepMs = 5000;
constexpr uint32_t kReconnectMaxMs = 120000;
// Counted in bytes. A longer text is not scanned at all, rather than scanned up to the limit.
constexpr size_t kMaxLinkScan = 4096;
// The most distinct links a text may yield; one more and extractLinks() returns none.
constexpr size_t kMaxLinks = 3;

// Works with any hash type offering update(), final() and kDigestSize. The result has two
// lowercase digits for each digest byte, high half first: 0x3c becomes "3c".
template <typename Hash>
std::string hexDigest(const std::string& text) {
  Hash hash;
  hash.update(text.data(), text.size());
  uint8_t out[Hash::kDigestSize];
  hash.final(out);
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : out) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// Looks at one character, which is enough because extractLinks() passes tokens the scanner has
// already classed as links: a leading w means the scheme is absent.
bool isWebPrefix(char c) { return c == 'w' || c == 'W'; }

}  // namespace

// Fires once per start: m_once is set and onTimer() returns false. onDisconnected() arms it again
// with a new delay after each drop. It holds the root by plain reference, so the root must outlive
// it.
class AClient::ReconnectTimer : public UITimer {
 public:
  ReconnectTimer(NetClient* client, AClient& root) : UITimer(client, 0), m_root(root) { m_once = true; }
  bool onTimer() override {
    m_root.connect();
    return false;
  }

 private:
  AClient& m_root;
};

// Returns true from onTimer() to keep running, unlike ReconnectTimer. setReady() starts it and
// onDisconnected() stops it, so it ticks while the client is ready.
class AClient::FlushTimer : public UITimer {
 public:
  FlushTimer(NetClient* client, AClient& root) : UITimer(client, 0), m_root(root) {}
  bool onTimer() override {
    m_root.runFlushRequest();
    return true;
  }
  // Kept in step by hand: code that changes the period through start() or setPeriod() must write
  // the same value here, as runFlushRequest() decides by it.
  uint32_t periodMs = 0;  // as last set from this side

 private:
  AClient& m_root;
};

AClient::AClient(ASIO::Processor& worker, uint32_t options, std::string clientTag)
    : m_worker(worker), m_options(options), m_clientTag(std::move(clientTag)) {
  LOG_DBG("UCC::UI::AClient[%p]::AClient()", static_cast<void*>(this));
  // Until setServerTime() is called the local clock stands in. The seconds go into the upper 32
  // bits, the half that serverTime() reads back with high().
  m_serverTime = MessageTS(static_cast<uint64_t>(std::time(nullptr)) << 32);
  m_serverTimeUptimeMs = static_cast<uint32_t>(Utils::getUptimeMs());
  m_defaultStorage.number = 0;
}

AClient::~AClient() {
  LOG_DBG("UCC::UI::AClient[%p]::~AClient()", static_cast<void*>(this));
  if (net() && net()->isClientAlive(0))
    LOG_PNC("UCC::UI::AClient[%p] destroyed without close", static_cast<void*>(this));
  // The conference chats hold the main persona uncounted: they go first.
  m_confChats = RefObj::Ptr();
  // The main persona is not an entry of m_personas, so it is released separately.
  m_mainPersona = RefObj::Ptr();
  m_personas.clear();
  delete m_numberLookup;
  m_reconnectTimer = RefObj::Ptr();
  m_flushTimer = RefObj::Ptr();
  // The list owns one reference on each search. The next pointer is read first, because release()
  // may destroy the search.
  for (ASearchRequest* s = m_searchFirst; s;) {
    ASearchRequest* next = s->next;
    s->markClosed();
    s->release();
    s = next;
  }
  // This map holds bare pointers, so clearing it releases nothing; the references belong to the
  // linked list walked below.
  m_invites.clear();
  for (APersonalInvite* invite = m_inviteFirst; invite;) {
    APersonalInvite* next = invite->next;
    invite->prev = invite->next = nullptr;
    invite->stopTimer();
    invite->release();
    invite = next;
  }
  m_inviteFirst = m_inviteLast = nullptr;
}

// Null before init() and again after close(), hence the checks around its uses.
NetClient* AClient::net() const { return m_net.as<NetClient>(); }

// A linked search has a neighbour or is the first item, so the three tests together catch a second
// add, which is ignored. The list takes its own reference.
void AClient::addSearch(ASearchRequest* search) {
  if (!search || search->prev || search->next || m_searchFirst == search) return;
  search->addRef();
  appendLinked(m_searchFirst, m_searchLast, search);
}

// Drops the list's reference, which may be the last; a caller that goes on using the search needs
// one of its own.
void AClient::removeSearch(ASearchRequest* search) {
  if (!search || (!search->prev && m_searchFirst != search)) return;
  unlinkLinked(m_searchFirst, m_searchLast, search);
  search->release();
}

APersona* AClient::mainPersona() const { return m_mainPersona.as<APersona>(); }

AConfChatsList* AClient::confChatsList() const { return m_confChats.as<AConfChatsList>(); }

// Visits the main persona first, then the others. The function passed in must not erase entries of
// m_personas, since the loop is still walking it.
template <typename Fn>
void AClient::forEachPersona(Fn fn) {
  if (APersona* main = mainPersona())
    fn(*main);
  for (auto& entry : m_personas)
    fn(*entry.second.as<APersona>());
}

// --- Start-up ----------------------------------------------------------------

void AClient::init(uint64_t ownUID, const std::string& password, bool digested) {
  // The main persona doubles as the mark that init() has run, so a second call throws before
  // anything is changed.
  if (mainPersona())
    throw Exception("UCC::UI::Client already inited");
  // The network client is made here rather than in the constructor: it
  // asks this root's factories for its protocol client and resolver, which
  // a subclass supplies and the base constructor could not reach.
  if (!m_net) {
    m_net = RefObj::Ptr::adopt(new NetClient(m_worker, this, m_options));
    // Both timers are built on the network client, so they can't be made before it.
    m_reconnectTimer = RefObj::Ptr::adopt(new ReconnectTimer(net(), *this));
    m_flushTimer = RefObj::Ptr::adopt(new FlushTimer(net(), *this));
  }
  // Zero means the id is not known yet. The main persona is then created with id 0, and
  // setOwnUID() fills in the real one later.
  if (ownUID) {
    m_ownUID = ownUID;
    net()->setMyUID(ownUID);
  }
  // An empty password leaves the stored digest as it was; one passed as digested is stored
  // unchanged.
  if (!password.empty()) {
    if (digested) {
      m_passwordDigest = password;
    } else {
      // For "abc" the first input is "abc:cba". Its SHA-256 in lowercase hex, followed by ":abc",
      // goes through MD5, giving 32 hex digits. Order, separators and letter case all affect the
      // result, so a digest supplied ready-made must have been built in exactly this way.
      const std::string s = password + ":" + std::string(password.rbegin(), password.rend());
      m_passwordDigest = hexDigest<NCrypt::MD5Hash>(hexDigest<NCrypt::SHA256Hash>(s) + ":" + password);
    }
  }
  m_confChats = RefObj::Ptr::adopt(createConfChatsList(net()));
  m_numberLookup = createNumberLookupManager();
  APersona* main = createPersona(m_ownUID);
  // Stored before its init() runs, so mainPersona() already answers for code called from there.
  m_mainPersona = RefObj::Ptr::adopt(main);
  main->init();
  // A null manager is allowed and leaves the client without the phone call plugin.
  if (APhoneCallManager* manager = createPhoneCallManager()) {
    RefObj::Ptr hold = RefObj::Ptr::adopt(manager);
    net()->setPlugin(new PhoneCallPlugin(manager));
    // The posted task owns a reference to both objects, so they stay alive until it has run even
    // if close() drops m_net in the meantime.
    RefObj::Ptr netHold = m_net;
    net()->postIO([netHold, hold] { netHold.as<NetClient>()->io_setCallBackend(hold.as<APhoneCallManager>()); });
  }
  onInited();
}

void AClient::start(const ConnectionInfo& info, bool autoReconnect) {
  // A reconnect still waiting from an earlier session is stopped below, or it would call connect()
  // a second time. With the attempt count at zero, the first retry delay is the shortest again.
  m_autoReconnect = autoReconnect;
  connection = info;
  if (m_reconnectTimer)
    m_reconnectTimer.as<UITimer>()->stop();
  m_reconnectAttempts = 0;
  connect();
}

void AClient::connect() {
  // Old tokens would be refused, so the attempt is dropped, not queued. onTokenUpdated() clears
  // the flag and calls connect() itself when automatic reconnecting is on.
  if (m_tokenRefreshPending) {
    LOG_DBG("UCC::UI ignore connect when have pending token refresh");
    return;
  }
  if (!net())
    return;
  ++m_connectCount;
  // The network client lowers the count again when the attempt ends
  // (io_endIO), so a reconnect from idle reports activity again.
  changeActivity(true);
  // Stays set while the connection lives, not just during the attempt, and is cleared by
  // disconnect() and onDisconnected(). onTokenUpdated() relies on it to avoid opening a second
  // connection.
  m_connecting = true;
  // Loads of addresses from messages may still reach the client's own services.
  net()->allowEndpoint(connection.serverUrl);
  net()->allowEndpoint(m_defaultStorage.url);
  net()->allowEndpoint(m_serverStorage.url);
  net()->connect(connection);
}

void AClient::setServerStorage(const StorageInfo& info) {
  // Stored even without a network client; connect() allows the address again, so a value set early
  // is not lost.
  m_serverStorage = info;
  if (net())
    net()->allowEndpoint(info.url);
}

// Tracker callbacks capture the root, so pending ones are dropped on disconnect().
void AClient::cancelTrackers() { m_trackers.clear(); }

void AClient::stopTimers() {
  if (m_reconnectTimer)
    m_reconnectTimer.as<UITimer>()->stop();
  if (m_flushTimer)
    m_flushTimer.as<UITimer>()->stop();
}

void AClient::disconnect() {
  // Cleared before the protocol is closed, so that an onDisconnected() following from the close
  // does not arm the reconnect timer. It stays off until start() sets it again.
  m_autoReconnect = false;
  stopTimers();
  cancelTrackers();
  if (NetClient* n = net())
    if (ProtocolClient* protocol = n->protocolClient())
      protocol->close();
  m_connecting = false;
}

void AClient::close() {
  if (NetClient* n = net()) {
    // Has to run while m_net is still set, because it reaches the protocol client through net().
    // On a second close() this whole branch is skipped.
    disconnect();
    n->uiClose();
    m_net = RefObj::Ptr();
  }
  for (auto& entry : m_uploaders)
    entry.second.as<AttachmentUploader>()->cancel();
  m_uploaders.clear();
  for (auto& entry : m_downloaders)
    entry.second.as<AttachmentDownloader>()->cancel();
  m_downloaders.clear();
}

// --- Personas and chats ------------------------------------------------------

APersona* AClient::knownPersona(uint64_t personaId) const {
  APersona* main = mainPersona();
  // Id 0 stands for the main persona, whatever its real id is.
  if (main && (personaId == 0 || personaId == main->uid()))
    return main;
  auto it = m_personas.find(personaId);
  return it == m_personas.end() ? nullptr : it->second.as<APersona>();
}

// Same lookup as knownPersona(), with a warning on a miss, for callers that expect the persona to
// exist.
APersona* AClient::findPersona(uint64_t personaId) {
  APersona* persona = knownPersona(personaId);
  if (!persona)
    LOG_WRN("UCC::UI persona %llu not found", ull(personaId));
  return persona;
}

APersona* AClient::findOrCreatePersona(uint64_t personaId) {
  if (APersona* known = knownPersona(personaId))
    return known;
  APersona* persona = createPersona(personaId);
  // Initialised before it enters the map, so a lookup by id does not meet a half-built persona;
  // onPersonaAdded() runs last, when the persona can already be found.
  persona->init();
  m_personas[personaId] = RefObj::Ptr::adopt(persona);
  onPersonaAdded(persona);
  return persona;
}

BaseChatsList* AClient::chatsListFor(const UserChatID& chat) {
  // The top four bits of the id's high half tell the kind of chat: 0x3000000000000005 >> 60 is 3,
  // a conference. Those chats share one list, so the owner is not consulted for them.
  if ((chat.high >> 60) == 3)
    return confChatsList();
  APersona* persona = findPersona(chat.owner);
  BaseChatsList* list = persona ? persona->chatsList() : nullptr;
  if (!list)
    LOG_PNC("UCC::UI persona %llu not found", ull(chat.owner));
  return list;
}

// Creates nothing: an unknown persona or chat gives null. Use getChat() where the persona should
// be made on demand.
AChat* AClient::findChat(const UserChatID& chat) {
  BaseChatsList* list = chatsListFor(chat);
  return list ? list->findChat(chat) : nullptr;
}

bool AClient::applyChatInfo(AChatInfo* copy) {
  BaseChatsList* list = chatsListFor(copy->id);
  return list && list->applyChatInfo(copy);
}

namespace {

// The chat a list of the root holds, with that list.
AChat* heldChat(AClient& root, const UserChatID& chat, BaseChatsList*& list) {
  // The list may be set even when the chat is not found, so callers test the returned chat and not
  // the list.
  list = root.chatsListFor(chat);
  return list ? list->findChat(chat) : nullptr;
}

}  // namespace

// The result says whether the chat is held here; a chat that isn't held is not created.
bool AClient::touchChat(const UserChatID& chat, uint64_t la) {
  BaseChatsList* list = nullptr;
  AChat* found = heldChat(*this, chat, list);
  if (found)
    list->touchChat(found, la);
  return found != nullptr;
}

bool AClient::dropChat(const UserChatID& chat) {
  BaseChatsList* list = nullptr;
  AChat* found = heldChat(*this, chat, list);
  if (!found)
    return false;
  // The chat is told first, while its list still holds it; afterwards the list may let it go.
  found->drop();
  return list->dropChat(found);
}

bool AClient::setMemberMRS(const UserChatID& chat, uint64_t user, const MRSInfo& mrs) {
  BaseChatsList* list = nullptr;
  AChat* found = heldChat(*this, chat, list);
  if (found)
    found->setMemberMRS(user, mrs);
  return found != nullptr;
}

bool AClient::applyGuestInfo(AGuestInfo* copy) {
  BaseChatsList* list = nullptr;
  AChat* found = heldChat(*this, copy->chatId, list);
  if (found)
    found->onGuestInfo(copy);
  return found != nullptr;
}

AChat* AClient::getChat(const UserChatID& chat) {
  // Unlike findChat(), this creates the owner's persona if it is not known, which also triggers
  // onPersonaAdded().
  BaseChatsList* list = findOrCreatePersona(chat.owner)->chatsList();
  return list ? list->getChat(chat, false) : nullptr;
}

void AClient::setOwnUID(uint64_t uid) {
  m_ownUID = uid;
  // knownPersona() compares with the persona's own uid, so the persona must follow m_ownUID for
  // lookups by the new id to succeed.
  if (APersona* main = mainPersona())
    main->setUid(uid);
  onOwnUIDChanged();
}

void AClient::setStatus(uint32_t kind, const std::string& text) {
  if (NetClient* n = net())
    if (ProtocolClient* protocol = n->protocolClient())
      protocol->setStatus(kind, text);
  // The user's own entry is updated even without a protocol client, so the UI shows the chosen
  // status while offline.
  RefObj::Ptr status = RefObj::Ptr::adopt(new ContactStatus(kind, text));
  if (APersona* main = mainPersona())
    if (AUsersList* users = main->usersList())
      users->setOwnStatus(status.as<ContactStatus>());
}

void AClient::requestGuestInfo(uint64_t first, uint64_t second, uint32_t guestId, const std::string& text) {
  // Stored before the ready test, so a request made too early is not lost: setReady() sends these
  // values if the own uid is still 0.
  m_guestFirst = first;
  m_guestSecond = second;
  m_guestId = guestId;
  m_guestText = text;
  if (m_ready)
    sendGuestInfo();
  else
    LOG_WRN("UCC::UI client not ready for guest info");
}

void AClient::resetGuestInfo() {
  // Clearing is itself sent to the server when ready, as "0 0 0 " with an empty text.
  m_guestFirst = m_guestSecond = 0;
  m_guestId = 0;
  m_guestText.clear();
  if (m_ready)
    sendGuestInfo();
}

void AClient::sendGuestInfo() {
  // Two 64-bit numbers of up to 20 digits, a 32-bit one of up to 10, three spaces and the
  // terminator need 54 bytes. The text is appended outside the buffer, so its length does not
  // matter: 7, 8, 9 and "Ann" give "7 8 9 Ann".
  char head[80];
  std::snprintf(head, sizeof head, "%llu %llu %u ", ull(m_guestFirst), ull(m_guestSecond), m_guestId);
  if (NetClient* n = net())
    if (ProtocolClient* protocol = n->protocolClient())
      protocol->setSessionAttr(head + m_guestText);
}

uint32_t AClient::serverTime() const {
  // Unsigned subtraction gives the right gap across a wrap of the 32-bit counter: from 4294967000
  // to 704 is 1000 ms, so one second is added. This holds for gaps below 2^32 ms, about 49 days.
  const uint32_t elapsedMs = static_cast<uint32_t>(Utils::getUptimeMs()) - m_serverTimeUptimeMs;
  return m_serverTime.high() + elapsedMs / 1000;
}

// Both values must belong to the same moment, since serverTime() adds the uptime passed since
// then.
void AClient::setServerTime(const MessageTS& time, uint32_t uptimeMs) {
  m_serverTime = time;
  m_serverTimeUptimeMs = uptimeMs;
}

// --- Attachments ---------------------------------------------------------------

AttachmentDownloader* AClient::getDownloader(AMessage* message, int32_t index) {
  // One downloader exists per message and attachment index, so asking again returns the running
  // one. The map owns it and the caller gets a borrowed pointer. forgetDownloader() rebuilds this
  // key from messageTs() and tag(), so those two must match it.
  const std::pair<uint64_t, int32_t> key(message->ts.value, index);
  auto it = m_downloaders.find(key);
  if (it != m_downloaders.end())
    return it->second.as<AttachmentDownloader>();
  AttachmentDownloader* made = createDownloader(message, index);
  m_downloaders[key] = RefObj::Ptr::adopt(made);
  return made;
}

void AClient::forgetDownloader(AttachmentDownloader* downloader) {
  auto it = m_downloaders.find({downloader->messageTs(), downloader->tag()});
  // Comparing the pointer keeps a newer downloader under the same key from being dropped in place
  // of the old one.
  if (it != m_downloaders.end() && it->second.get() == downloader)
    m_downloaders.erase(it);
}

AttachmentDownloader* AClient::createDownloader(AMessage* message, int32_t index) {
  // The storage set by setServerStorage() wins as soon as it has an address; until then the
  // default one is used.
  const StorageInfo& storage = m_serverStorage.url.empty() ? m_defaultStorage : m_serverStorage;
  return new AttachmentDownloader(net(), message, index, storage);
}

APersonalInvite* AClient::createPersonalInvite(const PersonalInviteInfo& info, bool local) {
  return new APersonalInvite(net(), info, local);
}

void AClient::addPersonalInvite(APersonalInvite* invite) {
  // A duplicate uuid makes emplace fail, and the invite is neither linked nor referenced. The map
  // keeps a bare pointer; the one reference taken below covers both map and list.
  if (!invite || !m_invites.emplace(invite->uuid(), invite).second)
    return;
  invite->addRef();
  appendLinked(m_inviteFirst, m_inviteLast, invite);
}

bool AClient::removePersonalInvite(APersonalInvite* invite) {
  auto it = invite ? m_invites.find(invite->uuid()) : m_invites.end();
  // Another invite under the same uuid does not count as a match, so map and list keep describing
  // the same objects.
  if (it == m_invites.end() || it->second != invite)
    return false;
  m_invites.erase(it);
  unlinkLinked(m_inviteFirst, m_inviteLast, invite);
  invite->release();
  return true;
}

APersonalInvite* AClient::findPersonalInvite(const std::string& uuid) const {
  auto it = m_invites.find(uuid);
  return it == m_invites.end() ? nullptr : it->second;
}

void AClient::onPersonalInvite(const PersonalInviteInfo& info) {
  if (info.inviteText.empty()) {
    LOG_PNC("UCC::UI ignore personal invite with empty UUID");
    return;
  }
  // value49 is used as the invite's status, and inviteText as the key it is stored under.
  const uint32_t status = info.value49;
  if (APersonalInvite* known = findPersonalInvite(info.inviteText)) {
    // For a known invite these two statuses bring no ending, so it stays as it is. Any other
    // status removes it and is passed on to the hook.
    if (status == kInviteNone || status == kInviteNew) {
      LOG_WRN("UCC::UI ignore personal invite [%s] with status %u (found)", info.inviteText.c_str(), status);
      return;
    }
    // removePersonalInvite() releases the list's reference; this one keeps the object alive for
    // the hook that follows.
    RefObj::Ptr hold(known);
    known->stopTimer();
    if (removePersonalInvite(known))
      onPersonalInviteRemoved(known, status);
    else
      LOG_PNC("UCC::UI fail remove personal invite [%s]", info.inviteText.c_str());
    return;
  }
  // Nothing is stored under this uuid, so there is nothing to end; a new invite is the one case
  // that creates an entry.
  if (status != kInviteNew) {
    LOG_WRN("UCC::UI ignore personal invite [%s] with status %u (not found)", info.inviteText.c_str(), status);
    return;
  }
  RefObj::Ptr made = RefObj::Ptr::adopt(createPersonalInvite(info, false));
  APersonalInvite* invite = made.as<APersonalInvite>();
  addPersonalInvite(invite);
  onPersonalInviteAdded(invite);
}

void AClient::onPersonalInviteTimer(APersonalInvite* invite) {
  // Keeps the invite alive through its removal and the hook. The local expiry status tells
  // listeners that the timer ended it, not a server notice.
  RefObj::Ptr hold(invite);
  if (removePersonalInvite(invite))
    onPersonalInviteRemoved(invite, kInviteExpiredLocal);
  else
    LOG_PNC("UCC::UI::AClient::onPersonalInviteTimer(%p) personal invite [%s] not found", static_cast<void*>(invite),
            invite->uuid().c_str());
}

AttachmentUploader* AClient::findUploader(uint64_t ts) {
  auto it = m_uploaders.find(ts);
  return it == m_uploaders.end() ? nullptr : it->second.as<AttachmentUploader>();
}

// The map shares ownership with the caller. An uploader already stored under the same timestamp is
// replaced.
void AClient::addUploader(AttachmentUploader* uploader) { m_uploaders[uploader->messageTs()] = RefObj::Ptr(uploader); }

void AClient::rekeyUploader(uint64_t newTs, uint64_t oldTs) {
  auto it = m_uploaders.find(oldTs);
  if (it == m_uploaders.end()) {
    LOG_PNC("UCC::UI::AClient uploader %llu not found", ull(oldTs));
    return;
  }
  // This copy keeps the uploader alive between erase and insert. Its own timestamp has to change
  // along with the key, because onUploaderFinished() looks it up by messageTs().
  RefObj::Ptr uploader = it->second;
  m_uploaders.erase(it);
  uploader.as<AttachmentUploader>()->setMessageTs(newTs);
  m_uploaders[newTs] = uploader;
}

void AClient::onUploaderFinished(AttachmentUploader* uploader) {
  auto it = m_uploaders.find(uploader->messageTs());
  if (it == m_uploaders.end()) {
    LOG_PNC("UCC::UI::AClient uploader %llu not found", ull(uploader->messageTs()));
    return;
  }
  // The hook runs before the erase, so findUploader() still returns the uploader from inside it.
  RefObj::Ptr hold = it->second;
  onUploadFinished(uploader);
  m_uploaders.erase(it);
}

void AClient::onUploadFailed(AttachmentUploader* uploader, uint32_t status, int32_t code, const std::string& text) {
  LOG_FLT("Upload fail %p %u, %i: %s", static_cast<void*>(uploader), status, code, text.c_str());
}

void AClient::onUploadFinished(AttachmentUploader* uploader) {
  LOG_INF("Uploader %p finished", static_cast<void*>(uploader));
}

void AClient::onDownloadFailed(AttachmentDownloader* downloader, uint32_t status, int32_t code,
                               const std::string& text) {
  LOG_FLT("Download fail %p %u, %i: %s", static_cast<void*>(downloader), status, code, text.c_str());
}

void AClient::onDownloadFinished(AttachmentDownloader* downloader) {
  LOG_INF("Downloader %p finished", static_cast<void*>(downloader));
}

// --- Connection ------------------------------------------------------------------

void AClient::onIOChanged(bool on) {
  LOG_DBG("UCC::UI::AClient[%p]::onIOChanged(%s)", static_cast<void*>(this), on ? "ON" : "OFF");
}

// Counts overlapping activities and reports the edges: up, up, down, down gives one ON and one
// OFF. A down at zero is ignored, as the count would otherwise go below zero.
void AClient::changeActivity(bool up) {
  if (up) {
    if (++m_activity == 1)
      onIOChanged(true);
    return;
  }
  if (m_activity == 0)
    return;
  if (--m_activity == 0)
    onIOChanged(false);
}

void AClient::onEstablished() {
  forEachPersona([](APersona& p) { p.onConnected(); });
  // Reset on success, so the next drop starts again from the shortest delay.
  m_reconnectAttempts = 0;
}

void AClient::onDisconnected() {
  // Read before the flag is cleared; it decides below what happens to the pending phone numbers.
  const bool wasReady = m_ready;
  m_flushTimer.as<UITimer>()->stop();
  m_sessionReady = false;
  m_ready = false;
  m_connecting = false;
  if (m_numberLookup)
    m_numberLookup->reset();
  if (m_autoReconnect) {
    // Grows by a fixed step: 1500 ms, then 6500, then 11500. With 24 failed attempts the sum is
    // 121500 and the cap of 120000 applies. The 64-bit product keeps a large attempt count from
    // overflowing.
    const uint32_t delay =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t(m_reconnectAttempts) * kReconnectStepMs + kReconnectBaseMs,
                                                 kReconnectMaxMs));
    ++m_reconnectAttempts;
    LOG_DBG("Try reconnect in %u msec ...", delay);
    m_reconnectTimer.as<UITimer>()->start(delay);
  }
  forEachPersona([](APersona& p) { p.onDisconnected(); });
  if (AConfChatsList* conf = confChatsList())
    conf->onDisconnected();
  // If the client had not become ready, the pending numbers are kept, and setReady() sends them in
  // the next session.
  if (!wasReady)
    return;
  std::set<std::string> numbers;
  // The set is emptied before the hooks run, so a hook may ask for a number again without
  // disturbing this loop or having its new request wiped.
  numbers.swap(m_pendingNumbers);
  for (const std::string& number : numbers) {
    PhoneNumberLookupResponse failed;
    failed.number = number;
    failed.text72 = "FAILED:NETWORK_ERROR";
    onPhoneNumberResolved(failed);
  }
}

void AClient::setMainPersonaReady() {
  if (APersona* main = mainPersona())
    main->setReady();
}

void AClient::onProtocolSessionReady() {
  m_sessionReady = true;
  for (auto& entry : m_personas) {
    APersona* p = entry.second.as<APersona>();
    // A channel of 0 or above means the persona was announced for this session. One without a
    // channel is gone from the account's session, so it is marked removed and reported once, yet
    // stays in the map.
    if (p->channel() >= 0) {
      if (AUser* own = p->owner())
        own->want(true);
    } else if (!p->removed()) {
      LOG_INF("UCC::UI persona %llu mark as removed", ull(p->uid()));
      p->setRemoved(true);
      onPersonaRemoved(p);
    }
  }
  if (APersona* main = mainPersona())
    main->sendSync(0, connection.password);
  onSessionReady();
}

void AClient::onSubChannelReady(uint32_t channel, uint64_t personaId, const std::string& text) {
  auto it = m_personas.find(personaId);
  // Channel 0 announces that the persona is removed; any other value is the channel it is to
  // synchronise on.
  if (channel != 0) {
    APersona* persona = nullptr;
    if (it == m_personas.end()) {
      // The main persona lives outside m_personas, so accepting its id here would create it a
      // second time.
      if (personaId == m_ownUID) {
        LOG_PNC("UCC::UI receive sub channel ready for main persone %llu", ull(personaId));
        return;
      }
      persona = createPersona(personaId);
      persona->init();
      m_personas[personaId] = RefObj::Ptr::adopt(persona);
      onPersonaAdded(persona);
    } else {
      persona = it->second.as<APersona>();
    }
    persona->sendSync(channel, text);
    // Before the session is ready this passes false; onProtocolSessionReady() then asks again with
    // true for each persona that has a channel.
    if (AUser* own = persona->owner())
      own->want(m_sessionReady);
    return;
  }
  if (it == m_personas.end()) {
    LOG_PNC("UCC::UI persona %llu not found for remove", ull(personaId));
    return;
  }
  APersona* persona = it->second.as<APersona>();
  persona->onDisconnected();
  if (persona->removed()) {
    LOG_PNC("UCC::UI persona %llu already removed", ull(personaId));
    return;
  }
  LOG_INF("UCC::UI persona %llu mark as removed", ull(personaId));
  // The persona is marked, not erased, so its chats can still be looked up.
  persona->setRemoved(true);
  onPersonaRemoved(persona);
}

void AClient::checkPersonasReady() {
  APersona* main = mainPersona();
  if (!main || !main->ready()) {
    LOG_DBG("UCC::UI main persona still not ready");
    return;
  }
  uint32_t count = 1;
  for (auto& entry : m_personas) {
    APersona* p = entry.second.as<APersona>();
    if (p->ready()) {
      // Personas without a channel don't hold up the client. With the main one and one other ready
      // and a third without a channel, the log says "2 of 3" and the client becomes ready.
      ++count;
    } else if (p->channel() >= 0) {
      LOG_DBG("UCC::UI persona %llu still not ready", ull(p->uid()));
      return;
    }
  }
  LOG_INF("UCC::UI all personas (%u of %u) ready, set client ready too", count,
          static_cast<unsigned>(m_personas.size() + 1));
  setReady();
}

void AClient::setReady() {
  if (m_ready)
    LOG_PNC("UCC::UI client %p already ready", static_cast<void*>(this));
  // Set before the waiting work is resumed below, so code reached from there already sees a ready
  // client.
  m_ready = true;
  LOG_INF("UCC:: client become ready");
  if (m_numberLookup)
    m_numberLookup->resendPending();
  if (AConfChatsList* conf = confChatsList())
    conf->requestRecent();
  for (ASearchRequest* s = m_searchFirst; s; s = s->next)
    s->resume();
  // Without an own uid the session identifies itself by the guest values, including any stored by
  // requestGuestInfo() before this point.
  if (m_ownUID == 0)
    sendGuestInfo();
  ProtocolClient* protocol = net() ? net()->protocolClient() : nullptr;
  // Numbers stay in the set after being sent; phoneNumberResolved() removes each one when its
  // answer arrives.
  for (const std::string& number : m_pendingNumbers)
    if (protocol)
      protocol->lookupPhoneNumber(number);
  auto* flush = m_flushTimer.as<FlushTimer>();
  flush->periodMs = kFlushStartMs;
  flush->start(kFlushStartMs);
  onReady();
}

void AClient::runFlushRequest() {
  LOG_EVT("UCC::UI request server flush time");
  ProtocolClient* protocol = net() ? net()->protocolClient() : nullptr;
  if (protocol) {
    const uint32_t cookie = protocol->requestFlushTime();
    // The cookie ties the answer to this request. The callback captures the root, so the tracker
    // must not outlive it.
    m_trackers.add(new F1RequestTracker(cookie, [this](const ProgressStatus& status) { onFlushTime(status); }));
  }
  auto* flush = m_flushTimer.as<FlushTimer>();
  // True on the first run, where the period is 10000; it becomes 45000, and later runs leave the
  // timer alone.
  if (flush->periodMs < 40000) {
    LOG_DBG("UCC::UI restart flush time on 45 sec");
    flush->periodMs = kFlushPeriodMs;
    flush->setPeriod(kFlushPeriodMs);
  }
}

void AClient::onFlushTime(const ProgressStatus& status) {
  // A failure leaves the personas' sync times as they were; the running timer asks again at its
  // next tick.
  if (status.state != ProgressStatus::Done) {
    LOG_PNC("UCC::UI fail get flush time, error 0x%08X: %s", status.code, status.text.c_str());
    return;
  }
  const MessageTS version(status.version);
  LOG_EVT("UCC::UI receive flush time as %u.%u", version.high(), version.low());
  forEachPersona([&](APersona& p) { p.setSyncTime(version.value); });
}

// --- Authentication and tokens ----------------------------------------------------

void AClient::onAuthFailed(Error* error) {
  // The server flag is masked off so the plain code can be compared, but the flag must also be
  // present: codes 2, 6 and 10 lead to a token refresh when they come from the server as
  // authentication failures.
  const uint32_t code = error->code & ~ProgressStatus::kServerError;
  if (error->category == Error::AuthenticationFailed && (error->code & ProgressStatus::kServerError) &&
      (code == 2 || code == 6 || code == 10)) {
    if (!connection.refreshToken.empty()) {
      LOG_FLT("UCC::UI authenticate failed with error %i, request token refresh", static_cast<int>(code));
      requestAccessTokenRefresh();
    } else {
      LOG_FLT("UCC::UI authenticate failed with error %i, but refresh token not configured", static_cast<int>(code));
    }
  }
  // Reported in every case, even when a refresh has just been requested, so listeners should not
  // take it as final.
  onError(error);
}

void AClient::requestAccessTokenRefresh() {
  LOG_DBG("UCC::UI requestAccessTokenRefresh ...");
  // Set even if there is no network client, so connect() holds back until onTokenUpdated()
  // delivers new tokens.
  m_tokenRefreshPending = true;
  if (!m_net)
    return;
  RefObj::Ptr hold = m_net;
  net()->postIO([hold] { hold.as<NetClient>()->forceTokenRefresh(); });
}

void AClient::beginTokenRefresh() {
  // Blocks connect() in the same way, but hands the refresh to the hook and posts nothing to the
  // network client.
  m_tokenRefreshPending = true;
  onAccessTokenRefresh();
}

void AClient::onTokenRevoked() {
  LOG_FLT("UCC::UI client auth token revoked");
  // The same ending as disconnect; the pending refresh stays, so connect
  // refuses until new tokens arrive.
  disconnect();
  onAccessTokenRevoked();
}

void AClient::onTokenUpdated(const std::string& accessToken, const std::string& refreshToken, uint32_t lifetimeSec) {
  LOG_INF("UCC::UI client auth token updated");
  // Must be cleared before connect() below, which otherwise ignores the call.
  m_tokenRefreshPending = false;
  connection.accessToken = accessToken;
  connection.refreshToken = refreshToken;
  connection.tokenLifetime = lifetimeSec;
  onAccessTokenUpdated();
  // With automatic reconnecting off, after disconnect() for instance, the tokens are stored and
  // nothing is opened.
  if (!m_autoReconnect)
    return;
  m_reconnectTimer.as<UITimer>()->stop();
  m_reconnectAttempts = 0;
  // A live or starting connection is left alone; the new tokens are in the connection data for the
  // next attempt.
  if (!m_connecting)
    connect();
}

// --- Server notices ---------------------------------------------------------------------

void AClient::phoneNumberResolved(const PhoneNumberLookupResponse& response) {
  // The erase doubles as the check that the number was asked for. A second answer, or one arriving
  // after onDisconnected() has failed the number, is logged and dropped.
  if (m_pendingNumbers.erase(response.number) == 0) {
    LOG_PNC("UCC::UI:: requested phone number [%s] not found for receiving response", response.number.c_str());
    return;
  }
  onPhoneNumberResolved(response);
}

void AClient::onMyViPChanged(uint64_t vip, bool ott) {
  if (vip == m_ownViP) {
    LOG_DBG("UCC::UI My ViP unchanged %llu", ull(vip));
    return;
  }
  LOG_INF("UCC::UI My ViP changed to %llu ott: %s", ull(vip), ott ? "yes" : "no");
  // Stored before the chats are refreshed, so the refresh can already read the new value.
  m_ownViP = vip;
  m_ownViPOtt = ott;
  if (APersona* main = mainPersona())
    if (auto* chats = dynamic_cast<AChatsList*>(main->chatsList()))
      chats->refreshPhoneNumberChats();
}

// --- Users lists' routes ------------------------------------------------------------------

void AClient::onGroupInfo(uint64_t personaId, uint64_t groupId, uint64_t owner, ContactInfo* info) {
  // An unknown persona is logged by findPersona() and the notice is dropped; a persona is not
  // created for it.
  if (APersona* p = findPersona(personaId))
    if (AUsersList* users = p->usersList())
      users->onGroupInfo(groupId, owner, info);
}

void AClient::onGroupFailed(uint64_t personaId, uint64_t groupId) {
  if (APersona* p = findPersona(personaId))
    if (AUsersList* users = p->usersList())
      users->onGroupInfoFailed(groupId);
}

void AClient::syncWatchedContact(uint64_t personaId, AUserInfo* info) {
  if (APersona* p = findPersona(personaId))
    if (AUsersList* users = p->usersList())
      users->syncWatchedContact(info);
}

AContactsList* AClient::contactsList(uint64_t personaId) {
  APersona* p = findPersona(personaId);
  return p ? p->contactsList() : nullptr;
}

// --- Factories -------------------------------------------------------------------------------

Resolver* AClient::createResolver(NetClient* client) { return new DefaultResolver(client); }

// A subclass can supply another client here. It is called while init() builds the network client,
// so an override must not count on the personas existing yet.
ProtocolClient* AClient::createProtocolClient(ASIO::Processor& worker, Client::Listener* listener) {
  return new UCCProtocolClient(worker, listener, m_clientTag);
}

// --- Links and dump --------------------------------------------------------------------------

void AClient::extractLinks(const std::string& text, std::vector<std::string>& links) {
  if (text.size() > kMaxLinkScan)
    return;
  // The scanner works on the text's own buffer, and the tokens are copied into strings before they
  // are kept.
  LinkScanner scanner(text.data(), static_cast<uint32_t>(text.size()));
  while (!scanner.done()) {
    LinkToken token;
    scanner.next(token);
    if (!token.isLink)
      continue;
    std::string link(token.begin, token.length);
    if (isWebPrefix(link[0]))
      link.insert(0, "https://");
    if (std::find(links.begin(), links.end(), link) != links.end())
      continue;
    links.push_back(std::move(link));
    // A fourth distinct link empties the whole result, including links the caller had put in
    // before; three or fewer are kept in order of appearance.
    if (links.size() > kMaxLinks) {
      links.clear();
      return;
    }
  }
}

void AClient::dumpState(std::string& out) const {
  // The password is replaced by a fixed mask, so not even its length shows; the address and login
  // appear in full.
  out += "Connection url: [" + connection.serverUrl + "], login: [" + connection.login + "], passowrd: [********]\r\n";
  if (APersona* main = mainPersona())
    main->dumpState(out);
  for (const auto& entry : m_personas)
    entry.second.as<APersona>()->dumpState(out);
}

}  // namespace UCC::UI
