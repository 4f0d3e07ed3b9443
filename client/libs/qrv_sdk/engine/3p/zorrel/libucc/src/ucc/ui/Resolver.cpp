/*
 * Keeps one persona's user, chat and guest informations and runs tasks in order once the objects
 * they wait for are ready. Unresolved objects stand on pending lists; runTasks runs the ready
 * tasks at the front and then starts a resolve request for what is pending. The answer settles the
 * lists and posts runTasks again, while an answer without progress is retried on a timer and at
 * last raised as an error. A disconnect aborts the tasks and locks the resolver, and addTask then
 * parks new ones until unlock.
 */
#include "ucc/ui/Resolver.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <limits>

#include "common/Logger.h"
#include "common/Processor.h"
#include "ucc/ChatSnapshot.h"
#include "ucc/Chats.h"
#include "ucc/ClientImpl.h"
#include "ucc/Error.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/ANetUserInfo.h"
#include "ucc/ui/ClockTimer.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/ResolvTask.h"
#include "ucc/ui/SessionTasks.h"
#include "ucc/ui/UCCRequests.h"

namespace UCC::UI {

namespace {

using infolog::ull;
using infolog::yesNo;

void* vp(const void* p) { return const_cast<void*>(p); }

template <class T, class L>
void appendTask(L& list, T* task) {
  // A task moved over from the queued list may still point at its old neighbour; without the reset
  // the new tail would lead into that chain.
  task->next = nullptr;
  if (list.tail)
    list.tail->next = task;
  else
    list.head = task;
  list.tail = task;
}

template <class L>
size_t countTasks(const L& list) {
  size_t n = 0;
  for (auto* t = list.head; t; t = t->next)
    ++n;
  return n;
}

// Intrusive doubly linked lists through the informations' prev/next. An
// information is linked when it is the head or has a neighbour.
template <class T, class L>
bool isLinked(const L& list, const T* item) {
  return list.head == item || item->prev || item->next;
}

template <class T, class L>
void linkItem(L& list, T* item) {
  // Linking twice does nothing, so callers need not know whether the item is already pending.
  if (isLinked(list, item))
    return;
  item->prev = list.tail;
  item->next = nullptr;
  if (list.tail)
    list.tail->next = item;
  else
    list.head = item;
  list.tail = item;
}

template <class T, class L>
void unlinkItem(L& list, T* item) {
  if (!isLinked(list, item))
    return;
  if (item->prev)
    item->prev->next = item->next;
  else
    list.head = item->next;
  if (item->next)
    item->next->prev = item->prev;
  else
    list.tail = item->prev;
  // isLinked goes by these pointers: with stale ones a later linkItem would take the item for
  // linked and skip it.
  item->prev = item->next = nullptr;
}

template <class L>
size_t countItems(const L& list) {
  size_t n = 0;
  for (auto* i = list.head; i; i = i->next)
    ++n;
  return n;
}

// After a resolve answer: takes what no longer needs the server out of one
// pending list (unlink does it), syncs those that are resolved to the UI and
// counts both outcomes. The list may lose its items while it is walked.
template <class Info, class Unlink>
void settlePending(Resolver& r, Info* head, Unlink unlink, unsigned& resolvedCount, unsigned& remain) {
  for (Info* item = head; item;) {
    // Read before unlink, which clears the item's links.
    Info* next = item->next;
    item->updateResolved(r);
    // With three items of which one still needs information, resolvedCount grows by 2 and remain
    // by 1. An item that needs nothing more but is not resolved counts in resolvedCount too,
    // without a sync.
    if (item->needsInfo()) {
      ++remain;
    } else {
      unlink(item);
      if (item->resolved())
        item->syncUI(r);
      ++resolvedCount;
    }
    item = next;
  }
}

}  // namespace

// The retry wait: a timer on the UI clock, so tests can move time.
class Resolver::RetryWait {
 public:
  explicit RetryWait(boost::asio::io_context& io) : timer(io) {}
  ClockTimer timer;
};

Resolver::Resolver(NetClient* client) : m_client(client) {
  QRV_LOG(Log::MA1, "UCC::UI::Resolver[%p]::Resolver()", vp(this));
  // The timer needs the client's io_context, so without a client m_retry stays null.
  if (client)
    m_retry = std::make_unique<RetryWait>(client->worker().m_ioService);
}

// The pending lists hold links, never references: the maps' releases come
// first, and a guest that goes unlinks itself through its back pointer.
Resolver::~Resolver() {
  for (auto& entry : m_users)
    entry.second->release();
  m_users.clear();
  for (auto& entry : m_chats)
    entry.second->release();
  m_chats.clear();
  abortTasks();
  m_pendingUsers = {};
  m_pendingChats = {};
  // unlinkGuest moves the head on, which ends the loop, and clears the back pointer of guests that
  // are held elsewhere, so that they cannot reach into the destroyed resolver.
  while (AGuestInfo* guest = m_pendingGuests.head)
    unlinkGuest(guest);
  if (m_ownerInfo)
    m_ownerInfo->release();
  if (m_retry)
    m_retry->timer.cancel();
  QRV_LOG(Log::MA1, "UCC::UI::Resolver[%p]::~Resolver()", vp(this));
}

// --- Links -----------------------------------------------------------------

void Resolver::linkUser(ANetUserInfo* user) { linkItem(m_pendingUsers, user); }
void Resolver::unlinkUser(ANetUserInfo* user) { unlinkItem(m_pendingUsers, user); }
void Resolver::linkChat(AChatInfo* chat) { linkItem(m_pendingChats, chat); }
void Resolver::unlinkChat(AChatInfo* chat) { unlinkItem(m_pendingChats, chat); }

// The back pointer goes with the place in the list: set on linking, cleared on unlinking.
void Resolver::linkGuest(AGuestInfo* guest) {
  linkItem(m_pendingGuests, guest);
  guest->resolver = this;
}

void Resolver::unlinkGuest(AGuestInfo* guest) {
  unlinkItem(m_pendingGuests, guest);
  guest->resolver = nullptr;
}

void Resolver::forgetGuest(AGuestInfo* guest) { unlinkGuest(guest); }

size_t Resolver::pendingUserCount() const { return countItems(m_pendingUsers); }
size_t Resolver::pendingChatCount() const { return countItems(m_pendingChats); }
size_t Resolver::pendingGuestCount() const { return countItems(m_pendingGuests); }
size_t Resolver::activeTaskCount() const { return countTasks(m_activeTasks); }
size_t Resolver::queuedTaskCount() const { return countTasks(m_queuedTasks); }

// The first entry of the client's table, which can be this resolver itself. Null after detach or
// while the table is empty.
Resolver* Resolver::mainResolver() const {
  if (!m_client || m_client->resolvers().empty())
    return nullptr;
  return m_client->resolvers()[0].second;
}

// --- Persona ---------------------------------------------------------------

void Resolver::initPersona(uint64_t uid, uint32_t channel) {
  LOG_EVT("UCC::UI::Resolver[%p]::initPersona(%llu, %u)", vp(this), ull(uid), channel);
  m_owner = uid;
  m_channel = channel;
  m_pcm.setPersona(uid);
  // Only the other channels go on: they share the main resolver's call handler and have their
  // persona created in the UI.
  if (channel == 0)
    return;
  if (Resolver* main = mainResolver())
    m_pcm.setCallHandler(main->m_pcm.callHandler());
  if (!m_client)
    return;
  if (AClient* ui = m_client->uiClient()) {
    RefObj::Ptr net(m_client);
    ui->postToUIThread([net, uid] {
      // Asked again on the UI thread, because the UI client seen before the post may be gone by
      // now.
      if (AClient* client = net.as<NetClient>()->uiClient())
        client->findOrCreatePersona(uid);
    });
  }
}

void Resolver::detach() {
  // From here on a posted runTasks, a retry timer or a late resolve answer finds no client and
  // does nothing further, and new tasks are released at once.
  m_client = nullptr;
  if (resolving())
    resetResolve();
}

// --- Tasks -----------------------------------------------------------------

void Resolver::postRunTasks() {
  // The reference keeps the resolver alive until the posted call has run. m_client must be set;
  // callers test it first.
  RefObj::Ptr self(this);
  m_client->postIO([self] { self.as<Resolver>()->runTasks(); });
}

// Takes over the caller's reference, even when the task is refused. A parked task has not asked
// for its objects yet; that happens in enqueueTask after unlock.
void Resolver::addTask(ResolvTask* task) {
  if (!m_client) {
    task->release();
    return;
  }
  if (!locked()) {
    enqueueTask(task);
    return;
  }
  appendTask(m_queuedTasks, task);
}

// Does not look at the lock, so the login, session and unlock tasks that the resolver makes itself
// do not wait for unlock. Takes over the reference as addTask does.
void Resolver::enqueueTask(ResolvTask* task) {
  if (!m_client) {
    task->release();
    return;
  }
  if (!m_client->loggedIn()) {
    LOG_WRN("UCC::UI::Resolver[%p] drop task %p for disconected client", vp(this), vp(task));
    task->drop();
    task->release();
    return;
  }
  // The objects are requested before the task is appended, so an unlock task that getUser or
  // getChat enqueues meanwhile stands ahead of it.
  task->requestObjects(*this);
  task->checkReady(*this);
  appendTask(m_activeTasks, task);
  // Only the head needs a post, as one runTasks walks on to the tasks behind it. When offline,
  // onClientConnected posts it; during a request or a retry wait, the answer does.
  if (m_activeTasks.head == task && m_client->connected() && m_channel != kNoChannel && !resolving() &&
      m_retryCount == 0)
    postRunTasks();
}

void Resolver::abortTasks() {
  while (ResolvTask* task = m_activeTasks.head) {
    // The head moves on before the release, after which the task's next may no longer be read.
    m_activeTasks.head = task->next;
    LOG_DBG("UCC::UI::Resolver[%p] abort active task %p", vp(this), vp(task));
    task->release();
  }
  m_activeTasks.tail = nullptr;
  while (ResolvTask* task = m_queuedTasks.head) {
    m_queuedTasks.head = task->next;
    LOG_DBG("UCC::UI::Resolver[%p] abort queued task %p", vp(this), vp(task));
    task->release();
  }
  m_queuedTasks.tail = nullptr;
}

void Resolver::runTasks() {
  // The posted call may run after detach.
  if (!m_client)
    return;
  while (ResolvTask* task = m_activeTasks.head) {
    // The first task that is not ready stops the walk, which keeps the order. With A ready, B not
    // ready and C ready, only A runs, and C waits behind B.
    if (!task->isReady(*this))
      break;
    // Taken off the list before exec, so an abortTasks or enqueueTask called from within it does
    // not meet the running task. The list's reference is now held by this loop and given back
    // after exec.
    m_activeTasks.head = task->next;
    if (!m_activeTasks.head)
      m_activeTasks.tail = nullptr;
    task->next = nullptr;
    // describe() only when a line is written: it formats text.
    LOG_DBG("UCC::UI::Resolver[%p] run first ready task %s", vp(this), task->describe().c_str());
    // An exception costs only this task: it is logged and released, and the next one gets its
    // turn.
    try {
      task->exec(*m_client, *this);
    } catch (const std::exception& e) {
      LOG_PNC("UCC::UI::Resolver[%p] error in ResolvTask [%s]: %s", vp(this), task->describe().c_str(), e.what());
    }
    task->release();
    // exec may have led to detach.
    if (!m_client)
      return;
  }
  if (ResolvTask* head = m_activeTasks.head)
    LOG_DBG("UCC::UI::Resolver[%p] remain first not ready task %s (total: %u)", vp(this), head->describe().c_str(),
            static_cast<unsigned>(activeTaskCount()));
  // An object can get resolved without a request, for example from a protocol chat's snapshot.
  // Left on the list it would cause a needless request below.
  for (ANetUserInfo* user = m_pendingUsers.head; user;) {
    ANetUserInfo* next = user->next;
    if (user->resolved())
      unlinkUser(user);
    user = next;
  }
  for (AChatInfo* chat = m_pendingChats.head; chat;) {
    AChatInfo* next = chat->next;
    if (chat->resolved())
      unlinkChat(chat);
    chat = next;
  }
  // Runs between the pruning and the test of the lists, so an object that a task links here is
  // still requested in this round.
  for (ResolvTask* task = m_activeTasks.head; task; task = task->next)
    task->checkReady(*this);
  // Pending guests alone start no request.
  if (m_pendingUsers.head || m_pendingChats.head) {
    // One request at a time: the answer to the running or repeated one posts runTasks again.
    if (resolving() || m_retryCount != 0) {
      LOG_DBG("UCC::UI::Resolver[%p] have pending resolve request", vp(this));
      return;
    }
    // Begins the IO that stays open across all retries. It ends on progress, on the last failure
    // or on a disconnect.
    m_client->io_beginIO();
    resolveObjects();
    return;
  }
  // Nothing is pending, so no answer is due that could make the head task ready; waiting on would
  // block the list.
  if (m_activeTasks.head) {
    LOG_PNC("UCC::UI::Resolver[%p] all objects is resolved, but have uncompleted tasks", vp(this));
    raise(0x10005, "All objects is resolved, but have uncompleted tasks");
  }
}

// Reports the error to the client and then closes the protocol client. Needs m_client set.
void Resolver::raise(uint32_t code, const std::string& text) {
  RefObj::Ptr error = RefObj::Ptr::adopt(new Error(3));
  auto* e = error.as<Error>();
  e->category = 3;
  e->description = "Resolve objects";
  e->code = code;
  e->message = text;
  // Kept in a local, so a detach during io_onError does not leave a null pointer for the next
  // call.
  NetClient* client = m_client;
  client->io_onError(e);
  if (ProtocolClient* protocol = client->protocolClient())
    protocol->close();
}

// --- Resolution ------------------------------------------------------------

void Resolver::resolveObjects() {
  LOG_DBG("UCC::UI::Resolver[%p] do resolve objects ...", vp(this));
  // Set before sending, so that an answer handled within sendResolve can clear it.
  m_flags |= kResolving;
  if (sendResolve())
    return;
  LOG_PNC("UCC::UI::Resolver[%p] Fail start resolve request", vp(this));
  m_flags &= ~kResolving;
  raise(0x10005, "Fail start resolve request");
}

void Resolver::onResolveCompleted() {
  // Cleared even without a client, as the request is over either way.
  m_flags &= ~kResolving;
  if (!m_client) {
    LOG_DBG("UCC::UI::Resolver[%p] resolve request completed, but client is inactive", vp(this));
    return;
  }
  LOG_EVT("UCC::UI::Resolver[%p] resolve request completed", vp(this));
  unsigned resolvedCount = 0;
  unsigned remain = 0;
  settlePending(*this, m_pendingUsers.head, [this](ANetUserInfo* user) { unlinkUser(user); }, resolvedCount, remain);
  settlePending(*this, m_pendingChats.head, [this](AChatInfo* chat) { unlinkChat(chat); }, resolvedCount, remain);
  settlePending(*this, m_pendingGuests.head, [this](AGuestInfo* guest) { unlinkGuest(guest); }, resolvedCount, remain);
  LOG_EVT("UCC::UI::Resolver[%p] %u objects resolved, remain %u", vp(this), resolvedCount, remain);
  // Any progress counts: with 1 object resolved and 5 remaining the retry count starts again at 0,
  // and the posted runTasks requests the 5. With both counts 0 the lists were already empty, which
  // is no failure.
  if (resolvedCount > 0 || remain == 0) {
    m_retryCount = 0;
    m_client->io_endIO();
    LOG_DBG("UCC::UI::Resolver[%p] resolve proceses, post runTasks ...", vp(this));
    postRunTasks();
    return;
  }
  // Reached only when objects remain and none was settled; each is logged before the retry.
  for (ANetUserInfo* user = m_pendingUsers.head; user; user = user->next)
    LOG_EVT("UCC::UI::Resolver[%p] user %llu not resolved", vp(this), ull(user->userId));
  for (AGuestInfo* guest = m_pendingGuests.head; guest; guest = guest->next)
    LOG_EVT("UCC::UI::Resolver[%p] guest %llu not resolved", vp(this), ull(guest->guestId));
  for (AChatInfo* chat = m_pendingChats.head; chat; chat = chat->next)
    LOG_EVT("UCC::UI::Resolver[%p] chat %c:%llX:%llX@%llu not resolved", vp(this), INFO_CHAT_ARGS(chat->id));
  onResolveFailed(1, "Zero objects was resolved");
}

void Resolver::onResolveFailed(uint32_t code, const std::string& text) {
  m_flags &= ~kResolving;
  if (!m_client)
    return;
  const bool connected = m_client->connected();
  LOG_FLT("UCC::UI::Resolver[%p] failed code %u [%s] (client connected: %s)", vp(this), code, text.c_str(),
          connected ? "YEs" : "NO");
  if (!connected)
    return;
  ++m_retryCount;
  // If m_maxRetries were 3, the first and second failure would each start a wait, and the third
  // would raise the error.
  if (m_retryCount < m_maxRetries) {
    LOG_DBG("UCC::UI::Resolver[%p] setup retry timer in %u msec", vp(this), m_retryDelayMs);
    auto& timer = m_retry->timer;
    timer.cancel();
    const auto now = UIClock::now();
    const auto delay = std::chrono::duration_cast<UIClock::duration>(std::chrono::milliseconds(m_retryDelayMs));
    // Compared by subtraction, because now + delay could overflow with a clock near its maximum.
    // The wait then ends at that maximum.
    const auto at = now > UIClock::time_point::max() - delay ? UIClock::time_point::max() : now + delay;
    timer.expires_at(at);
    RefObj::Ptr self(this);
    // The error code is ignored, so a cancelled wait arrives in onRetryTimer too. After a
    // disconnect it finds the retry count 0 and sends nothing.
    timer.async_wait([self](const boost::system::error_code&) { self.as<Resolver>()->onRetryTimer(); });
    return;
  }
  m_retryCount = 0;
  m_client->io_endIO();
  raise(code, text);
}

void Resolver::onRetryTimer() {
  if (m_client && m_retryCount != 0) {
    LOG_DBG("UCC::UI::Resolver[%p] retry resolve", vp(this));
    // The retry count stays as it is, so failures in a row add up until the limit.
    resolveObjects();
    return;
  }
  LOG_DBG("UCC::UI::Resolver[%p] ignore retry timer", vp(this));
}

// --- Object informations ---------------------------------------------------

AUserInfo* Resolver::getUser(uint64_t userId) {
  // Returns the information at once, resolved or not, and adds no reference for the caller.
  auto it = m_users.find(userId);
  if (it != m_users.end()) {
    if (m_client && m_client->connected())
      it->second->syncUI(*this);
    return it->second;
  }
  // The owner's information has a reference of its own and can outlive its map entry, as when a
  // disconnect dropped it unresolved.
  if (userId == m_owner && m_ownerInfo)
    return m_ownerInfo;
  ANetUserInfo* user = createUserInfo(userId, nullptr);
  // The map takes over the reference from createUserInfo.
  m_users.emplace(userId, user);
  if (user->resolved() && user->unlocked()) {
    user->syncUI(*this);
    return user;
  }
  // Linked before the task is enqueued, so the runTasks that it posts finds the user pending. A
  // user that is resolved but still locked gets the task without a request.
  if (!user->resolved())
    linkUser(user);
  enqueueTask(new UnlockObjectTask(user));
  return user;
}

// Unlike getUser, this neither creates nor syncs anything.
AUserInfo* Resolver::findUser(uint64_t userId) {
  if (userId == m_owner && m_ownerInfo)
    return m_ownerInfo;
  auto it = m_users.find(userId);
  return it == m_users.end() ? nullptr : it->second;
}

AChatInfo* Resolver::getChat(const UserChatID& id, uint64_t activity, bool onDemand) {
  auto it = m_chats.find(id);
  if (it != m_chats.end()) {
    AChatInfo* chat = it->second;
    // Comes before syncUI, so a chat marked at the last disconnect is already set back to
    // unresolved when it is synced.
    checkReResolve(*chat);
    if (activity != 0)
      chat->touch(activity, true, m_client);
    chat->syncUI(*this);
    return chat;
  }
  LOG_DBG("UCC::UI::Resolver[%p] add new info object for chat %c:%llX:%llX@%llu", vp(this), INFO_CHAT_ARGS(id));
  AChatInfo* chat = createChatInfo(id);
  if (onDemand)
    chat->globalFlags |= AChatInfo::kOnDemand;
  else
    chat->globalFlags &= ~AChatInfo::kOnDemand;
  // Entered before the sync below, so that a nested getChat for the same id finds this chat and
  // makes no second one.
  m_chats.emplace(id, chat);
  chat->touch(activity, false, nullptr);
  // A chat that the protocol layer already holds may be resolved from its snapshot and then needs
  // no request.
  if (RefObj::Ptr held = protocolChat(id)) {
    LOG_DBG("UCC::UI::Resolver[%p] chat %c:%llX:%llX@%llu found in UCC chat manager", vp(this), INFO_CHAT_ARGS(id));
    syncWithProtocolChat(*chat, held);
  }
  if (chat->resolved() && chat->unlocked()) {
    chat->syncUI(*this);
    return chat;
  }
  if (!chat->resolved())
    linkChat(chat);
  enqueueTask(new UnlockObjectTask(chat));
  return chat;
}

AChatInfo* Resolver::findChat(const UserChatID& id) {
  auto it = m_chats.find(id);
  if (it == m_chats.end())
    return nullptr;
  // Creates nothing, yet a lookup can start a new resolve of a marked chat.
  checkReResolve(*it->second);
  return it->second;
}

AGuestInfo* Resolver::getGuest(const UserChatID& chatId, uint64_t guestId) {
  // Creates the chat's information too when it is not known yet. Activity 0 leaves a known chat
  // untouched.
  AChatInfo* chat = getChat(chatId, 0, false);
  if (AGuestInfo* guest = chat->findGuest(guestId))
    return guest;
  AGuestInfo* guest = createGuestInfo(*chat, guestId);
  chat->addGuest(guest);
  guest->release();  // the chat's information holds it
  // Unlike a user or chat, a new guest gets no unlock task: it waits on the pending list, or is
  // unlocked right here if its chat already is.
  if (!guest->resolved())
    linkGuest(guest);
  else if (chat->unlocked() && guest->unlock())
    guest->syncUI(*this);
  return guest;
}

// onClientDisconnected sets the mark, and it is acted on when the chat is next asked for. After a
// reconnect, chats that nobody asks for thus cost no request.
void Resolver::checkReResolve(AChatInfo& chat) {
  if (!(chat.flags & AObjectInfo::kReResolve))
    return;
  LOG_DBG("UCC::UI::Resolver[%p] need re resolve chat %c:%llX:%llX@%llu", vp(this), INFO_CHAT_ARGS(chat.id));
  // The mark goes before the task is enqueued, so a nested getChat or findChat does not start the
  // same work again.
  chat.flags &= ~(AObjectInfo::kResolved | AObjectInfo::kLoaded | AObjectInfo::kReResolve);
  linkChat(&chat);
  enqueueTask(new UnlockObjectTask(&chat));
}

void Resolver::invalidateChat(AChatInfo& chat) {
  if (!chat.invalidate()) {
    LOG_DBG("UCC::UI::Resolver[%p] chat %c:%llX:%llX@%llu is not yet resolved, skip invalidate", vp(this),
            INFO_CHAT_ARGS(chat.id));
    return;
  }
  // The snapshot of a held protocol chat may resolve the chat on the spot, which saves the
  // request.
  if (RefObj::Ptr held = protocolChat(chat.id)) {
    LOG_DBG("UCC::UI::Resolver[%p] chat %c:%llX:%llX@%llu found in UCC chat manager on invalidate, resync", vp(this),
            INFO_CHAT_ARGS(chat.id));
    syncWithProtocolChat(chat, held);
  }
  if (chat.resolved()) {
    if (chat.unlocked())
      chat.syncUI(*this);
    return;
  }
  LOG_DBG("UCC::UI::Resolver[%p] re-resolve chat %c:%llX:%llX@%llu", vp(this), INFO_CHAT_ARGS(chat.id));
  // Only linked, with no task and no post: the request goes out with the next runTasks that finds
  // no other under way.
  linkChat(&chat);
}

// Null when the client, its protocol client or the implementation behind it is missing, just as
// for an unknown chat.
RefObj::Ptr Resolver::protocolChat(const UserChatID& id) const {
  ProtocolClient* protocol = m_client ? m_client->protocolClient() : nullptr;
  ClientImpl* impl = protocol ? protocol->clientImpl() : nullptr;
  return impl ? impl->chats().find(id) : RefObj::Ptr();
}

void Resolver::syncWithProtocolChat(AChatInfo& chat, const RefObj::Ptr& held) {
  // The protocol chat's lock is held only while its fields are copied.
  chat.syncWithSnapshot(held.as<BaseChatImpl>()->snapshot(), *this);
}

void Resolver::setGroup(uint64_t groupId, uint64_t groupOwner, const ContactInfo& info) {
  // The entry keeps a copy, independent of the caller's object. A second call for the same group
  // replaces owner and copy, and the Ptr lets the earlier copy go.
  auto* copy = new ContactInfo();
  copy->copyFrom(info, true);
  GroupEntry& entry = m_groups[groupId];
  entry.owner = groupOwner;
  entry.info = RefObj::Ptr::adopt(copy);
}

void Resolver::dropGroup(uint64_t groupId) {
  for (auto& entry : m_users)
    if (entry.second->onRosterGroupDropped(groupId))
      entry.second->syncUI(*this);
}

// --- Connection events -----------------------------------------------------

void Resolver::onClientConnected(uint32_t channel) {
  m_channel = channel;
  LOG_DBG("UCC::UI::Resolver[%p] client connected with channel %u", vp(this), channel);
  // An anonymous client goes without owner information and roster, so the login task is all it
  // needs.
  if (m_client && m_client->anonymous()) {
    enqueueTask(new LoginOkTask());
  } else {
    // An owner left unresolved must go first: getUser would otherwise hand back the same object
    // once it is out of the map, and no new one would be created.
    if (m_ownerInfo && !m_ownerInfo->resolved()) {
      m_ownerInfo->release();
      m_ownerInfo = nullptr;
    }
    if (!m_ownerInfo) {
      // getUser adds no reference, so the owner takes one here, which the destructor or the next
      // replacement gives back.
      m_ownerInfo = static_cast<ANetUserInfo*>(getUser(m_owner));
      if (m_ownerInfo)
        m_ownerInfo->addRef();
    }
    if (m_client && (m_client->flags() & NetClient::kNoRosterSync)) {
      // With a roster from an earlier session the login need not wait, and the refresh is put off
      // until unlock. Without one the roster is requested now, and onRosterReceived queues the
      // login task.
      if (m_flags & kRosterReceived) {
        m_flags |= kRosterRefreshDue;
        if (channel == 0)
          enqueueTask(new LoginOkTask());
      } else {
        requestRoster();
      }
    } else {
      LOG_EVT("UCC::UI drain missed roster members");
      for (auto& entry : m_users)
        entry.second->endRosterSync(*this);
      enqueueTask(new LoginOkTask());
      enqueueTask(new SessionReadyTask(m_owner, channel));
      // The roster came with the login: the personas on sub channels that
      // waited for it join now.
      const bool first = !(m_flags & kRosterReceived);
      m_flags |= kRosterReceived;
      if (first && channel == 0 && m_client) {
        const auto& table = m_client->resolvers();
        // Entry 0 is the main resolver, so the others begin at 1. Their tasks go on this
        // resolver's list, behind the login task queued above.
        for (size_t i = 1; i < table.size(); ++i) {
          Resolver* other = table[i].second;
          if (other->m_flags & kSubChannelReady)
            enqueueTask(new SubChannelTask(other->m_owner, other->m_channel, other->m_subChannelName));
          if ((other->m_flags & kRosterReceived) && (other->m_flags & kSessionReady))
            enqueueTask(new SessionReadyTask(other->m_owner, other->m_channel));
        }
      }
    }
  }
  // enqueueTask posts nothing while the client is not connected or has no channel, so tasks
  // enqueued in that time are started here.
  const int active = m_activeTasks.head ? 1 : 0;
  const int idle = !resolving() && m_retryCount == 0 ? 1 : 0;
  if (active && idle && m_client) {
    LOG_DBG("UCC::UI::Resolver[%p] have active task, post runTasks ...", vp(this));
    postRunTasks();
  } else {
    LOG_DBG("UCC::UI::Resolver[%p] don't post runTasks (%i,%i)", vp(this), active, idle);
  }
}

void Resolver::onClientDisconnected() {
  // Channel 0 is kept. Any other becomes kNoChannel, which keeps enqueueTask from posting until
  // onClientConnected brings a new number.
  if (m_channel != 0)
    m_channel = kNoChannel;
  abortTasks();
  m_flags &= ~(kSubChannelReady | kSessionReady);
  // Set after the abort: the old queue is gone, and what addTask receives from now on waits for
  // unlock.
  m_flags |= kLocked;
  while (ANetUserInfo* user = m_pendingUsers.head) {
    // Unlinked first, as the list holds no reference and the release below may destroy the user.
    unlinkUser(user);
    LOG_DBG("UCC::UI::Resolver[%p] drop unresolved user %p", vp(this), vp(user));
    auto it = m_users.find(user->userId);
    // The map's reference is given back only if the entry is this very object; another object
    // under the same id keeps its entry.
    if (it != m_users.end() && it->second == user) {
      m_users.erase(it);
      user->release();
    }
  }
  while (AChatInfo* chat = m_pendingChats.head) {
    unlinkChat(chat);
    LOG_DBG("UCC::UI::Resolver[%p] drop unresolved chat %p", vp(this), vp(chat));
    auto it = m_chats.find(chat->id);
    if (it != m_chats.end() && it->second == chat) {
      m_chats.erase(it);
      chat->release();
    }
  }
  // Without a session nobody's presence is known: the UI shows each user
  // whose presence this cleared offline until the next session tells it
  // afresh, rather than the presence of before.
  for (auto& entry : m_users) {
    entry.second->clearStatuses();
    entry.second->syncUI(*this);
  }
  for (auto& entry : m_chats)
    entry.second->flags |= AObjectInfo::kInSync;
  // Ends the IO that runTasks began. The test must come before the retry count and the flag are
  // cleared below.
  if ((resolving() || m_retryCount != 0) && m_client)
    m_client->io_endIO();
  // Zeroed before the cancel, so the handler of the cancelled wait sends no request.
  m_retryCount = 0;
  if (m_retry)
    m_retry->timer.cancel();
  if (resolving()) {
    resetResolve();
    m_flags &= ~kResolving;
  }
  for (auto& entry : m_chats) {
    AChatInfo* chat = entry.second;
    // The chat stays in the map with its old data, and checkReResolve requests it anew when it is
    // next asked for.
    if (chat->resolved() && !chat->removed())
      chat->flags |= AObjectInfo::kReResolve;
  }
  // The test still tells the main channel, since only channels other than 0 were changed above.
  m_pcm.onDisconnected(m_channel == 0);
}

void Resolver::unlock() {
  LOG_INF("UCC::UI::Resolver[%p] unlock for persona %llu with %u queued tasks", vp(this), ull(m_owner),
          static_cast<unsigned>(queuedTaskCount()));
  // Cleared before the queue is worked off, so a task that comes through addTask meanwhile goes
  // straight to the active list and not into the emptied queue.
  m_flags &= ~kLocked;
  m_pcm.unlock();
  for (auto& entry : m_chats)
    entry.second->flags &= ~AObjectInfo::kInSync;
  ResolvTask* task = m_queuedTasks.head;
  m_queuedTasks = {};
  while (task) {
    // Read before enqueueTask, which resets next or may release the task.
    ResolvTask* next = task->next;
    enqueueTask(task);
    task = next;
  }
  // The refresh that onClientConnected put off.
  if (m_flags & kRosterRefreshDue)
    requestRoster();
}

void Resolver::onRosterReceived() {
  LOG_INF("UCC::UI::Resolver[%p] roster for persona %llu received", vp(this), ull(m_owner));
  m_flags &= ~kRosterRefreshDue;
  for (auto& entry : m_users)
    entry.second->endRosterSync(*this);
  // For a refresh the work ends here: the tasks that waited for a roster were queued when the
  // first one came.
  if (m_flags & kRosterReceived)
    return;
  m_flags |= kRosterReceived;
  if (m_channel == 0) {
    // With kNoRosterSync the login task waits for this first roster, and tasks of personas on
    // other channels follow it in the same list.
    enqueueTask(new LoginOkTask());
    if (m_client) {
      const auto& table = m_client->resolvers();
      for (size_t i = 1; i < table.size(); ++i) {
        Resolver* other = table[i].second;
        if (other->m_flags & kSubChannelReady)
          enqueueTask(new SubChannelTask(other->m_owner, other->m_channel, other->m_subChannelName));
        if ((other->m_flags & kRosterReceived) && (other->m_flags & kSessionReady))
          enqueueTask(new SessionReadyTask(other->m_owner, other->m_channel));
      }
    }
  }
  Resolver* main = mainResolver();
  // A session task needs the main roster, this persona's roster and the ready session. Whichever
  // comes last queues it: this test covers a roster after the session, and onSessionReady the
  // other order.
  if (main && (main->m_flags & kRosterReceived) && (m_flags & kSessionReady))
    main->enqueueTask(new SessionReadyTask(m_owner, m_channel));
}

void Resolver::onSessionReady() {
  m_flags |= kSessionReady;
  m_pcm.onSessionReady();
  // With the roster of the login the connection already queued it.
  if (m_client && !(m_client->flags() & NetClient::kNoRosterSync))
    return;
  Resolver* main = mainResolver();
  if ((m_flags & kRosterReceived) && main && (main->m_flags & kRosterReceived))
    main->enqueueTask(new SessionReadyTask(m_owner, m_channel));
}

void Resolver::onSubChannelReady(const std::string& name) {
  // Stored even when the main roster is still missing, as the main resolver reads the name later
  // to queue the task itself.
  m_subChannelName = name;
  m_flags |= kSubChannelReady;
  Resolver* main = mainResolver();
  if (main && (main->m_flags & kRosterReceived))
    main->enqueueTask(new SubChannelTask(m_owner, m_channel, m_subChannelName));
}

void Resolver::prepareRosterSync() {
  LOG_EVT("UCC::UI prepare roster to sync");
  for (auto& entry : m_users)
    entry.second->resetRosterSync();
}

void Resolver::sendRosterRequest() {
  ProtocolClient* protocol = m_client ? m_client->protocolClient() : nullptr;
  ClientImpl* impl = protocol ? protocol->clientImpl() : nullptr;
  if (!impl)
    return;
  (new UCCSyncRosterRequest(*m_client, *impl, *this))->send();
}

void Resolver::requestRoster() {
  LOG_INF("UCC::UI::Resolver[%p] request roster for persona %llu", vp(this), ull(m_owner));
  sendRosterRequest();
  for (auto& entry : m_users)
    entry.second->resetRosterSync();
}

// --- Debug output ----------------------------------------------------------

namespace {
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the whole text needs, not what fitted: for 1500 characters only
  // the 1023 in the buffer are appended. A negative result, an error, appends nothing.
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0)
    out.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}
}  // namespace

void Resolver::dumpSummary(std::string& out) const {
  appendf(out, "Resolver for owner %llu channel %u, locked: %s, have request: %s : [%llu] [%s] [%s]\r\n", ull(m_owner),
          m_channel, yesNo(locked()), yesNo(resolving()), ull(m_ownerInfo ? m_ownerInfo->userId : 0),
          m_ownerInfo ? m_ownerInfo->firstName.c_str() : "N/A", m_ownerInfo ? m_ownerInfo->lastName.c_str() : "N/A");
}

void Resolver::dump(std::string& out) const {
  dumpSummary(out);
  appendf(out, "  users: %u (unresolved %u), chats: %u (unresolved: %u), active tasks: %u, queued tasks: %u\r\n",
          static_cast<unsigned>(m_users.size()), static_cast<unsigned>(pendingUserCount()),
          static_cast<unsigned>(m_chats.size()), static_cast<unsigned>(pendingChatCount()),
          static_cast<unsigned>(activeTaskCount()), static_cast<unsigned>(queuedTaskCount()));
  for (const auto& entry : m_users) {
    const ANetUserInfo* u = entry.second;
    std::string groups = "[";
    for (const uint64_t* g = u->groupsBegin(); g != u->groupsEnd(); ++g) {
      if (g != u->groupsBegin())
        groups += ", ";
      groups += std::to_string(*g);
    }
    groups += "]";
    appendf(out, "User %llu [%s] [%s] [%s], groups: %s, resolved: %s\r\n", ull(entry.first), u->displayName.c_str(),
            u->firstName.c_str(), u->lastName.c_str(), groups.c_str(), yesNo(u->resolved()));
  }
  for (const auto& entry : m_chats)
    appendf(out, "Chat %c:%llX:%llX@%llu version: %llu, resolved: %s\r\n", INFO_CHAT_ARGS(entry.first),
            ull(entry.second->version), yesNo(entry.second->resolved()));
  if (m_activeTasks.head) {
    out += "Active tasks:\r\n";
    for (ResolvTask* t = m_activeTasks.head; t; t = t->next)
      appendf(out, "    Task %s\r\n", t->describe().c_str());
  }
  if (m_queuedTasks.head) {
    out += "Queued tasks:\r\n";
    for (ResolvTask* t = m_queuedTasks.head; t; t = t->next)
      appendf(out, "    Task %s\r\n", t->describe().c_str());
  }
}

void Resolver::dumpUser(uint64_t userId, std::string& out) const {
  auto it = m_users.find(userId);
  if (it == m_users.end()) {
    appendf(out, "User %llu not found\r\n", ull(userId));
    return;
  }
  it->second->dump(out);
}

void Resolver::dumpGroup(uint64_t groupId, std::string& out) const {
  auto it = m_groups.find(groupId);
  if (it == m_groups.end()) {
    appendf(out, "Group %llu not found\r\n", ull(groupId));
    return;
  }
  const auto* info = it->second.info.as<ContactInfo>();
  appendf(out, "Group %llu\r\nOwner %llu\r\nWidget %llu\r\nSocial id count %u\r\n", ull(groupId),
          ull(it->second.owner), ull(info->userId), static_cast<unsigned>(info->socialIds.size()));
}

}  // namespace UCC::UI
