#include "ucp/pkt/ChatPackets.h"

#include "common/Exception.h"
#include "common/Logger.h"

namespace UCP::PKT {

namespace {

uint32_t sumReserve(uint64_t total) { return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total); }

constexpr uint32_t kMemberRecord = 24;

}  // namespace

PChatLaunch::PChatLaunch(uint64_t peer, uint64_t value) : KVPacket(TypePChatLaunch, 48, 0) {
  setU64At(16, peer);
  setU32At(24, kNoTag);
  setU32At(48, kNoTag);
  setU64At(56, value);
}

PChatLaunch::PChatLaunch(const uint8_t* header)
    : KVPacket(requireSize(header, 64, "Too small PChatLaunch packet (%u bytes)"), 48) {}

RoomLaunch::RoomLaunch(const WireChatId& chat) : KVPacket(TypeRoomLaunch, 48, 0) {
  setChatIdAt(16, chat);
  setU32At(32, kNoTag);
}

RoomLaunch::RoomLaunch(Utils::StrRef subject, uint32_t reserve) : KVPacket(TypeRoomLaunch, 48, reserve) {
  setU32At(32, kNoTag);
  if (!subject.isEmpty()) putString(3, subject);
}

RoomLaunch::RoomLaunch(const uint8_t* header)
    : KVPacket(requireSize(header, 64, "Too small RoomLaunch packet (%u bytes)"), 48) {}

RoomLaunch* RoomLaunch::startRoom(const std::set<uint64_t>& members, Utils::StrRef text40, Utils::StrRef subject,
                                  const WireChatId& fromChat, uint32_t option60, uint32_t option61,
                                  uint32_t option111) {
  const uint64_t reserve = uint64_t{text40.length()} + uint64_t{kMemberRecord} * members.size() + 72 +
                           subject.length() + 8;
  auto* packet = new RoomLaunch(subject, sumReserve(reserve));
  packet->putMemberTable(members);
  if (!fromChat.isNull()) packet->putChatId(38, fromChat);
  if (option60) {
    packet->putU32(60, option60);
    if (option61) packet->putU32(61, option61);
  }
  if (!text40.isEmpty()) packet->putString(40, text40);
  if (option111) packet->putU32(111, option111);
  return packet;
}

void RoomLaunch::putMemberTable(const std::set<uint64_t>& members) {
  const uint64_t bytes = uint64_t{kMemberRecord} * members.size();
  if (bytes > UINT32_MAX) throw MemoryException(static_cast<long long>(bytes));
  uint8_t* at = reserveString(75, static_cast<uint32_t>(bytes));
  for (uint64_t uid : members) {
    Wire::put<uint64_t>(at, uid);
    Wire::put<uint32_t>(at + 8, isPhoneNumberUID(uid) ? 1 : 0);
    Wire::put<uint32_t>(at + 12, 0);
    Wire::put<uint64_t>(at + 16, 0);
    at += kMemberRecord;
  }
}

RoomJoin::RoomJoin(const WireChatId& chat, uint32_t chatTag, uint64_t member, uint32_t value48)
    : BasePacket(TypeRoomJoin, 80, 0) {
  setChatIdAt(16, chat);
  setU32At(32, chatTag);
  setU64At(40, member);
  setU32At(48, value48);
  setU32At(80, isPhoneNumberUID(member) ? 1 : 0);
}

RoomJoin::RoomJoin(const uint8_t* header) : BasePacket(requireSizeNamed(header, kMinSize, "RoomJoin"), kRoom) {}

RoomKick::RoomKick(const WireChatId& chat, uint32_t chatTag, uint64_t member, uint32_t value48)
    : BasePacket(TypeRoomKick, 64, 0) {
  setChatIdAt(16, chat);
  setU32At(32, chatTag);
  setU64At(40, member);
  setU32At(48, value48);
}

RoomKick::RoomKick(const uint8_t* header) : BasePacket(requireSizeNamed(header, 80, "RoomKick")) {}

RoomLeave::RoomLeave(const WireChatId& chat, uint32_t chatTag) : BasePacket(TypeRoomLeave, 48, 0) {
  setChatIdAt(16, chat);
  setU32At(32, chatTag);
}

RoomLeave::RoomLeave(const uint8_t* header)
    : BasePacket(requireSize(header, 64, "Too small RoomLeave packet (%u bytes)")) {}

RoomUpdate::RoomUpdate(const WireChatId& chat, uint32_t chatTag, uint32_t reserve)
    : KVPacket(TypeRoomUpdate, 48, reserve) {
  setChatIdAt(16, chat);
  setU32At(32, chatTag);
}

RoomUpdate::RoomUpdate(const uint8_t* header)
    : KVPacket(requireSize(header, 64, "Too small RoomUpdate packet (%u bytes)"), 48) {}

RoomUpdate* RoomUpdate::setSubject(const WireChatId& chat, uint32_t chatTag, Utils::StrRef subject,
                                   Utils::StrRef second) {
  uint64_t reserve = uint64_t{subject.length()} + 8;
  if (!second.isEmpty()) reserve += uint64_t{second.length()} + 8;
  auto* packet = new RoomUpdate(chat, chatTag, sumReserve(reserve));
  packet->putString(14, subject);
  if (!second.isEmpty()) packet->putString(64, second);
  return packet;
}

void RoomUpdate::read(Utils::StrRef& subject, Utils::StrRef& second) const {
  for (Cursor c = cursor(); hasEntry(c); skipEntry(c)) {
    switch (c.number()) {
      case 14: subject = getString(c); break;
      case 64: second = getString(c); break;
      default: LOG_PNC("Ignore KV Entry 0x%08X in RoomUpdate packet", c.key()); break;
    }
  }
}

CnfSubscription::CnfSubscription(const WireChatId& chat, uint32_t chatTag, uint64_t callId, bool subscribe)
    : BasePacket(TypeCnfSubscription, 32, 0) {
  setChatIdAt(16, chat);
  setU32At(32, chatTag);
  setU8At(36, subscribe ? 1 : 0);
  setU64At(40, callId);
}

GuestJoined::GuestJoined(const uint8_t* header) : KVPacket(requireSizeNamed(header, 64, "GuestJoined"), 48) {}

HistoryRequest::HistoryRequest(uint8_t kind, uint32_t reserve) : KVPacket(TypeHistoryRequest, 16, reserve) {
  setU8At(16, kind);
}

HistoryRequest* HistoryRequest::history(const WireChatId& chat, uint64_t from, uint32_t count, int32_t newer) {
  auto* packet = new HistoryRequest(History, kReserve);
  packet->putChatId(22, chat);
  packet->putU64(19, from);
  packet->putU32(21, count);
  if (newer > 0) packet->putS32(41, 1);
  return packet;
}

HistoryRequest* HistoryRequest::recentChats(uint64_t from, uint32_t count, uint32_t chatKind) {
  auto* packet = new HistoryRequest(RecentChats, kReserve);
  packet->putU64(19, from);
  packet->putU32(21, count);
  if (chatKind) packet->putU32(60, chatKind);
  return packet;
}

HistoryRequest* HistoryRequest::sync(const WireChatId& chat, uint64_t from) {
  auto* packet = new HistoryRequest(Sync, kReserve);
  if (!chat.isNull()) packet->putChatId(22, chat);
  packet->putU64(19, from);
  return packet;
}

HistoryRequest* HistoryRequest::flushTime() { return new HistoryRequest(FlushTime, kReserve); }

HistoryRequest* HistoryRequest::dropChat(const WireChatId& chat, uint64_t value, bool flag) {
  auto* packet = new HistoryRequest(DropChat, kReserve);
  packet->putChatId(22, chat);
  packet->putU64(20, value);
  if (flag) packet->putU32(43, 1);
  return packet;
}

HistoryRequest* HistoryRequest::search(const WireChatId& chat, Utils::StrRef text, Utils::StrRef text59,
                                       Utils::StrRef text16, uint64_t from, uint32_t count) {
  auto* packet = new HistoryRequest(Search, kReserve);
  packet->putChatId(22, chat);
  packet->putString(15, text);
  if (!text59.isEmpty()) packet->putString(59, text59);
  if (!text16.isEmpty()) packet->putString(16, text16);
  if (from) packet->putU64(19, from);
  packet->putU32(21, count);
  return packet;
}

MessageReadStatus::MessageReadStatus(const WireChatId& chat, uint32_t value32, uint64_t readUpTo)
    : BasePacket(TypeMessageReadStatus, 56, 0) {
  setChatIdAt(16, chat);
  setU32At(32, value32);
  setU64At(56, readUpTo);
}

MessageReadStatus::MessageReadStatus(const uint8_t* header)
    : BasePacket(requireSize(header, 72, "Too small MessageReadStatus packet (%u bytes)")) {}

ChatConfig::ChatConfig(const WireChatId& chat, uint32_t value, uint32_t reserve)
    : KVPacket(TypeChatConfig, 48, reserve) {
  setChatIdAt(16, chat);
  setU32At(32, value);
}

ChatConfig::ChatConfig(const uint8_t* header) : KVPacket(requireSizeNamed(header, 64, "ChatConfig"), 48) {}

bool ChatConfig::readBits(uint32_t& bits) const {
  if (mode() != 3) {
    LOG_PNC("Unsuported CF mode %u in ChatConfig packet", mode());
    return false;
  }
  bits = this->bits();
  return true;
}

ChatInfo::ChatInfo(const uint8_t* header) : KVPacket(requireSizeNamed(header, 48, "ChatInfo"), 32) {}

MessageDeliveryStatus::MessageDeliveryStatus(const uint8_t* header)
    : KVPacket(requireSize(header, 56, "Too small MessageDeliveryStatus packet (%u bytes)"), 40) {}

void MessageDeliveryStatus::readTexts(Utils::StrRef& text69, Utils::StrRef& text70) const {
  for (Cursor c = cursor(); hasEntry(c); skipEntry(c)) {
    switch (c.number()) {
      case 69: text69 = getString(c); break;
      case 70: text70 = getString(c); break;
      default: LOG_PNC("Unknown entry 0x%08x in MDS", c.key()); break;
    }
  }
}

CallMessage::CallMessage(uint16_t command, uint32_t reserve) : KVPacket(TypeCallMessage, 48, reserve) {
  setU16At(16, command);
}

CallMessage::CallMessage(const uint8_t* header)
    : KVPacket(requireSize(header, 64, "Too small callmessage packet (%u bytes)"), 48) {}

CallMessage* CallMessage::recentCalls(uint16_t count, uint64_t stamp) {
  auto* packet = new CallMessage(RecentCalls, 0);
  if (count == 0) packet->setU16At(18, 0x1);
  packet->setU16At(22, count);
  packet->setU64At(32, stamp);
  return packet;
}

CallMessage* CallMessage::callHistory(uint64_t callId, uint64_t stamp, uint16_t count, bool flag) {
  auto* packet = new CallMessage(CallHistory, 0);
  if (count == 0) packet->setU16At(18, 0x1);
  packet->setU8At(20, flag ? 2 : 1);
  packet->setU16At(22, count);
  packet->setU64At(24, callId);
  packet->setU64At(32, stamp);
  return packet;
}

PhoneCall::PhoneCall(uint64_t callId, uint16_t command, uint32_t reserve) : KVPacket(TypePhoneCall, 32, reserve) {
  setU16At(16, command);
  setU64At(24, callId);
}

PhoneCall::PhoneCall(const uint8_t* header)
    : KVPacket(requireSize(header, 48, "Too small PhoneCall packet (%u bytes)"), 32) {}

PhoneCall* PhoneCall::accept(uint64_t callId, uint64_t second, bool flag, uint64_t chatOwner,
                             const WireChatId& chat, Utils::StrRef text) {
  auto* packet = new PhoneCall(callId, Accept, sumReserve(uint64_t{text.length()} + 36));
  if (second) packet->setU64At(32, second);
  if (flag) packet->setU16At(18, 0x1);
  if (!chat.isNull()) {
    packet->putU64(83, chatOwner);
    packet->putChatId(22, chat);
  }
  if (!text.isEmpty()) packet->putString(131, text);
  return packet;
}

PhoneCall* PhoneCall::close(uint64_t callId) { return new PhoneCall(callId, Close, 0); }

}  // namespace UCP::PKT
