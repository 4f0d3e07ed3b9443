/*
 * Keeps a persona's chats in two structures at once: maps by id and by UUID for lookup, and a
 * linked list in display order. Server data enters through applyChatInfo, which updates a known
 * chat, completes a locally started one found by its UUID, or creates a new one and places it.
 * Activity changes then move a chat within the list, and each insertion renumbers the places. The
 * maps and the list hold separate references, so a chat can be known without being placed, as
 * on-demand chats and the assistant chat are. Recent chats are loaded page by page, one request at
 * a time, with m_pendingRecent marking the one in progress.
 */
#include "ucc/ui/AChatsList.h"

#include <vector>

#include "InfoLog.h"
#include "common/Logger.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/APersona.h"
#include "ucc/PhoneNumberUID.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/RequestTracker.h"

namespace UCC::UI {

namespace {

bool favourite(const AChat* c) { return c->info().appFlags & AChatInfo::kFavorite; }

// Favourites first, then the latest activity; equal keys give false.
bool defaultBefore(const AChat* a, const AChat* b) {
  // The flag is compared before the time, so a favourite with old activity still precedes a busy
  // chat that is not one.
  if (favourite(a) != favourite(b))
    return favourite(a);
  return a->info().la > b->info().la;
}

bool defaultAfter(const AChat* a, const AChat* b) { return defaultBefore(b, a); }

}  // namespace

NetClient* BaseChatsList::client() const { return m_client.as<NetClient>(); }

BaseChatsList::BaseChatsList(NetClient* client, uint32_t recentType)
    : m_client(client), m_recentType(recentType), m_after(defaultAfter), m_before(defaultBefore) {}

BaseChatsList::~BaseChatsList() {
  // Each unlink gives back the list's reference and advances m_first, which ends the loop.
  while (m_first)
    unlink(m_first);
}

void BaseChatsList::setComparators(Order after, Order before) {
  // An empty function restores the default order. Chats already linked keep their positions until
  // they are moved or resorted.
  m_after = after ? std::move(after) : Order(defaultAfter);
  m_before = before ? std::move(before) : Order(defaultBefore);
}

AChatInfo* BaseChatsList::createChatInfo(uint64_t high, uint64_t low, uint32_t kind) {
  const UserChatID id(high, low, m_owner ? m_owner->uid() : 0);
  // Kind 0 means derive it from the id: 4 for a conference, 2 for another group, 1 for everything
  // else. A nonzero kind is taken as given.
  return kind != 0 ? new AChatInfo(id, kind) : new AChatInfo(id, id.isGroup() ? (id.isConference() ? 4 : 2) : 1);
}

AChat* BaseChatsList::createChat(AChatInfo* info) { return new AChat(info, chatPersona()); }

// A list without an owner acts for the client's main persona. The result is null when there is no
// client or no root either.
APersona* BaseChatsList::chatPersona() const {
  if (m_owner)
    return m_owner;
  NetClient* net = client();
  AClient* root = net ? net->uiClient() : nullptr;
  return root ? root->mainPersona() : nullptr;
}

AChat* BaseChatsList::findChat(const UserChatID& chat) {
  auto it = m_byId.find(chat);
  return it == m_byId.end() ? nullptr : it->second.as<AChat>();
}

AChat* BaseChatsList::findByUUID(const std::string& uuid) const {
  auto it = m_byUUID.find(uuid);
  return it == m_byUUID.end() ? nullptr : it->second.as<AChat>();
}

// The first chat has no prev, so it is recognised by comparing it with m_first.
bool BaseChatsList::placed(AChat* chat) const { return chat->prev || m_first == chat; }

// The chat must be linked. The list's reference is released last, and that may be the final one,
// so callers that go on using the chat hold their own.
void BaseChatsList::unlink(AChat* chat) {
  ++m_linkVersion;
  (chat->prev ? chat->prev->next : m_first) = chat->next;
  (chat->next ? chat->next->prev : m_last) = chat->prev;
  chat->prev = chat->next = nullptr;
  chat->release();
}

// Links the chat, taking a reference that unlink later releases. The ends are tried first, then
// the list is walked from the back. With activities 9, 7, 3 and a new 5, the walk stops at 3
// because 5 belongs after 7, so 5 lands before 3. A chat equal to another goes in front of it. An
// unordered list just appends.
void BaseChatsList::insertChat(AChat* chat, bool notify) {
  const int32_t previous = chat->place;
  chat->addRef();
  AChat* before = nullptr;  // the chat goes right before this one; null: at the end
  if (!m_ordered || !m_first) {
    before = nullptr;
  } else if (m_before(chat, m_first)) {
    before = m_first;
  } else if (m_after(chat, m_last)) {
    before = nullptr;
  } else {
    AChat* at = m_last;
    while (at->prev && !m_after(chat, at->prev))
      at = at->prev;
    before = at;
  }
  ++m_linkVersion;
  chat->next = before;
  chat->prev = before ? before->prev : m_last;
  (chat->prev ? chat->prev->next : m_first) = chat;
  (before ? before->prev : m_last) = chat;
  // All places are rewritten, but onChatPlaced is raised for the inserted chat alone, with the
  // place it had before.
  int32_t place = 0;
  for (AChat* c = m_first; c; c = c->next)
    c->place = place++;
  onChatPlaced(chat, previous);
  if (notify)
    onListChanged();
}

void BaseChatsList::resort(bool notify) {
  if (!m_ordered)
    return;
  bool moved = false;
  for (AChat* c = m_first; c && c->next;) {
    AChat* n = c->next;
    // A chat that belongs before its predecessor is taken out and inserted anew, while c stays and
    // is compared with its next neighbour. For 5, 9, 7 the 9 moves to the front, then the 7 goes
    // between 9 and 5.
    if (m_before(n, c)) {
      // unlink releases the list's reference, so the chat is held until insertChat takes a new
      // one.
      RefObj::Ptr keep(n);
      unlink(n);
      insertChat(n, false);
      moved = true;
      continue;
    }
    c = n;
  }
  if (moved || notify)
    onListChanged();
}

void BaseChatsList::placeChat(AChat* chat) {
  // An on-demand chat stays reachable through the maps but never enters the list by this path.
  if (chat->info().globalFlags & AChatInfo::kOnDemand) {
    LOG_EVT("UCC::UI: don't place ondemand chat %p %c:%llX:%llX@%llu", static_cast<void*>(chat),
            INFO_CHAT_ARGS(chat->id()));
    return;
  }
  if (placed(chat))
    return;
  insertChat(chat, true);
}

void BaseChatsList::repositionChat(AChat* chat) {
  if (!m_ordered || (chat->info().globalFlags & AChatInfo::kOnDemand) || !placed(chat))
    return;
  // Only this chat's key has changed, so comparing it with its two neighbours is enough to tell
  // whether it must move. If the order still holds, nothing is relinked and no callback fires.
  if ((chat->prev && m_before(chat, chat->prev)) || (chat->next && m_after(chat, chat->next))) {
    RefObj::Ptr keep(chat);
    unlink(chat);
    insertChat(chat, true);
  }
}

// Returns whether the activity changed; the position is checked only in that case.
bool BaseChatsList::touchChat(AChat* chat, uint64_t la) {
  if (!chat->touch(la))
    return false;
  repositionChat(chat);
  return true;
}

// Unlike insertChat, this reports each chat whose place differs, with its old place, and leaves
// the others alone.
void BaseChatsList::renumber(bool notify) {
  bool changed = false;
  int32_t place = 0;
  for (AChat* c = m_first; c; c = c->next, ++place) {
    if (c->place == place)
      continue;
    const int32_t previous = c->place;
    c->place = place;
    onChatPlaced(c, previous);
    changed = true;
  }
  if (changed && notify)
    onListChanged();
}

bool BaseChatsList::dropChat(AChat* chat) {
  const UserChatID& id = chat->id();
  // Removal is a two-step matter: the chat must already carry kRemoved, or the call is refused and
  // nothing changes.
  if (!(chat->flags & AChat::kRemoved)) {
    LOG_PNC("UCC::UI can't drop chat %c:%llX:%llX remove flag is not set", id.letter(),
            static_cast<unsigned long long>(id.high), static_cast<unsigned long long>(id.low));
    return false;
  }
  LOG_INF("UCC::UI drop chat %c:%llX:%llX ...", id.letter(), static_cast<unsigned long long>(id.high),
          static_cast<unsigned long long>(id.low));
  // The list and the maps give up their references below, so this one keeps the chat, and the id
  // reference taken from it, valid until onRemoved has run.
  RefObj::Ptr keep(chat);
  if (placed(chat))
    unlink(chat);
  chat->place = -1;
  m_byId.erase(chat->id());
  if (!chat->info().uuid.empty())
    m_byUUID.erase(chat->info().uuid);
  chat->onRemoved();
  if (m_ordered)
    renumber(true);
  return true;
}

// Moves a chat from the UUID map to the id map. The chat's id must already be set, since it is the
// key used here.
void BaseChatsList::bindChatId(AChat* chat) {
  RefObj::Ptr keep(chat);
  m_byId[chat->id()] = keep;
  if (!chat->info().uuid.empty())
    m_byUUID.erase(chat->info().uuid);
}

void BaseChatsList::refileChat(AChat* chat, const UserChatID& old) {
  // The old entry may hold the last reference, for example for an on-demand chat, so the chat is
  // held while it changes keys.
  RefObj::Ptr keep(chat);
  if (!old.isNull())
    m_byId.erase(old);
  bindChatId(chat);
}

AChat* BaseChatsList::getChat(const UserChatID& requested, bool onDemand) {
  if (AChat* found = findChat(requested))
    return found;
  UserChatID id = requested;
  // The kind comes from the top four bits of the high part plus one: bits 0 give kind 1, bits 1
  // give kind 2, bits 3 give kind 4.
  uint32_t kind = static_cast<uint32_t>(requested.high >> 60) + 1;
  const uint64_t own = m_owner ? m_owner->uid() : requested.owner;
  // A zero id is answered with the chat of the user with himself, both halves being the own id.
  // The high half is cut to 60 bits, as its top four carry the kind. It is looked up again because
  // the id has changed.
  if (requested.high == 0 && requested.low == 0) {
    LOG_PNC("UCC::UI requested zero chat, return self chat instead");
    id = UserChatID(own & 0x0FFFFFFFFFFFFFFFull, own, own);
    kind = 0;
    if (AChat* self = findChat(id))
      return self;
  }
  id.owner = own;
  auto* info = kind != 0 ? new AChatInfo(id, kind) : new AChatInfo(id, 1);
  if (onDemand)
    info->globalFlags |= AChatInfo::kOnDemand;
  AChat* chat = createChat(info);
  info->release();
  chat->initMembers();
  // The map adopts the creating reference, and insertChat adds the list's own. Filing comes first,
  // so a callback raised by the insertion can already find the chat.
  m_byId[id] = RefObj::Ptr::adopt(chat);
  if (!onDemand)
    insertChat(chat, true);
  else
    LOG_EVT("UCC::UI: don't place ondemand chat %p %c:%llX:%llX@%llu", static_cast<void*>(chat), INFO_CHAT_ARGS(id));
  // The server is asked about the chat only once the owner is ready; until then the caller gets
  // the local object.
  if (m_owner && m_owner->ready())
    if (NetClient* net = client())
      net->resolveChat(id, onDemand);
  return chat;
}

// Finds the target by id first, then by UUID. The caller keeps its reference to info, because a
// new chat is built on a clone.
AChat* BaseChatsList::applyChatInfo(AChatInfo* info) {
  if (AChat* chat = info->id.isNull() ? nullptr : findChat(info->id)) {
    touchChat(chat, info->la);
    chat->sync(info);
    return chat;
  }
  if (AChat* chat = info->uuid.empty() ? nullptr : findByUUID(info->uuid)) {
    LOG_DBG("UCC::UI::AChatsList found not started chat by UUID [%s]", info->uuid.c_str());
    // bindChatId erases the UUID entry, so the chat is held until onStarted has run.
    RefObj::Ptr keep(chat);
    // The id must be filled in before bindChatId files the chat under it. The owner part is left
    // as it was.
    chat->info().id.high = info->id.high;
    chat->info().id.low = info->id.low;
    chat->sync(info);
    bindChatId(chat);
    // Actions gathered before the chat had an id can go on now, so the chat is opened for them.
    if (!chat->actions().empty())
      chat->open(true);
    chat->onStarted();
    return chat;
  }
  AChatInfo* copy = static_cast<AChatInfo*>(info->clone());
  AChat* chat = createChat(copy);
  copy->release();
  chat->initMembers();
  if (info->id.isNull())
    m_byUUID[info->uuid] = RefObj::Ptr::adopt(chat);
  else
    m_byId[info->id] = RefObj::Ptr::adopt(chat);
  placeChat(chat);
  return chat;
}

uint64_t BaseChatsList::latestActivity() const {
  if (!m_first)
    return 0;
  uint64_t newest = m_first->info().la;
  // Favourites at the head are skipped, and the walk stops at the first other chat, which is the
  // newest of its group in the default order. With favourites at 50 and 20 followed by 80 and 70,
  // the result is 80.
  for (AChat* c = m_first; c; c = c->next)
    if (!favourite(c)) {
      if (c->info().la > newest)
        newest = c->info().la;
      break;
    }
  return newest;
}

AChat* BaseChatsList::startNewChat(const NewChat& record) {
  AChatInfo* info = createChatInfo(0, 0, record.kind);
  // Until the server assigns an id, this UUID is the key by which applyChatInfo recognises the
  // chat.
  info->uuid = NetClient::newUUID();
  if (!record.title.empty())
    info->profile.title = record.title;
  info->profile.writeDescription();
  for (uint64_t uid : record.members)
    info->members[uid] = MRSInfo();
  if (m_owner)
    info->members[m_owner->uid()] = MRSInfo();
  // An activity beyond the newest one puts the chat ahead of all others that are not favourites in
  // the default order.
  info->touch(latestActivity() + 0x1234, false, nullptr);
  const std::string uuid = info->uuid;
  AChat* chat = applyChatInfo(info);
  info->release();
  if (!chat)
    return nullptr;
  chat->flags |= AChat::kCreatedLocally;
  if (record.source)
    chat->sourcePeer = record.source->peerUID();
  chat->info().globalFlags = record.globalFlags;
  // Without a ready owner the chat exists only locally and is not started here.
  if (m_owner && m_owner->ready())
    chat->startChat();
  return chat;
}

AChat* BaseChatsList::startChat(const std::set<uint64_t>& members, const std::string& title, AChat* origin,
                                uint32_t kind) {
  NewChat record;
  record.members = members;
  record.title = title;
  record.source = origin;
  record.kind = kind;
  return startNewChat(record);
}

void BaseChatsList::onDisconnected() {
  for (auto& [id, chat] : m_byId)
    chat.as<AChat>()->onDisconnected();
}

// --- Recent chats ----------------------------------------------------------------

void BaseChatsList::loadRecent(uint32_t count) {
  if (m_pendingRecent != 0) {
    LOG_PNC("Vesk::ChatList[%p]::loadRecent(%u) ignored, chats loading already in progress", static_cast<void*>(this),
            count);
    return;
  }
  if (count == 0) {
    LOG_PNC("Ignore zero quantity");
    return;
  }
  // The count doubles as the marker of a load in progress. It is set before the owner check, so
  // requestRecent can send the request later.
  m_pendingRecent = count;
  if (m_owner && m_owner->ready()) {
    sendRecent();
    return;
  }
  LOG_EVT("UCC::UI::BaseChatsList[%p] owner %llu load %u recent chats type %u requested, wait for owner ready",
          static_cast<void*>(this), static_cast<unsigned long long>(m_owner ? m_owner->uid() : 0), count, m_recentType);
}

void BaseChatsList::sendRecent() {
  NetClient* net = client();
  // Returning here leaves m_pendingRecent set, so the request remains due and can be sent by a
  // later requestRecent.
  if (!net || !net->protocolClient())
    return;
  LOG_EVT("UCC::UI::BaseChatsList[%p] owner %llu try load %u recent chats type %u", static_cast<void*>(this),
          static_cast<unsigned long long>(m_owner ? m_owner->uid() : 0), m_pendingRecent, m_recentType);
  const int32_t channel = m_owner ? m_owner->channel() : 0;
  const uint32_t cookie = net->protocolClient()->requestRecentChats(static_cast<uint32_t>(channel < 0 ? 0 : channel),
                                                                    m_lastRecentTs, m_pendingRecent, m_recentType);
  // The tracker's callback holds the list, which therefore outlives the request even if everyone
  // else lets go of it.
  RefObj::Ptr self(this);
  net->requestTrackers().add(new F1RequestTracker(cookie, [self](const ProgressStatus& s) {
    self.as<BaseChatsList>()->onRecentAnswer(s);
  }));
}

// Sends a load that is still pending, then resyncs the chats filed by id.
void BaseChatsList::requestRecent() {
  if (m_pendingRecent != 0)
    sendRecent();
  for (auto& [id, chat] : m_byId)
    chat.as<AChat>()->resync();
}

void BaseChatsList::onRecentAnswer(const ProgressStatus& status) {
  if (status.state == ProgressStatus::Done) {
    // A zero version leaves the previous stamp, so the next page still starts from a known
    // position.
    if (status.version != 0)
      m_lastRecentTs = MessageTS(status.version);
    const auto received = static_cast<uint32_t>(status.value);
    // Fewer chats than asked for means the end was reached: 15 of 20 completes the load, 20 of 20
    // does not. The comparison has to come before the pending count is cleared.
    m_completed = received < m_pendingRecent;
    m_pendingRecent = 0;
    onLoadRecent(received);
    return;
  }
  if (status.state != ProgressStatus::Failed)
    return;
  // Cleared before the callback, so that the handler may call loadRecent again at once.
  m_pendingRecent = 0;
  onLoadRecentFailed(status.code, status.text);
}

void BaseChatsList::onLoadRecent(uint32_t count) {
  LOG_EVT("UCC::UI::BaseChatsList[%p] load %u recent chats, last TS: %u.%u, is completed: %s",
          static_cast<void*>(this), count, m_lastRecentTs.high(), m_lastRecentTs.low(), m_completed ? "YES" : "NO");
}

void BaseChatsList::onLoadRecentFailed(uint32_t code, const std::string& text) {
  LOG_PNC("UCC::UI::BaseChatsList[%p] load recent fail %u: %s", static_cast<void*>(this), code, text.c_str());
}

AChat* AChatsList::findOrCreatePrivateChat(uint64_t peer) {
  const uint64_t own = owner() ? owner()->uid() : 0;
  // The smaller id becomes the high part, so both sides build the same pair: own 7 with peer 3
  // gives 3 and 7, and so does own 3 with peer 7. The mask is applied after the comparison and
  // only to the high part.
  uint64_t high = own < peer ? own : peer;
  const uint64_t low = own < peer ? peer : own;
  high &= 0x0FFFFFFFFFFFFFFFull;
  const UserChatID id(high, low, own);
  if (AChat* found = findChat(id))
    return found;
  auto* info = new AChatInfo(id, 1);
  info->touch(newestActivity() + 4660, false, nullptr);
  info->members[own] = MRSInfo();
  info->members[peer] = MRSInfo();
  applyChatInfo(info);
  info->release();
  // applyChatInfo worked on a clone, so the chat is looked up again by the id both share.
  return findChat(id);
}

// --- A persona's list: numbers, favourites and the assistant chat -----------------------

AChat* AChatsList::assistantChat() const { return m_assistant.as<AChat>(); }

// The assistant chat is a private one whose peer id is 0, and it counts as such only when the
// client has the option set.
bool AChatsList::isAssistant(AChat* chat) const {
  NetClient* net = client();
  return net && (net->flags() & kAssistantOption) && chat->isPrivate() && chat->peerUID() == 0;
}

void AChatsList::placeChat(AChat* chat) {
  if (isAssistant(chat)) {
    LOG_DBG("UCC::UI::AChatsList[%p] assign assistant chat to %p", static_cast<void*>(this), static_cast<void*>(chat));
    // Kept in its own reference instead of the list, so it takes no place among the ordinary
    // chats.
    m_assistant = RefObj::Ptr(chat);
    return;
  }
  BaseChatsList::placeChat(chat);
}

void AChatsList::repositionChat(AChat* chat) {
  if (isAssistant(chat))
    return;
  BaseChatsList::repositionChat(chat);
}

void AChatsList::onMyNumberChanged() {
  // The chats are collected with references first, because an update may move or release a chat
  // and so break a walk along next. Only placed private chats whose peer id has 1 in its top byte
  // are taken.
  std::vector<RefObj::Ptr> phoneChats;
  for (AChat* chat = first(); chat; chat = chat->next)
    if (chat->isPrivate() && (chat->peerUID() >> 56) == 1)
      phoneChats.emplace_back(chat);
  for (auto& chat : phoneChats)
    chat.as<AChat>()->updateNumberChangeMessage();
}

void AChatsList::setPrivateChatFavorite(uint64_t peer, bool on) {
  // Marking a peer as favourite creates the private chat if there is none yet, even when the flag
  // is being switched off.
  if (AChat* chat = findOrCreatePrivateChat(peer))
    chat->setFavorite(on, true);
}

AChat* AChatsList::findOrCreatePrivateChatByNumber(const std::string& number) {
  return findOrCreatePrivateChat(phoneNumberToUID(number));
}

}  // namespace UCC::UI
