/*
 * Runs the chat connection on a stream and turns what the server sends into listener calls. A
 * connection begins with an HTTP upgrade if a host was given, otherwise straight with packets; in
 * both cases reading is started first and the login follows. Received bytes gather in one buffer,
 * are cut into packets there, and go either to the transport as replies or through a table,
 * indexed by packet type, to a processor. The processors read the packet into a record, update the
 * client's held state where there is some, and then tell the listener. The table must be filled
 * before the first packet arrives, and a detached protocol drops whatever still comes in.
 */
#include "ucc/Protocol.h"

#include <memory>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/Exception.h"
#include "common/IOError.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "common/Processor.h"
#include "common/SOM.h"
#include "ucc/Chats.h"
#include "ucc/ClientImpl.h"
#include "ucc/ConfInvite.h"
#include "ucc/ContactStatus.h"
#include "ucc/GuestInfo.h"
#include "ucc/Messages.h"
#include "ucc/Records.h"
#include "ucc/RosterContactInfo.h"
#include "ucc/Transport.h"
#include "ucp/pkt/ChatPackets.h"
#include "ucp/pkt/MessagePackets.h"
#include "ucp/pkt/PacketFactory.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCC {

using UCP::PKT::BasePacket;
using UCP::PKT::KVPacket;
namespace PKT = UCP::PKT;

namespace {

// Indexed by packet type; a null slot means that a push of this type has no processor, and
// onPacket raises an exception for it. The empty initialiser is constant, so the table is already
// zeroed when the registration below runs during program start.
Protocol::PacketProcessor g_processors[PKT::TypeCount] = {};

// In the same file as the table: whoever looks a processor up links this in,
// and with it the registration.
const bool g_registered = Utils::SOM::instance().addFunction(&Protocol::registerPackets, 10);

Client::Listener& listenerOf(Protocol& p) { return p.client().listener(); }

// Counted records go to the listener as a reference to our pointer; the
// listener takes its own reference to keep one.
template <class T, class F>
void handOver(T* record, F&& call) {
  // Adopting takes over the reference the record was created with, without adding one. It is
  // dropped at the end of the scope, also when the listener throws, so the caller must not touch
  // the record afterwards.
  RefObj::Ptr keep = RefObj::Ptr::adopt(record);
  call(record);
}

// --- processors ------------------------------------------------------------

void onPing(Protocol& p, BasePacket& packet) {
  // The processors cast without a check: they rely on the packet having been built as the class
  // that belongs to its type.
  auto& ping = static_cast<PKT::Ping&>(packet);
  const MessageTS stamp(ping.time());
  LOG_DBG("Ping time: %u.%u", stamp.high(), stamp.low());
  // The server's time is taken from every ping, also from one that asks for no answer.
  p.client().setServerTime(ping.time());
  if (ping.state() & PKT::Ping::AskAnswer) {
    // The received packet itself becomes the answer: only its state changes, so the time goes back
    // as it came.
    ping.setState(PKT::Ping::Answer);
    // The length-prefix layer releases the packet after this: the send
    // queue gets a reference of its own.
    ping.addRef();
    p.client().transport().send(&ping);
  }
}

void onClientStatus(Protocol& p, BasePacket& packet) {
  auto& cs = static_cast<PKT::ClientStatus&>(packet);
  // The user's own status is not passed to the listener as a contact's; onClientOff does the same
  // for going offline.
  if (cs.userId() == p.client().myUID()) {
    LOG_DBG("Skip self contact status ...");
    return;
  }
  // Held until handed over: a malformed entry throws while it is read.
  std::unique_ptr<ContactStatus> status(new ContactStatus());
  readContactStatus(*status, cs);
  // The unique_ptr gives the record up only here, after reading has succeeded; from now on
  // handOver drops the reference.
  handOver(status.release(),
           [&](ContactStatus* s) { listenerOf(p).uccContactStatus(packet.channel(), cs.userId(), cs.location(), s); });
}

void onClientOff(Protocol& p, BasePacket& packet) {
  auto& off = static_cast<PKT::ClientOff&>(packet);
  if (off.userId() == p.client().myUID()) {
    LOG_DBG("Skip self ClientOff ...");
    return;
  }
  listenerOf(p).uccContactOffline(packet.channel(), off.userId(), off.location());
}

}  // namespace

// Walks the packet once, record by record, with a marker entry closing each. A group opens with
// key 76 and applies to the contacts behind it until the next group: 76=500, marker, user A,
// marker, user B gives both users groupId 500. Users ahead of the first group carry 0.
void readRosterItems(ClientImpl& client, BasePacket& packet, uint32_t extra) {
  Client::Listener& listener = client.listener();
  auto& kv = static_cast<KVPacket&>(packet);
  const uint32_t channel = packet.channel();
  uint64_t groupId = 0;
  KVPacket::Cursor c = kv.cursor();
  while (KVPacket::hasEntry(c)) {
    if (c.number() == 76 && c.entryType() == KVPacket::EntryU64) {
      groupId = KVPacket::getU64(c);
      LOG_EVT("UCC:: Load roster items for group %llu ...", static_cast<unsigned long long>(groupId));
      KVPacket::skipEntry(c);
      // A marker straight after key 76 means that the group brings no details, so the listener is
      // not asked. When it is asked and returns false, the details are skipped here up to the
      // marker, or the loop would read them as a contact.
      if (KVPacket::hasEntry(c) && !c.isMarker()) {
        if (!listener.uccRosterGroupInfo(channel, groupId, c)) {
          while (KVPacket::hasEntry(c) && c.entryType() != KVPacket::EntryMarker) KVPacket::skipEntry(c);
        }
      }
      // Steps over the group's closing marker; at the end of the packet there may be none.
      if (KVPacket::hasEntry(c)) KVPacket::skipEntry(c);
      continue;
    }
    std::unique_ptr<RosterContactInfo> contact(new RosterContactInfo());
    contact->groupId = groupId;
    readContactInfo(*contact, c);
    if (KVPacket::hasEntry(c)) KVPacket::skipEntry(c);
    // The drop flag belongs to the packet, not to a single record: with 0x4 set, each contact in
    // it that has a uid is reported as dropped. A record without a uid is logged and released
    // undelivered.
    handOver(contact.release(), [&](RosterContactInfo* r) {
      if (r->uid == 0)
        LOG_PNC("Receive ContactInfo with zero UID");
      else if (packet.hasFlags(0x4))
        listener.uccRosterGroupDrop(channel, r);
      else
        listener.uccUserInfo(channel, r, extra);
    });
  }
}

namespace {

void onRosterItems(Protocol& p, BasePacket& packet) { readRosterItems(p.client(), packet, 0); }

// A launch creates or updates the held room and reaches the listener only
// when applied.
void onRoomLaunch(Protocol& p, BasePacket& packet) {
  auto& room = static_cast<PKT::RoomLaunch&>(packet);
  RoomInfo info;
  info.chat = UserChatID(room.chatId(), p.ownerOf(packet.channel()));
  RefObj::Ptr chat = p.client().chats().getOrCreateGroup(info.chat, packet.channel(), room.chatTag());
  // Stops when there is no room to work with or the room does not accept the launch; the listener
  // then hears nothing.
  if (!chat || !chat.as<GroupChatImpl>()->onRoomLaunch(room)) return;
  info.subject = room.findString(3).str();
  info.secondText = room.findString(64).str();
  info.value = room.value();
  info.version = room.version();
  listenerOf(p).uccRoomUpdated(packet.channel(), info);
}

void onRoomEvent(Protocol& p, BasePacket& packet) { dispatchRoomEvent(p.client(), packet, 0); }

void onRoomUpdate(Protocol& p, BasePacket& packet) {
  auto& update = static_cast<PKT::RoomUpdate&>(packet);
  RoomInfo info;
  info.chat = UserChatID(update.chatId(), p.ownerOf(packet.channel()));
  Utils::StrRef subject, second;
  update.read(subject, second);
  info.subject = subject.str();
  info.secondText = second.str();
  info.value = update.value();
  info.version = update.version();
  // Unlike a launch, an update does not create a room: one that is held takes the new values, and
  // the listener is told either way.
  if (RefObj::Ptr chat = p.client().chats().findGroup(info.chat)) chat.as<GroupChatImpl>()->onRoomUpdate(info);
  listenerOf(p).uccRoomUpdated(packet.channel(), info);
}

void onChatMessage(Protocol& p, BasePacket& packet) {
  handOver(ChatMessage::read(static_cast<PKT::AMessage&>(packet), p.ownerOf(packet.channel())),
           [&](ChatMessage* m) { listenerOf(p).uccChatMessage(packet.channel(), m); });
}

void onNotifyMessage(Protocol& p, BasePacket& packet) {
  handOver(ChatNotification::read(static_cast<PKT::AMessage&>(packet), p.ownerOf(packet.channel())),
           [&](ChatNotification* n) { listenerOf(p).uccNotification(packet.channel(), n); });
}

void onCnfInvite(Protocol& p, BasePacket& packet) {
  handOver(ConfInvite::read(static_cast<PKT::CnfInvite&>(packet), p.ownerOf(packet.channel()), p.client().myUID()),
           [&](ConfInvite* i) { listenerOf(p).uccConfInvite(packet.channel(), i); });
}

void onGuestJoined(Protocol& p, BasePacket& packet) {
  auto& joined = static_cast<PKT::GuestJoined&>(packet);
  GuestEvent event;
  event.chat = UserChatID(joined.chatId(), p.ownerOf(packet.channel()));
  UCP::readGuestInfoEntries(event.guest, joined);
  event.value = joined.value();
  event.history = packet.hasFlags(0x8);
  const bool left = packet.hasFlags(PKT::GuestJoined::kFlagLeft);
  // The held chat changes before the listener is called, so a listener that looks at its guests
  // finds the change made. A chat that is not held is not created for this, but the event is still
  // reported.
  if (RefObj::Ptr chat = p.client().chats().find(event.chat)) {
    if (left)
      chat.as<BaseChatImpl>()->removeGuest(event);
    else
      chat.as<BaseChatImpl>()->addGuest(event);
  }
  if (left)
    listenerOf(p).uccChatGuestLeave(packet.channel(), event);
  else
    listenerOf(p).uccChatGuestJoined(packet.channel(), event);
}

void onMessageReadStatus(Protocol& p, BasePacket& packet) {
  auto& mrs = static_cast<PKT::MessageReadStatus&>(packet);
  MRSRecord record;
  record.chat = UserChatID(mrs.chatId(), p.ownerOf(packet.channel()));
  record.member = mrs.member();
  record.info.first = mrs.readStamp();
  record.info.second = mrs.secondStamp();
  listenerOf(p).uccMRS(packet.channel(), record);
}

void onUserData(Protocol& p, BasePacket& packet) {
  auto& data = static_cast<PKT::UserData&>(packet);
  // The version is stored before the listener runs, so it is recorded by the time the listener
  // sees the data.
  p.client().storeUserData(data.userDataType(), data.version());
  const Utils::StrRef payload = data.payload();
  // The payload goes out as a pointer and a length with no copy made here.
  listenerOf(p).uccUserData(data.userDataType(), data.version(), reinterpret_cast<const uint8_t*>(payload.data()),
                            static_cast<uint32_t>(payload.length()));
}

void onMessageUserData(Protocol& p, BasePacket& packet) {
  handOver(MessageUserData::read(static_cast<PKT::MessageUserData&>(packet), p.ownerOf(packet.channel())),
           [&](MessageUserData* d) { listenerOf(p).uccMessageUserData(packet.channel(), d); });
}

void onPersonalNotification(Protocol& p, BasePacket& packet) {
  auto& note = static_cast<PKT::PersonalNotification&>(packet);
  // Only type 1, the invitation, is understood; the entries of other types are not read.
  if (note.notificationType() != 1) {
    LOG_PNC("UCC::Protocol unsuported personal notification type %u", note.notificationType());
    return;
  }
  PersonalInviteInfo invite;
  readPersonalInvite(invite, note);
  listenerOf(p).uccOnPersonalInvite(invite);
}

void onChatConfig(Protocol& p, BasePacket& packet) {
  auto& config = static_cast<PKT::ChatConfig&>(packet);
  if (config.mode() != 3) {
    LOG_PNC("Unsuported CF mode %u in ChatConfig packet", config.mode());
    return;
  }
  listenerOf(p).uccChatConfig(packet.channel(), UserChatID(config.chatId(), p.ownerOf(packet.channel())),
                              config.bits());
}

void onChatInfo(Protocol& p, BasePacket& packet) {
  auto& info = static_cast<PKT::ChatInfo&>(packet);
  listenerOf(p).uccChatInfo(packet.channel(), UserChatID(info.chatId(), p.ownerOf(packet.channel())), info.kind());
}

void onMessageDeliveryStatus(Protocol& p, BasePacket& packet) {
  auto& mds = static_cast<PKT::MessageDeliveryStatus&>(packet);
  MDSInfo info;
  info.chat = UserChatID(mds.chatId(), p.ownerOf(packet.channel()));
  info.first = mds.firstStamp();
  info.second = mds.secondStamp();
  info.text69 = mds.findString(69).str();
  info.text70 = mds.findString(70).str();
  listenerOf(p).uccMDS(packet.channel(), info);
}

void onLookupRequest(Protocol& p, BasePacket& packet) {
  PhoneNumberLookupResponse response;
  readLookupResponse(response, static_cast<PKT::LookupRequest&>(packet));
  listenerOf(p).uccOnPhoneNumberLookupResponse(response);
}

void onObjectInfo(Protocol& p, BasePacket& packet) {
  auto& info = static_cast<PKT::ObjectInfo&>(packet);
  const uint32_t channel = packet.channel();
  // The object type decides what the command number means: 3 is an update for a subscription or a
  // user, 4 closes a chat, and 5 reports a session as ready. Other combinations are logged and
  // dropped.
  switch (info.objectType()) {
    case PKT::ObjectInfo::ObjectSession:
      if (info.command() == 5)
        listenerOf(p).uccOnSessionReady(channel, p.ownerOf(channel));
      else
        LOG_PNC("UCC:: ignore session object command %u", info.command());
      return;
    case PKT::ObjectInfo::ObjectChat:
      if (info.command() == 4)
        listenerOf(p).uccOnCloseChat(channel, p.ownerOf(channel), info.chatId().high, info.chatId().low);
      else
        LOG_PNC("UCC:: ignore chat object command %u", info.command());
      return;
    case PKT::ObjectInfo::ObjectSubscription:
      if (info.command() == 3)
        listenerOf(p).uccSubscriptionUpdate(info.objectId(), info.value());
      else
        LOG_PNC("UCC:: ignore subscription object command %u", info.command());
      return;
    case PKT::ObjectInfo::ObjectUser: {
      if (info.command() != 3) {
        LOG_PNC("UCC:: ignore object info command %u", info.command());
        return;
      }
      KVPacket::Cursor c = info.cursor();
      // Another user's entries go to the listener as a cursor to read for itself; only the own
      // user's entries are decoded here.
      if (info.objectId() != p.client().myUID()) {
        listenerOf(p).uccRosterUserInfo(channel, info.objectId(), c);
        return;
      }
      // These values are reported when their keys are absent too, so a packet without 78 and 79
      // gives 0 and false. Of key 79 only the lowest bit counts: 3 gives true, 2 gives false.
      uint64_t value = 0;
      bool flag = false;
      for (; KVPacket::hasEntry(c); KVPacket::skipEntry(c)) {
        if (c.number() == 78)
          value = KVPacket::getU64(c);
        else if (c.number() == 79)
          flag = (KVPacket::getU32(c) & 1) != 0;
        else
          LOG_PNC("UCC:: skip entry %08X in object info", c.key());
      }
      listenerOf(p).uccOnSelfInfo(value, flag);
      return;
    }
    default:
      LOG_PNC("UCC:: ignore object info for object type %u", info.objectType());
      return;
  }
}

void onSubChannel(Protocol& p, BasePacket& packet) {
  auto& sub = static_cast<PKT::SubChannel&>(packet);
  switch (sub.command()) {
    case 1:
      // Binds the channel number to a user and a token; command 2 below undoes this for the same
      // pair of channel and user.
      p.client().assignChannel(sub.channelNumber(), sub.userId(), sub.token().str());
      return;
    case 2:
      p.client().unassignChannel(sub.channelNumber(), sub.userId());
      return;
    default:
      LOG_PNC("UCC:: SubChannel command %u not supported", sub.command());
      return;
  }
}

void onContactCmd(Protocol& p, BasePacket& packet) {
  auto& cmd = static_cast<PKT::ContactCmd&>(packet);
  if (cmd.command() == 4)
    listenerOf(p).uccContactInfo(packet.channel(), cmd);
  else
    LOG_PNC("UCC:: unsuported contact command %u", cmd.command());
}

void onCallMessage(Protocol& p, BasePacket& packet) {
  auto& call = static_cast<PKT::CallMessage&>(packet);
  if (call.command() == 5)
    listenerOf(p).uccRecentCalls(packet.channel(), call);
  else
    LOG_PNC("UCC:: unsuported call message %u", call.command());
}

void onPhoneCall(Protocol& p, BasePacket& packet) {
  listenerOf(p).uccPhoneCall(packet.channel(), static_cast<PKT::PhoneCall&>(packet));
}

// Accepts null, which startChat needs: it logs the name also when the stream is gone.
const char* streamName(ASIO::IOStream* stream) { return stream ? stream->getName() : "Stream"; }

// The end of an HTTP header in the first n bytes: the length up to and
// including the empty line, or 0.
uint32_t headerEnd(const uint8_t* data, uint32_t n) {
  // The index stands on the last of the four bytes, hence the start at 3; fewer than four bytes
  // give 0. For "A", CR, LF, CR, LF the match is at index 4 and the result is 5, the offset of the
  // first byte behind the header.
  for (uint32_t i = 3; i < n; ++i)
    if (data[i - 3] == '\r' && data[i - 2] == '\n' && data[i - 1] == '\r' && data[i] == '\n') return i + 1;
  return 0;
}

// The status of "HTTP/1.x NNN ..."; 0 when the line is not one.
uint32_t statusOf(const uint8_t* data, uint32_t n) {
  // The received bytes have no terminator, so they are copied into a string before sscanf sees
  // them. "HTTP/1.1 101 Switching Protocols" yields 1, 1 and 101; a line that lacks one of the
  // three numbers yields 0.
  const std::string line(reinterpret_cast<const char*>(data), n);
  unsigned major = 0, minor = 0, status = 0;
  if (std::sscanf(line.c_str(), "HTTP/%u.%u %3u", &major, &minor, &status) != 3) return 0;
  return status;
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration

void Protocol::registerPackets() {
  (void)g_registered;
  // A type's factory and its processor belong together: the factory decides which class is built,
  // and the processor casts to that class unchecked. Change one only with the other.
  PKT::setPacketFactory(PKT::TypeClientOff, &PKT::makeReceived<PKT::ClientOff>);
  PKT::setPacketFactory(PKT::TypeRosterItems, &PKT::makeReceived<PKT::RosterItems>);
  PKT::setPacketFactory(PKT::TypeGuestJoined, &PKT::makeReceived<PKT::GuestJoined>);
  PKT::setPacketFactory(PKT::TypeChatInfo, &PKT::makeReceived<PKT::ChatInfo>);
  PKT::setPacketFactory(PKT::TypeObjectInfo, &PKT::makeReceived<PKT::ObjectInfo>);
  PKT::setPacketFactory(PKT::TypeContactCmd, &PKT::makeReceived<PKT::ContactCmd>);

  g_processors[PKT::TypePing] = &onPing;
  g_processors[PKT::TypeClientStatus] = &onClientStatus;
  g_processors[PKT::TypeClientOff] = &onClientOff;
  g_processors[PKT::TypeRosterItems] = &onRosterItems;
  g_processors[PKT::TypeRoomLaunch] = &onRoomLaunch;
  // Join, kick and leave share one processor, which passes the whole packet on to be told apart
  // there.
  g_processors[PKT::TypeRoomJoin] = &onRoomEvent;
  g_processors[PKT::TypeRoomKick] = &onRoomEvent;
  g_processors[PKT::TypeRoomLeave] = &onRoomEvent;
  g_processors[PKT::TypeRoomUpdate] = &onRoomUpdate;
  g_processors[PKT::TypeChatMessage] = &onChatMessage;
  g_processors[PKT::TypeNotifyMessage] = &onNotifyMessage;
  g_processors[PKT::TypeCnfInvite] = &onCnfInvite;
  g_processors[PKT::TypeGuestJoined] = &onGuestJoined;
  g_processors[PKT::TypeMessageReadStatus] = &onMessageReadStatus;
  g_processors[PKT::TypeUserData] = &onUserData;
  g_processors[PKT::TypeMessageUserData] = &onMessageUserData;
  g_processors[PKT::TypePersonalNotification] = &onPersonalNotification;
  g_processors[PKT::TypeChatConfig] = &onChatConfig;
  g_processors[PKT::TypeChatInfo] = &onChatInfo;
  g_processors[PKT::TypeMessageDeliveryStatus] = &onMessageDeliveryStatus;
  g_processors[PKT::TypeLookupRequest] = &onLookupRequest;
  g_processors[PKT::TypeObjectInfo] = &onObjectInfo;
  g_processors[PKT::TypeSubChannel] = &onSubChannel;
  g_processors[PKT::TypeContactCmd] = &onContactCmd;
  g_processors[PKT::TypeCallMessage] = &onCallMessage;
  g_processors[PKT::TypePhoneCall] = &onPhoneCall;
}

Protocol::PacketProcessor Protocol::processor(uint32_t type) {
  // A type beyond the table gives null, just as an empty slot does, so a type number from the
  // network never indexes outside the array.
  return type < PKT::TypeCount ? g_processors[type] : nullptr;
}

// ---------------------------------------------------------------------------
// The protocol

Protocol::Protocol(ClientImpl& client, std::string host, std::string target)
    : m_client(&client), m_clientRef(&client), m_host(std::move(host)), m_target(std::move(target)) {
  // This is the limit onPackets holds an announced size against: 0x800000 bytes, or 8 MiB, header
  // included.
  setMaxPacketSize(kMaxPacketSize);
}

Protocol::~Protocol() = default;

uint64_t Protocol::ownerOf(uint32_t channel) const { return m_client->uidForChannel(channel); }

bool Protocol::onIdleTick(uint32_t, uint32_t) {
  // Only once packets flow: not during the handshake, nor before it.
  if (m_connected && !m_detached) m_client->transport().sendPing();
  return false;
}

void Protocol::onConnected(ASIO::IOStream* stream) {
  IProtocol::onConnected(stream);
  if (m_detached) return;
  stream->setIOTimeOut(m_client->settings().ioTimeoutSec, 4);
  // With a host, login has to wait for the server's 101 and is started from startChat. Without
  // one, the stream carries packets from its first byte and login follows at once.
  if (!m_host.empty()) {
    sendHandshake(stream);
    return;
  }
  startPackets(stream);
  m_client->transport().login();
}

void Protocol::sendHandshake(ASIO::IOStream* stream) {
  std::string request = "GET " + m_target + " HTTP/1.1\r\n";
  request += "Upgrade: websocket\r\n";
  request += "Connection: Upgrade\r\n";
  request += "Host: " + m_host + "\r\n";
  request += "Pragma: no-cache\r\n";
  request += "Cache-Control: no-cache\r\n";
  request += "Sec-WebSocket-Key: " + m_client->settings().webSocketKey + "\r\n";
  request += "Sec-WebSocket-Version: 13\r\n\r\n";
  QRV_LOG(Log::IO1, "%s[%p] send TALK WS request:\r\n%s", streamName(stream), static_cast<void*>(stream),
          request.c_str());
  // The phase flag, the buffer and the count are set before any data is requested, because
  // onDataReceived chooses its path by the flag and onResponse appends to the buffer.
  m_handshake = true;
  m_response.reset(new uint8_t[kResponseCapacity]);
  m_held = 0;
  stream->sendData(request.data(), static_cast<uint32_t>(request.size()));
  // The length of the response is not known in advance, so a read must return with whatever has
  // come instead of waiting for the full 4096 bytes.
  stream->setReadMode(ASIO::IOStream::ReadPartial);
  stream->requestData(m_response.get(), kResponseCapacity);
}

bool Protocol::onDataReceived(ASIO::IOStream* stream, uint8_t*& data, uint32_t& size) {
  // The bytes belong to whichever phase is running. Returning false ends the reading; returning
  // true continues it into the data and size that the phase has set.
  if (m_detached) return false;
  if (m_handshake) return onResponse(stream, data, size);
  if (m_packets) return onPackets(data, size);
  return LPProtocol::onDataReceived(stream, data, size);
}

bool Protocol::onResponse(ASIO::IOStream* stream, uint8_t*& data, uint32_t& size) {
  // The size is that of the newest read only. The search covers everything held so far, because
  // the empty line may be split between two reads.
  m_held += size;
  const uint32_t end = headerEnd(m_response.get(), m_held);
  const char* name = streamName(stream);
  if (end == 0) {
    if (m_held < kResponseCapacity) {
      QRV_LOG(Log::IO1, "UCC:: %s[%p] WS response not completed (%u bytes), continue reading ...", name,
              static_cast<void*>(stream), m_held);
      // The next read goes behind what is held: after 100 bytes without an end it may take 3996
      // more. A buffer that is full and still has no end fails the handshake below.
      data = m_response.get() + m_held;
      size = kResponseCapacity - m_held;
      return true;
    }
    LOG_FLT("UCC:: %s[%p] WS response too large (%u bytes):\r\n%.*s", name, static_cast<void*>(stream), m_held,
            static_cast<int>(m_held), reinterpret_cast<const char*>(m_response.get()));
    m_handshake = false;
    stream->flushAndPostClose();
    return false;
  }
  QRV_LOG(Log::IO1, "UCC:: %s[%p] receive WS response (%u of %u bytes):\r\n%.*s", name, static_cast<void*>(stream), end,
          m_held, static_cast<int>(end), reinterpret_cast<const char*>(m_response.get()));
  // This cannot be null: a header end was found, so there is a carriage return within these bytes.
  const uint8_t* lineEnd = static_cast<const uint8_t*>(std::memchr(m_response.get(), '\r', end));
  const uint32_t status = statusOf(m_response.get(), static_cast<uint32_t>(lineEnd - m_response.get()));
  m_handshake = false;
  if (status != 101) {
    LOG_FLT("UCC:: %s[%p] bad WS response status %u", name, static_cast<void*>(stream), status);
    m_client->transport().reportError(3, 0x10000, "Bad WS response code");
    stream->flushAndPostClose();
    return false;
  }
  // What follows the header is the start of the first packet.
  if (m_held > end) stream->returnData(m_response.get() + end, m_held - end);
  m_response.reset();
  m_held = 0;
  LOG_INF("UCC:: %s[%p] WS handshake completed, start UCC protocol", name, static_cast<void*>(stream));
  // The task holds the client, not this protocol, which may be gone when the task runs. It
  // therefore asks the transport for its current protocol and compares generations; the stream's
  // address is carried for the log only.
  RefObj::Ptr keep(m_client);
  const uint64_t generation = m_client->transport().generation();
  void* streamId = stream;
  m_client->loop().post([keep, generation, name, streamId] {
    Transport& transport = keep.as<ClientImpl>()->transport();
    Protocol* protocol = transport.protocol();
    if (transport.generation() != generation)
      // A newer connect replaced this connection while its handshake's answer
      // was on its way: nothing failed, there is nothing to start.
      LOG_INF("UCC:: %s[%p] handshake of a replaced connection: no UCC protocol started", name, streamId);
    else if (protocol)
      protocol->startChat();
    else
      LOG_FLT("UCC:: %s[%p] fail start UCC protocol on closed connection", name, streamId);
  });
  // No read continues from here; the next one is requested by startPackets once the posted task
  // runs.
  return false;
}

void Protocol::startChat() {
  ASIO::IOStream* stream = getStream();
  // Time has passed since the task was posted, so the stream may have closed or been given another
  // protocol. Starting is right only while it is connected and still carries this one.
  if (!stream || !stream->isConnected() || stream->getProtocol() != this) {
    LOG_FLT("UCC:: %s[%p] fail start UCC protocol on closed connection", streamName(stream),
            static_cast<void*>(stream));
    return;
  }
  startPackets(stream);
  m_client->transport().login();
}

void Protocol::startPackets(ASIO::IOStream* stream) {
  m_connected = true;
  m_packets = true;
  // The buffer gets its size before its address is handed to the stream. While a read is pending
  // it must not be resized, as that could move it under the read.
  m_in.resize(kReadAhead);
  m_inHeld = 0;
  stream->setReadMode(ASIO::IOStream::ReadPartial);
  stream->requestData(m_in.data(), static_cast<uint32_t>(m_in.size()));
}

bool Protocol::onPackets(uint8_t*& data, uint32_t& size) {
  // Handles the whole packets in the buffer and keeps the rest for the next read. With 100 bytes
  // held and two packets of 40, 20 bytes remain, move to the front, and the next read may take
  // 65516 bytes behind them.
  m_inHeld += size;
  uint32_t at = 0;
  // Once the client has said goodbye (a refused login, a sign-out), the rest of
  // the read is not taken, as a later read would not be.
  while (m_inHeld - at >= kHeaderSize && !m_detached && !m_client->transport().closing()) {
    const uint8_t* header = m_in.data() + at;
    const uint32_t packetSize = getPacketSize(header);
    // The announced size is checked before anything is allocated for it.
    if (packetSize > getMaxPacketSize()) {
      protocolErrorf("LPProtocol::onDataReceived() - Package too large (%u bytes)", packetSize);
      return false;
    }
    // The size counts the header too. A smaller value would make the body length below wrap
    // around, and a size of 0 would never move the position forward.
    if (packetSize < kHeaderSize) {
      protocolErrorf(
          "LPProtocol::onDataReceived() - Package size (%u bytes) less then packet header size "
          "(%u bytes)",
          packetSize, kHeaderSize);
      return false;
    }
    if (m_inHeld - at < packetSize) {
      // A packet larger than the buffer: room for the whole of it.
      if (packetSize > m_in.size()) {
        // The started packet moves to the front and the buffer grows to its exact size, so the
        // next reads can complete it. With 100 bytes held of a packet of 200000, up to 199900 more
        // fit. The header pointer is stale after the resize, so the loop ends here.
        std::memmove(m_in.data(), header, m_inHeld - at);
        m_inHeld -= at;
        at = 0;
        m_in.resize(packetSize);
      }
      break;
    }
    Protocols::LPPacket* packet = createPacket(header);
    if (!packet) return false;
    // Only the body is copied; the header was given to createPacket.
    std::memcpy(packet->mutableData() + kHeaderSize, header + kHeaderSize, packetSize - kHeaderSize);
    at += packetSize;
    // True leaves the packet's release to this loop. When onPacket throws it has already released
    // the packet, so nothing is released twice.
    if (onPacket(packet)) packet->release();
  }
  // A processor may have ended the connection while the loop ran, so this is checked before
  // another read is set up.
  if (m_detached || !m_connected || m_client->transport().closing()) return false;
  if (at > 0) {
    std::memmove(m_in.data(), m_in.data() + at, m_inHeld - at);
    m_inHeld -= at;
  }
  // A buffer grown for one large packet shrinks back once that packet is
  // handled (not while it is still arriving).
  const bool largePending = m_inHeld >= kHeaderSize && getPacketSize(m_in.data()) > kReadAhead;
  // The held bytes must fit the smaller size, or the resize would cut them off. The resize alone
  // keeps the memory; shrink_to_fit asks for it to be given back.
  if (!largePending && m_inHeld <= kReadAhead && m_in.size() > kReadAhead) {
    m_in.resize(kReadAhead);
    m_in.shrink_to_fit();
  }
  // Taken after the resizes above, since they can move the buffer. There is always room left: what
  // remains is less than a header or less than a packet that fits the buffer.
  data = m_in.data() + m_inHeld;
  size = static_cast<uint32_t>(m_in.size()) - m_inHeld;
  return true;
}

void Protocol::onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) {
  IProtocol::onError(stream, op, error);
  // After a detach the error stays with the base class, so a connection the transport has let go
  // cannot report into its successor.
  if (m_detached) return;
  m_client->transport().reportError(3, static_cast<uint32_t>(error.code), error.message);
}

void Protocol::onDisconnected(ASIO::IOStream* stream) {
  LPProtocol::onDisconnected(stream);
  if (m_detached) return;
  // Set before the call, so that the transport hears of the disconnect at most once, even if the
  // call leads back here. If the transport detached first, it is not told at all.
  m_detached = true;
  m_client->transport().onDisconnected();
}

bool Protocol::onPacket(Protocols::LPPacket* lp) {
  auto* packet = static_cast<BasePacket*>(lp);
  // A packet that arrives after the detach counts as handled, so the caller releases it unread.
  if (m_detached) return true;
  try {
    // Tested before the type: a reply goes to the transport even when its type also has a
    // processor for pushes.
    if (packet->hasFlags(PKT::FlagReply)) {
      m_client->transport().routeReply(*packet);
      return true;
    }
    const uint32_t type = packet->type();
    if (PacketProcessor process = processor(type)) {
      QRV_LOG(Log::DG2, "Protocol[%p] process packet %u, %u (%08X)", static_cast<void*>(this), type,
              packet->requestId(), packet->headerFlags());
      process(*this, *packet);
      return true;
    }
    // Raised inside the try on purpose of the release: the handler below lets go of the packet
    // before the exception travels on.
    Exception::raisef("Protocol[%p] no packet processor for 0x%06X (size: %u)", static_cast<void*>(this), type,
                      static_cast<uint32_t>(packet->size()));
  } catch (...) {
    // The length-prefix layer lets go of the packet before handing it over.
    packet->release();
    throw;
  }
}

}  // namespace UCC
