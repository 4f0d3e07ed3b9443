/*
 * Keeps launched chats up to date from incoming packets and builds the packets sent for them.
 * Launches and room events change a chat's members, guests and texts under its own lock, and a
 * room takes a change only with a newer version than it holds. The handles send in two ways: some
 * post a request and return its cookie, others hand the packet straight to the client and return
 * nothing. Each chat holds a counted reference to its client, so a chat left in the manager keeps
 * that client alive until remove, clear or a leave drops it.
 */
#include "ucc/Chats.h"

#include <cstring>

#include "common/EventLoop.h"
#include "common/Logger.h"
#include "ucc/ClientImpl.h"
#include "ucc/ConfInvite.h"
#include "ucc/Requests.h"
#include "ucp/pkt/ChatPackets.h"
#include "ucp/pkt/MessagePackets.h"
#include "ucp/pkt/SessionPackets.h"
#include "ucp/pkt/Wire.h"

namespace UCC {

using UCP::PKT::BasePacket;
using UCP::PKT::KVPacket;
namespace PKT = UCP::PKT;

namespace {

// A record is three 64-bit numbers: the user id at offset 0, the first mark at 8 and the second
// mark at 16.
constexpr uint32_t kMemberRecord = 24;

// The log formats use %llu and %llX, while uint64_t is plain unsigned long on some platforms; the
// cast makes the variadic arguments match on all of them.
unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }

// The chat id's log parts: letter, high, low, owner.
#define CHAT_ARGS(id) (id).letter(), ull((id).high), ull((id).low), ull((id).owner)

// Calls f(user id, marks) for each whole 24-byte record of a key-50 entry.
template <class F>
void forEachMember(const KVPacket::Cursor& c, F&& f) {
  const Utils::StrRef bytes = KVPacket::getString(c);
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  // The bound is tested for the whole record, so a short tail is never read: an entry of 60 bytes
  // gives the records at 0 and 24, and its last 12 bytes are ignored. An empty entry gives no
  // call.
  for (size_t i = 0; i + kMemberRecord <= bytes.length(); i += kMemberRecord) {
    MRSInfo marks;
    marks.first = UCP::Wire::u64(p + i + 8);
    marks.second = UCP::Wire::u64(p + i + 16);
    f(UCP::Wire::u64(p + i), marks);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// A chat

BaseChatImpl::BaseChatImpl(const UserChatID& chat, uint32_t channel, uint32_t chatTag, ClientImpl& client)
    : m_client(&client), m_chat(chat), m_channel(channel), m_tag(chatTag) {
  QRV_LOG(Log::MA1, "UCC::BaseChatImpl[%p %c:%llX:%llX@%llu]::BaseChatImpl(%u, %u)", static_cast<void*>(this),
          CHAT_ARGS(m_chat), channel, chatTag);
}

BaseChatImpl::~BaseChatImpl() {
  QRV_LOG(Log::MA1, "UCC::BaseChatImpl[%p %c:%llX:%llX@%llu]::~BaseChatImpl()", static_cast<void*>(this),
          CHAT_ARGS(m_chat));
}

std::string BaseChatImpl::sessionText() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_sessionText;
}

void BaseChatImpl::setSessionText(const std::string& text) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_sessionText = text;
}

// The number of key 11, which snapshot() hands out as lastActivity. It is not the version that
// orders room events; that one is GroupChatImpl::roomVersion().
uint64_t BaseChatImpl::chatVersion() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_version;
}

// Returns a copy, so that the caller can walk it without the lock while the network thread goes on
// changing the original.
std::map<uint64_t, MRSInfo> BaseChatImpl::members() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_members;
}

std::map<uint64_t, GuestInfo> BaseChatImpl::guests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_guests;
}

uint64_t BaseChatImpl::value78() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_value78;
}

bool BaseChatImpl::flag79() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_flag79;
}

ChatSnapshot BaseChatImpl::snapshot() const {
  ChatSnapshot out;
  out.chat = m_chat;
  out.group = isGroup();
  // The id and the class are fixed at construction and need no lock. All that follows is copied
  // under this one hold, so members, guests and texts belong to the same moment.
  std::lock_guard<std::mutex> guard(m_lock);
  out.lastActivity = m_version;
  out.members = m_members;
  out.guests = m_guests;
  out.lastUsedNumber = m_value78;
  out.lastUsedNumberOtt = m_flag79;
  // Runs with m_lock held, and the mutex is not recursive: an override must read the fields
  // directly and not through locking getters such as subject().
  fillSnapshot(out);
  return out;
}

uint32_t BaseChatImpl::sendMessage(const ChatMessage& message) {
  // The getter copies the text and lets go of the lock, so no chat lock is held while the packet
  // is built and the request posted.
  const std::string session = sessionText();
  UCP::MessageInfo info = message.messageInfo();
  info.key31 = session;
  auto* packet = new PKT::ChatMessage(m_chat.wire(), chatTag(), info);
  packet->setChannel(static_cast<uint8_t>(m_channel));
  const uint32_t cookie = client().nextCookie();
  (new ChatMessageRequest(client(), packet, "ChatMessageRequest", cookie))->post();
  return cookie;
}

uint32_t BaseChatImpl::sendTransaction(const MessageTransaction& transaction) {
  UCP::MessageInfo first = transaction.first.messageInfo();
  // The first message travels under the stamp of the message it replaces, which is how the target
  // is named. The second keeps the stamp it came with.
  first.stamp = transaction.target.value;
  const UCP::MessageInfo second = transaction.second.messageInfo();
  auto* packet = new PKT::ChatTransaction(m_chat.wire(), chatTag(), first, second);
  if (transaction.flag) packet->addHeaderFlags(PKT::FlagTransaction);
  packet->setChannel(static_cast<uint8_t>(m_channel));
  const uint32_t cookie = client().nextCookie();
  (new ChatMessageRequest(client(), packet, "ChatMessageRequest", cookie))->post();
  return cookie;
}

uint32_t BaseChatImpl::sendConfInvite(const ConfInvite& invite) {
  PKT::CnfInvite* packet;
  // A cancelled invitation carries no texts, only the withdrawn flag and the call id. Any other is
  // built from the four texts, the linked value and value44.
  if (invite.cancelled) {
    packet = new PKT::CnfInvite(m_chat.wire(), chatTag(), 0);
    packet->addHeaderFlags(PKT::FlagWithdrawn);
  } else {
    packet = PKT::CnfInvite::invite(m_chat.wire(), chatTag(), invite.texts[0], invite.texts[1], invite.texts[2],
                                    invite.texts[3], invite.linked, invite.value44);
  }
  // Set for both forms, because the call id in the stamp is what ties a cancellation to the
  // invitation sent before it.
  packet->setStamp(invite.callId);
  packet->setChannel(static_cast<uint8_t>(m_channel));
  const uint32_t cookie = client().nextCookie();
  (new ConfInviteRequest(client(), packet, "ConfInviteRequest", cookie))->post();
  return cookie;
}

uint32_t BaseChatImpl::sendMessageUserData(uint64_t stamp, const std::string& data) {
  auto* packet = new PKT::MessageUserData(m_chat.wire(), chatTag(), data);
  packet->setStamp(stamp);
  packet->setChannel(static_cast<uint8_t>(m_channel));
  const uint32_t cookie = client().nextCookie();
  (new ListenerCallRequest(client(), packet, "ListenerCallRequest", cookie))->post();
  return cookie;
}

void BaseChatImpl::addGuest(const GuestEvent& event) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Adds the guest or overwrites the record held under the same id, so a repeated event leaves one
  // entry with the latest data.
  m_guests[event.guest.guestId] = event.guest;
}

void BaseChatImpl::removeGuest(const GuestEvent& event) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Erasing an id that is not held does nothing, so a repeated removal is harmless.
  m_guests.erase(event.guest.guestId);
}

GuestInfo BaseChatImpl::getGuest(uint64_t guestId) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_guests.find(guestId);
  if (it != m_guests.end()) return it->second;
  LOG_WRN("UCC:: BaseChatImpl[%p: %c:%llX:%llX@%llu] guest %llu not found", static_cast<const void*>(this),
          CHAT_ARGS(m_chat), ull(guestId));
  return {};
}

void BaseChatImpl::readGuests(KVPacket::Cursor& c) {
  std::vector<GuestInfo> list;
  // Read into a local list first, then swapped in for the old guests as a whole: a guest missing
  // from the list is forgotten, and an empty list leaves none. Records with id 0 are skipped, and
  // of two with the same id the later one stays.
  readGuestList(c, list);
  m_guests.clear();
  for (GuestInfo& guest : list)
    if (guest.guestId != 0) m_guests[guest.guestId] = std::move(guest);
}

void BaseChatImpl::takeMarks(MRSInfo& held, const MRSInfo& record) {
  // With (10, 5) held, (12, 9) wins by its later first mark and (10, 3) by its smaller second
  // mark, while (10, 7) and (9, 1) change nothing. An older packet that arrives late therefore
  // cannot move the first mark back.
  if (record.first > held.first || (record.first == held.first && record.second < held.second)) held = record;
}

// ---------------------------------------------------------------------------
// Private chats

PrivateChatImpl::PrivateChatImpl(const UserChatID& chat, uint32_t channel, uint32_t chatTag, ClientImpl& client)
    : BaseChatImpl(chat, channel, chatTag, client) {
  // Both members are entered here because onLaunch only updates entries that exist and never adds
  // one. A chat whose two ids are equal has a single entry.
  m_members[chat.high] = MRSInfo{};
  m_members[chat.low] = MRSInfo{};
}

void PrivateChatImpl::onLaunch(const PKT::PChatLaunch& reply) {
  const UserChatID& id = chatId();
  std::lock_guard<std::mutex> guard(m_lock);
  KVPacket::Cursor c = reply.cursor();
  while (KVPacket::hasEntry(c)) {
    switch (c.number()) {
      case 11: m_version = KVPacket::getU64(c); break;
      // readGuests has already moved the cursor past what it read, so this goes back to the loop
      // test; a skipEntry here would lose the next entry.
      case 30: readGuests(c); continue;
      case 50:
        forEachMember(c, [&](uint64_t uid, const MRSInfo& marks) {
          // The two members are fixed, so a record for anyone else is logged and dropped. Id 0 is
          // logged only at debug level.
          auto it = m_members.find(uid);
          if (it != m_members.end())
            takeMarks(it->second, marks);
          else if (uid != 0)
            LOG_PNC("UCC:: Member %llu not found in private chat %c:%llX:%llX@%llu", ull(uid), CHAT_ARGS(id));
          else
            LOG_DBG("UCC:: Skip member %llu in private chat %c:%llX:%llX@%llu", ull(uid), CHAT_ARGS(id));
        });
        break;
      // Known and deliberately unused: listed so that it does not reach the log line for
      // unexpected keys.
      case 56: break;
      case 78: m_value78 = KVPacket::getU64(c); break;
      // Only the lowest bit counts: 1 and 3 set the flag, 0 and 2 clear it.
      case 79: m_flag79 = (KVPacket::getU32(c) & 1) != 0; break;
      default: LOG_PNC("UCC:: skip KV entry 0x%08X in PChatLaunch", c.key()); break;
    }
    // Moves on for every case except key 30, unknown keys included; without it the loop would stay
    // on the same entry for good.
    KVPacket::skipEntry(c);
  }
}

// ---------------------------------------------------------------------------
// Group chats

bool GroupChatImpl::onRoomLaunch(const PKT::RoomLaunch& packet) {
  const UserChatID& id = chatId();
  std::lock_guard<std::mutex> guard(m_lock);
  const MessageTS version = packet.version();
  // A room without a version takes any launch. Otherwise the packet must be strictly newer: with 7
  // held, 7 is skipped and 8 is applied.
  if (!(m_roomVersion.isNone() || m_roomVersion < version)) {
    LOG_WRN("UCC:: skip RoomLaunch packet for room %c:%llX:%llX@%llu, version %llu > %llu", CHAT_ARGS(id),
            ull(m_roomVersion.value), ull(version.value));
    return false;
  }
  m_roomVersion = version;
  KVPacket::Cursor c = packet.cursor();
  while (KVPacket::hasEntry(c)) {
    switch (c.number()) {
      case 3: m_subject = KVPacket::readString(c); break;
      case 11: m_version = KVPacket::getU64(c); break;
      case 30: readGuests(c); continue;
      case 40: m_text40 = KVPacket::readString(c); break;
      case 50:
        // Members are merged, unlike guests, whose list is replaced. Known members keep the better
        // marks, new ones are added with theirs, and a member the packet does not name stays;
        // removal is left to onRoomJoin and onRoomRemove.
        forEachMember(c, [&](uint64_t uid, const MRSInfo& marks) {
          auto it = m_members.find(uid);
          if (it != m_members.end())
            takeMarks(it->second, marks);
          else
            m_members[uid] = marks;
        });
        break;
      case 64: m_second = KVPacket::readString(c); break;
      default: LOG_PNC("UCC:: Ignore KV Entry 0x%08X in RoomLaunch packet", c.key()); break;
    }
    KVPacket::skipEntry(c);
  }
  LOG_DBG("Room %c:%llX:%llX@%llu updated to version %llu", CHAT_ARGS(id), ull(m_roomVersion.value));
  return true;
}

bool GroupChatImpl::onRoomJoin(const RoomEvent& event) {
  const UserChatID& id = chatId();
  std::lock_guard<std::mutex> guard(m_lock);
  // Guards against repeated and late events: with 7 held, a join of version 7 or 6 returns false
  // before any member is touched.
  if (!(m_roomVersion < event.version)) {
    LOG_PNC("UCC:: skip RoomJoin for room %c:%llX:%llX@%llu, version %llu > %llu", CHAT_ARGS(id),
            ull(m_roomVersion.value), ull(event.version.value));
    return false;
  }
  // A join can take the place of another member, and 0 means that it does not. If the old member
  // is unknown, that is only logged and the join still goes ahead.
  if (event.replaced != 0 && m_members.erase(event.replaced) == 0)
    LOG_PNC("UCC:: old member %llu not found in room %c:%llX:%llX@%llu", ull(event.replaced), CHAT_ARGS(id));
  // emplace leaves an existing entry alone, so a member who is already present keeps the marks
  // held for them. The version still advances below.
  if (!m_members.emplace(event.member, MRSInfo{}).second)
    LOG_PNC("UCC:: member %llu already present in room %c:%llX:%llX@%llu", ull(event.member), CHAT_ARGS(id));
  m_roomVersion = event.version;
  return true;
}

bool GroupChatImpl::onRoomRemove(const RoomEvent& event) {
  const UserChatID& id = chatId();
  {
    // The inner block ends this lock before the manager is called, since the manager's lock must
    // not be taken while a chat's is held.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!(m_roomVersion < event.version)) {
      LOG_PNC("UCC:: skip RoomKick/Leave for room %c:%llX:%llX@%llu, version %llu > %llu", CHAT_ARGS(id),
              ull(m_roomVersion.value), ull(event.version.value));
      return false;
    }
    if (m_members.erase(event.member) == 0)
      LOG_PNC("UCC:: member %llu not found in room %c:%llX:%llX@%llu", ull(event.member), CHAT_ARGS(id));
    m_roomVersion = event.version;
  }
  ClientImpl& c = client();
  // Only the own user's departure drops the room from the manager; for anyone else the room stays
  // with one member fewer. The test for 0 keeps an event without a member from matching a client
  // whose own id is still 0.
  if (event.member != 0 && event.member == c.myUID()) {
    // The chat outlives the handling of this packet.
    RefObj::Ptr keep(this);
    // The posted function does nothing but carry a reference. When the manager lets go on the next
    // line, the object survives at least until the loop has run and destroyed that function.
    c.loop().post([keep] {});
    c.chats().onLeaveFromGroupChat(*this);
  }
  return true;
}

bool GroupChatImpl::onRoomUpdate(const RoomInfo& info) {
  const UserChatID& id = chatId();
  std::lock_guard<std::mutex> guard(m_lock);
  if (!(m_roomVersion < info.version)) {
    LOG_WRN("UCC:: skip UpdateRoom packet for room %c:%llX:%llX@%llu, version %llu > %llu", CHAT_ARGS(id),
            ull(m_roomVersion.value), ull(info.version.value));
    return false;
  }
  m_roomVersion = info.version;
  // Both texts are taken as they come, so an empty one in the update clears the stored one.
  m_subject = info.subject;
  m_second = info.secondText;
  return true;
}

void GroupChatImpl::fillSnapshot(ChatSnapshot& out) const {
  out.roomVersion = m_roomVersion.value;
  out.uuid = m_text40;
  out.subject = m_subject;
  out.appMeta = m_second;
}

MessageTS GroupChatImpl::roomVersion() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_roomVersion;
}

std::string GroupChatImpl::subject() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_subject;
}

std::string GroupChatImpl::text40() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_text40;
}

std::string GroupChatImpl::secondText() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_second;
}

// ---------------------------------------------------------------------------
// The manager

ChatManagerImpl::~ChatManagerImpl() { clear(); }

// The result is a counted reference: the chat stays valid for the caller even when another thread
// removes it from the map right after the lock is released.
RefObj::Ptr ChatManagerImpl::find(const UserChatID& chat) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_chats.find(chat);
  return it == m_chats.end() ? RefObj::Ptr() : it->second;
}

RefObj::Ptr ChatManagerImpl::findGroup(const UserChatID& chat) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_chats.find(chat);
  // An id held by a private chat counts as not found, which is what lets callers cast the result
  // to GroupChatImpl.
  if (it == m_chats.end() || !it->second.as<BaseChatImpl>()->isGroup()) return {};
  return it->second;
}

template <class T>
RefObj::Ptr ChatManagerImpl::getOrCreate(const UserChatID& chat, uint32_t channel, uint32_t chatTag) {
  // Lookup and insertion happen under one hold, so two callers asking for the same id cannot each
  // create a chat.
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_chats.find(chat);
  if (it != m_chats.end()) {
    // A chat that is already held comes back as it is, and the channel and tag passed in are not
    // applied to it. One of the other class gives an empty reference instead of being replaced.
    if (dynamic_cast<T*>(it->second.as<BaseChatImpl>())) return it->second;
    return {};
  }
  // adopt takes over the reference the new object starts with. The map then holds its own copy
  // besides the one returned.
  RefObj::Ptr made = RefObj::Ptr::adopt(new T(chat, channel, chatTag, m_client));
  m_chats.emplace(chat, made);
  return made;
}

RefObj::Ptr ChatManagerImpl::getOrCreateGroup(const UserChatID& chat, uint32_t channel, uint32_t chatTag) {
  return getOrCreate<GroupChatImpl>(chat, channel, chatTag);
}

RefObj::Ptr ChatManagerImpl::getOrCreatePrivate(const UserChatID& chat, uint32_t channel, uint32_t chatTag) {
  return getOrCreate<PrivateChatImpl>(chat, channel, chatTag);
}

void ChatManagerImpl::remove(const UserChatID& chat) {
  // Declared outside the locked block, so that if this is the last reference the chat is destroyed
  // after the lock is released. Its destructor gives up a reference to the client, which must not
  // happen under the manager's lock.
  RefObj::Ptr dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_chats.find(chat);
    if (it == m_chats.end()) return;
    dropped = std::move(it->second);
    m_chats.erase(it);
  }
  // Handles may still hold the chat; from here on their chatTag() reads 0xFFFFFFFF, which shows
  // that the manager no longer knows it.
  dropped.as<BaseChatImpl>()->detach();
}

void ChatManagerImpl::onLeaveFromGroupChat(BaseChatImpl& chat) {
  RefObj::Ptr dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_chats.find(chat.chatId());
    // Comparing the pointer as well as the id makes sure that only this very chat is dropped, not
    // another one created since under the same id. There is no detach here, so handles go on
    // reading the old tag.
    if (it != m_chats.end() && it->second.get() == &chat) {
      dropped = std::move(it->second);
      m_chats.erase(it);
    }
  }
  if (!dropped)
    LOG_PNC("UCC::ChatManagerImpl::onLeaveFromGroupChat(%p) chat %c:%llX:%llX@%llu not found",
            static_cast<void*>(&chat), CHAT_ARGS(chat.chatId()));
}

void ChatManagerImpl::clear() {
  std::map<UserChatID, RefObj::Ptr> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The swap empties the map in one step under the lock. Detaching and destroying then run
    // without it, so a chat's end may lead back into the manager, and a second clear finds nothing
    // to do.
    dropped.swap(m_chats);
  }
  for (auto& [id, chat] : dropped) chat.as<BaseChatImpl>()->detach();
}

size_t ChatManagerImpl::size() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_chats.size();
}

// ---------------------------------------------------------------------------
// Room events

void dispatchRoomEvent(ClientImpl& client, BasePacket& packet, uint8_t historyMarker) {
  RoomEvent event;
  // Room packets name the chat by two ids only. The owner, the third part of the key in the
  // manager's map, comes from the channel the packet arrived on.
  const uint64_t owner = client.uidForChannel(packet.channel());
  event.history = packet.hasFlags(PKT::FlagHistory);
  event.historyMarker = historyMarker;
  const uint32_t type = packet.type();
  if (type == PKT::TypeRoomJoin) {
    auto& join = static_cast<PKT::RoomJoin&>(packet);
    event.chat = UserChatID(join.chatId(), owner);
    event.version = join.version();
    event.member = join.member();
    event.actor = join.actor();
    event.replaced = join.replaced();
    event.number = join.number();
  } else if (type == PKT::TypeRoomKick) {
    auto& kick = static_cast<PKT::RoomKick&>(packet);
    event.chat = UserChatID(kick.chatId(), owner);
    event.version = kick.version();
    event.member = kick.member();
    event.actor = kick.actor();
  } else {
    // Anything that is neither a join nor a kick is cast to RoomLeave, so callers must pass no
    // other packet type.
    auto& leave = static_cast<PKT::RoomLeave&>(packet);
    event.chat = UserChatID(leave.chatId(), owner);
    event.version = leave.version();
    event.member = leave.member();
    // Whoever leaves acts for themselves. As leaves and kicks share one listener call below, actor
    // equal to member is how a leave shows there.
    event.actor = leave.member();
  }
  // A replayed event describes the past and must not alter the present member list. A live one for
  // a room that is not held is not applied either, and no room is created for it.
  if (!event.history) {
    if (RefObj::Ptr chat = client.chats().findGroup(event.chat)) {
      auto* room = chat.as<GroupChatImpl>();
      if (type == PKT::TypeRoomJoin)
        room->onRoomJoin(event);
      else
        room->onRoomRemove(event);
    }
  }
  // Told even when the room skipped the event as too old, since the result of onRoomJoin and
  // onRoomRemove is not used. The room's lock is free again by now, so the listener may read the
  // chat.
  if (type == PKT::TypeRoomJoin)
    client.listener().uccRoomJoined(packet.channel(), event);
  else
    client.listener().uccRoomKick(packet.channel(), event);
}

// ---------------------------------------------------------------------------
// Handles

void BaseChat::withdrawConfInvite(uint64_t callId, const std::string& text45) {
  // Goes out without a request, so there is no cookie to wait for; sendConfInvite with a cancelled
  // invitation is the way that returns one.
  BaseChatImpl& chat = impl();
  PKT::CnfInvite* packet = PKT::CnfInvite::withdrawn(chat.chatId().wire(), chat.chatTag(), callId, text45);
  packet->setChannel(static_cast<uint8_t>(chat.channel()));
  chat.client().sendPacket(packet, 0);
}

void BaseChat::subscribeConference(uint64_t conferenceId, bool subscribe) {
  BaseChatImpl& chat = impl();
  auto* packet = new PKT::CnfSubscription(chat.chatId().wire(), chat.chatTag(), conferenceId, subscribe);
  packet->setChannel(static_cast<uint8_t>(chat.channel()));
  chat.client().sendPacket(packet, 0);
}

void BaseChat::sendNotification(const std::string& text, bool flag, uint64_t value) {
  BaseChatImpl& chat = impl();
  auto* packet = new PKT::NotifyMessage(chat.chatId().wire(), chat.chatTag(), text);
  packet->setValue(value);
  if (flag) packet->addHeaderFlags(PKT::FlagNotification);
  packet->setChannel(static_cast<uint8_t>(chat.channel()));
  chat.client().sendPacket(packet, 0);
}

void BaseChat::sendMRS(MessageTS readUpTo) {
  BaseChatImpl& chat = impl();
  auto* packet = new PKT::MessageReadStatus(chat.chatId().wire(), chat.chatTag(), readUpTo.value);
  packet->setChannel(static_cast<uint8_t>(chat.channel()));
  chat.client().sendPacket(packet, 0);
}

void BaseChat::setSessionAttr(const std::string& text) {
  BaseChatImpl& chat = impl();
  // Stored before the packet goes out, so that every sendMessage from now on carries the new text
  // as key 31. No channel is set on the packet, unlike on the others here.
  chat.setSessionText(text);
  auto* packet = new PKT::SessionAttr(static_cast<uint32_t>(text.size() + 8));
  packet->putString(37, text);
  chat.client().sendPacket(packet, 0);
}

void BaseChat::sendConfig(bool muted) {
  BaseChatImpl& chat = impl();
  auto* packet = new PKT::ChatConfig(chat.chatId().wire(), chat.chatTag(), 0);
  // Both states are sent explicitly, 0x1 for muted and 0x2 for not muted, so unmuting is a mode of
  // its own and not an absent bit.
  packet->setMode(muted ? 0x1 : 0x2);
  packet->setBits(1);
  packet->setChannel(static_cast<uint8_t>(chat.channel()));
  chat.client().sendPacket(packet, 0);
}

// Only asks: the member list is not touched here but in onRoomJoin, once a join event with a newer
// version arrives. kick and leave work the same way, with onRoomRemove.
uint32_t GroupChat::join(uint64_t member) {
  BaseChatImpl& chat = impl();
  auto* packet = new PKT::RoomJoin(chat.chatId().wire(), chat.chatTag(), member);
  packet->setChannel(static_cast<uint8_t>(chat.channel()));
  const uint32_t cookie = chat.client().nextCookie();
  (new JoinRequest(chat.client(), packet, "JoinRequest", cookie))->post();
  return cookie;
}

uint32_t GroupChat::kick(uint64_t member) {
  BaseChatImpl& chat = impl();
  auto* packet = new PKT::RoomKick(chat.chatId().wire(), chat.chatTag(), member);
  packet->setChannel(static_cast<uint8_t>(chat.channel()));
  const uint32_t cookie = chat.client().nextCookie();
  (new KickRequest(chat.client(), packet, "KickRequest", cookie))->post();
  return cookie;
}

uint32_t GroupChat::leave() {
  BaseChatImpl& chat = impl();
  auto* packet = new PKT::RoomLeave(chat.chatId().wire(), chat.chatTag());
  packet->setChannel(static_cast<uint8_t>(chat.channel()));
  const uint32_t cookie = chat.client().nextCookie();
  (new LeaveRequest(chat.client(), packet, "LeaveRequest", cookie))->post();
  return cookie;
}

// A null second is sent as an empty string, so leaving it out and passing an empty text build the
// same packet.
uint32_t GroupChat::setSubject(const std::string& subject, const std::string* second) {
  BaseChatImpl& chat = impl();
  PKT::RoomUpdate* packet =
      PKT::RoomUpdate::setSubject(chat.chatId().wire(), chat.chatTag(), subject, second ? *second : std::string());
  packet->setChannel(static_cast<uint8_t>(chat.channel()));
  const uint32_t cookie = chat.client().nextCookie();
  (new SetRoomSubjectRequest(chat.client(), packet, "SetRoomSubjectRequest", cookie))->post();
  return cookie;
}

}  // namespace UCC
