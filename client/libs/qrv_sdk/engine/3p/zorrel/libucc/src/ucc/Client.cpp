/*
 * Gives the application a handle on a client whose work runs on an event loop. Calls that touch
 * the connection are posted there with a counted reference to the implementation, so they return
 * at once and stay valid if the handle goes away first. Calls that start a request draw its cookie
 * on the calling thread and return it before the request has run. Simple packets are built in
 * place and passed to sendPacket, and the getters read the implementation directly. The listener's
 * default methods let an application override just the events it wants.
 */
#include "ucc/Client.h"

#include "common/Logger.h"
#include "common/Processor.h"
#include "ucc/Chats.h"
#include "ucc/ClientImpl.h"
#include "ucc/Requests.h"
#include "ucc/RosterContactInfo.h"
#include "ucc/Transport.h"
#include "ucp/pkt/ChatPackets.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCC {

// ---------------------------------------------------------------------------
// Listener defaults

void Client::Listener::release() { delete this; }
void Client::Listener::uccRequestStarted(uint32_t) {}
void Client::Listener::uccRequestFinished(uint32_t) {}
void Client::Listener::uccServerTime(uint64_t) {}
// Unlike the empty defaults around it this one logs, so that storage info nobody handles leaves a
// trace.
void Client::Listener::uccStorageInfo(const StorageInfo& info) {
  LOG_PNC("UCC:: ignore storage info [%s]", info.url.c_str());
}
void Client::Listener::uccOnSelfInfo(uint64_t, bool) {}
void Client::Listener::uccOnSubChannelReady(uint32_t, uint64_t, const std::string&) {}
void Client::Listener::uccOnSessionReady(uint32_t, uint64_t) {}
void Client::Listener::uccOnCloseChat(uint32_t, uint64_t, uint64_t, uint64_t) {}
void Client::Listener::uccUserInfo(uint32_t, RosterContactInfo*&, uint32_t) {}
void Client::Listener::uccRosterGroupDrop(uint32_t, RosterContactInfo*&) {}
void Client::Listener::uccContactStatus(uint32_t, uint64_t, uint32_t, ContactStatus*&) {}
void Client::Listener::uccContactOffline(uint32_t, uint64_t, uint32_t) {}
void Client::Listener::reserved19(uint32_t) {}
bool Client::Listener::uccRosterGroupInfo(uint32_t, uint64_t, Cursor&) { return false; }
void Client::Listener::uccRosterUserInfo(uint32_t, uint64_t, Cursor&) {}
void Client::Listener::uccContactInfo(uint32_t, const UCP::PKT::ContactCmd&) {}
void Client::Listener::uccSubscriptionUpdate(uint64_t, uint64_t) {}
void Client::Listener::uccRecentCalls(uint32_t, const UCP::PKT::CallMessage&) {}
void Client::Listener::uccPhoneCall(uint32_t, const UCP::PKT::PhoneCall&) {}

// ---------------------------------------------------------------------------
// The handle

namespace {

// Runs f on the client's processor with the implementation kept alive.
template <class F>
void postTo(ClientImpl* impl, F&& f) {
  // Takes a reference of its own, which the posted function carries until it has run. Callers must
  // capture their arguments by value, because the strings and structs they were given may be gone
  // by then.
  RefObj::Ptr keep(impl);
  impl->loop().post([keep, f = std::forward<F>(f)]() mutable { f(*keep.as<ClientImpl>()); });
}

}  // namespace

// The handle owns the reference the new implementation starts with; the destructor gives it up.
Client::Client(ASIO::Processor& processor, Listener* listener, const std::string& tag)
    : m_impl(new ClientImpl(processor, listener, tag)) {}

// Shares an existing implementation, so it needs a reference of its own to balance the one the
// destructor gives up.
Client::Client(ClientImpl* impl) : m_impl(impl) { m_impl->addRef(); }

Client::~Client() {
  // A connection still open would keep the implementation alive through its
  // protocol for good: the handle's end closes it (with a Bye when it is up).
  RefObj::Ptr keep = RefObj::Ptr::adopt(m_impl);
  // The function carries a reference, so the implementation lives until the connection has been
  // dealt with on the loop. This applies to every handle: one made from an existing implementation
  // also closes the connection when it is destroyed.
  m_impl->loop().post([keep] {
    Transport& transport = keep.as<ClientImpl>()->transport();
    if (transport.isConnected()) {
      transport.close();
    } else {
      // Nothing is up to say goodbye on, so the transport is reset, which also covers an attempt
      // that is not yet connected.
      transport.reset();
      // Chats hold the implementation: without a connection to end, they go now.
      keep.as<ClientImpl>()->chats().clear();
    }
  });
}

void Client::setTransportSettings(const TransportSettings& settings) {
  postTo(m_impl, [settings](ClientImpl& c) { c.setSettings(settings); });
}

void Client::setConnectionInfo(const ConnectionInfo& info) {
  postTo(m_impl, [info](ClientImpl& c) {
    // Cleared before connecting, so that getServerTime() does not go on answering with the time of
    // the former connection.
    c.clearServerTime();
    c.transport().connect(info);
  });
}

void Client::close() {
  postTo(m_impl, [](ClientImpl& c) { c.transport().close(); });
}

void Client::requestUserData(uint32_t type) {
  postTo(m_impl, [type](ClientImpl& c) { c.requestUserData(type); });
}

void Client::setStatus(uint32_t kind, const std::string& text) {
  postTo(m_impl, [kind, text](ClientImpl& c) { c.setStatus(kind, text); });
}

// Sends the same packet as BaseChat::setSessionAttr but stores the text in no chat, so key 31 of
// later messages does not change.
void Client::setSessionAttr(const std::string& text) {
  auto* packet = new UCP::PKT::SessionAttr(static_cast<uint32_t>(text.size() + 8));
  packet->putString(37, text);
  m_impl->sendPacket(packet, 0);
}

void Client::lookupPhoneNumber(const std::string& number) {
  auto* packet = new UCP::PKT::LookupRequest(1, static_cast<uint32_t>(number.size() + 8));
  packet->putString(71, number);
  m_impl->sendPacket(packet, 0);
}

// Works for a chat that is not held: it is named by its two ids, with kNoTag standing in for the
// tag a launched chat would supply.
void Client::sendMRS(uint32_t channel, uint64_t chatHigh, uint64_t chatLow, MessageTS readUpTo) {
  auto* packet = new UCP::PKT::MessageReadStatus({chatHigh, chatLow}, UCP::PKT::kNoTag, readUpTo.value);
  packet->setChannel(static_cast<uint8_t>(channel));
  m_impl->sendPacket(packet, 0);
}

void Client::requestObjectInfo(uint64_t uid, uint64_t value, uint64_t persona) {
  auto* packet = new UCP::PKT::ObjectInfo(UCP::PKT::ObjectInfo::ObjectUser, 2, 0);
  packet->setObjectId(uid);
  packet->setValue(value);
  m_impl->sendPacket(packet, persona);
}

void Client::releaseObjectInfo(uint32_t uidLow, uint32_t uidHigh, uint64_t persona) {
  auto* packet = new UCP::PKT::ObjectInfo(UCP::PKT::ObjectInfo::ObjectUser, 4, 0);
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 2 give 0x100000002.
  packet->setObjectId(uint64_t{uidHigh} << 32 | uidLow);
  m_impl->sendPacket(packet, persona);
}

uint32_t Client::loadChat(uint32_t channel, uint64_t chatHigh, uint64_t chatLow, uint64_t value) {
  // Drawn here and not in the posted function, so that the caller has the cookie before the
  // request exists and can recognise its outcome.
  const uint32_t cookie = m_impl->nextCookie();
  postTo(m_impl, [=](ClientImpl& c) {
    const UserChatID chat(chatHigh, chatLow, 0);
    UCP::PKT::BasePacket* packet;
    if (chat.isGroup()) {
      packet = new UCP::PKT::RoomLaunch(chat.wire());
    } else {
      // A private launch names only the other side. With ids 5 and 9, a channel of user 5 asks for
      // 9 and a channel of user 9 asks for 5. This needs uidForChannel, which is why the packet is
      // built on the loop.
      const uint64_t peer = chatHigh == c.uidForChannel(channel) ? chatLow : chatHigh;
      packet = new UCP::PKT::PChatLaunch(peer, value);
    }
    packet->setChannel(static_cast<uint8_t>(channel));
    (new ChatLoadRequest(c, packet, "ChatLoadRequest", cookie))->send();
  });
  return cookie;
}

uint32_t Client::startRoom(uint32_t channel, const StartRoomInfo& room) {
  UCP::WireChatId from{0, 0};
  // With a peer given, the room is tied to the private chat with that user; otherwise the origin
  // stays 0, 0.
  if (room.peer != 0) from = UserChatID::privateChat(m_impl->myUID(), room.peer).wire();
  UCP::PKT::RoomLaunch* packet = UCP::PKT::RoomLaunch::startRoom(room.members, room.text40, room.subject, from,
                                                                 room.option60, room.option61, room.option111);
  packet->setChannel(static_cast<uint8_t>(channel));
  const uint32_t cookie = m_impl->nextCookie();
  (new StartRoomRequest(*m_impl, packet, "StartRoomRequest", cookie))->post();
  return cookie;
}

namespace {

// Posts the making and sending of a history request; the packet's channel
// is set (or chosen there) by the caller.
uint32_t postHistory(ClientImpl* impl, UCP::PKT::HistoryRequest* packet, uint32_t value, uint64_t ownerForChannel = 0) {
  const uint32_t cookie = impl->nextCookie();
  postTo(impl, [packet, cookie, value, ownerForChannel](ClientImpl& c) {
    // The channel of an owner is looked up only on the loop, just before sending. An owner of 0
    // means that the caller has already set the channel or wants none, so the packet is left as it
    // is.
    if (ownerForChannel != 0) packet->setChannel(static_cast<uint8_t>(c.channelForUID(ownerForChannel)));
    auto* request = new HistoryRequest(c, packet, cookie, value);
    LOG_DBG("UCC::HistoryRequest[%p] %u created for cookie %u", static_cast<void*>(request), request->id(), cookie);
    request->send();
  });
  return cookie;
}

}  // namespace

uint32_t Client::requestHistory(uint32_t channel, uint64_t chatHigh, uint64_t chatLow, MessageTS from, uint32_t count,
                                int32_t newer) {
  auto* packet = UCP::PKT::HistoryRequest::history({chatHigh, chatLow}, from.value, count, newer);
  packet->setChannel(static_cast<uint8_t>(channel));
  return postHistory(m_impl, packet, 0);
}

uint32_t Client::requestRecentChats(uint32_t channel, MessageTS from, uint32_t count, uint32_t chatKind) {
  auto* packet = UCP::PKT::HistoryRequest::recentChats(from.value, count, chatKind);
  packet->setChannel(static_cast<uint8_t>(channel));
  // The kind is passed twice: in the packet for the server, and to the request, which otherwise
  // gets 0.
  return postHistory(m_impl, packet, chatKind);
}

uint32_t Client::requestSync(uint32_t channel, MessageTS from, uint64_t chatHigh, uint64_t chatLow) {
  auto* packet = UCP::PKT::HistoryRequest::sync({chatHigh, chatLow}, from.value);
  packet->setChannel(static_cast<uint8_t>(channel));
  return postHistory(m_impl, packet, 0);
}

uint32_t Client::requestFlushTime() { return postHistory(m_impl, UCP::PKT::HistoryRequest::flushTime(), 0); }

uint32_t Client::requestDropChat(const UserChatID& chat, uint64_t value, bool flag) {
  auto* packet = UCP::PKT::HistoryRequest::dropChat(chat.wire(), value, flag);
  // The own user's chats go on channel 0 (channelForUID answers 0 for it).
  const uint32_t cookie = m_impl->nextCookie();
  const uint64_t owner = chat.owner;
  // Not done through postHistory, because there an owner of 0 skips the lookup, while here the
  // channel is to be set for every owner.
  postTo(m_impl, [packet, cookie, owner](ClientImpl& c) {
    packet->setChannel(static_cast<uint8_t>(c.channelForUID(owner)));
    auto* request = new HistoryRequest(c, packet, cookie, 0);
    LOG_DBG("UCC::HistoryRequest[%p] %u created for cookie %u", static_cast<void*>(request), request->id(), cookie);
    request->send();
  });
  return cookie;
}

uint32_t Client::searchMessages(uint64_t chatHigh, uint64_t chatLow, const std::string& text,
                                const std::string& text59, const std::string& text16, MessageTS from,
                                uint32_t count) {
  auto* packet = UCP::PKT::HistoryRequest::search({chatHigh, chatLow}, text, text59, text16, from.value, count);
  return postHistory(m_impl, packet, 0);
}

uint32_t Client::setUserData(uint32_t type, uint64_t version, const uint8_t* payload, uint32_t length) {
  // The packet takes the version in two halves, low first: 0x100000002 is passed as 2 and 1.
  auto* packet = new UCP::PKT::UserData(type, static_cast<uint32_t>(version), static_cast<uint32_t>(version >> 32),
                                        length, payload);
  const uint32_t cookie = m_impl->nextCookie();
  (new ListenerCallRequest(*m_impl, packet, "ListenerCallRequest", cookie))->post();
  return cookie;
}

// Returns a new handle that the caller must delete, or null when the chat is not held. The handle
// has its own reference, so it stays usable after dropChat, though its tag then reads 0xFFFFFFFF.
BaseChat* Client::getChat(const UserChatID& chat) const {
  RefObj::Ptr held = m_impl->chats().find(chat);
  if (!held) return nullptr;
  auto* impl = held.as<BaseChatImpl>();
  // The id alone decides the kind of handle, and GroupChat adds the room calls that a private chat
  // lacks.
  if (chat.isGroup()) return new GroupChat(impl);
  return new PrivateChat(impl);
}

// Runs on the calling thread without posting; the manager's own lock makes that possible.
void Client::dropChat(const UserChatID& chat) { m_impl->chats().remove(chat); }

// Sends nothing and only logs, so a caller gets no cookie and no answer.
void Client::sendPersonalInvite(const PersonalInviteInfo&) { LOG_PNC("UCC:: personal invites not supported"); }

uint64_t Client::getServerTime() const { return m_impl->serverTime(); }

uint64_t Client::loginTime() const { return m_impl->loginTime(); }

RefObj::Ptr Client::getMyContact() const { return m_impl->myContact(); }

uint64_t Client::getMyUID() const { return m_impl->myUID(); }

}  // namespace UCC
