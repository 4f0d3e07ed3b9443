// The packets about chats other than the messages: loading and starting
// chats, room membership, subscriptions, guests, history, read and delivery
// states, configuration and information, call history and phone calls.
//
// A chat id travels as its high and low parts; the u32 after it is the chat
// tag, which the server gives a chat when it launches it and the client
// echoes (kNoTag until then).
#pragma once

#include <cstdint>
#include <set>

#include "common/StrRef.h"
#include "ucp/pkt/KVPacket.h"

namespace UCP::PKT {

constexpr uint32_t kNoTag = 0xFFFFFFFF;

// Type 12: opens a private chat. The request names the peer at 16 and a
// value of the caller at 56; the reply carries the chat id at 32, the tag at
// 48 and a value at 56.
class PChatLaunch : public KVPacket {
 public:
  PChatLaunch(uint64_t peer, uint64_t value);
  explicit PChatLaunch(const uint8_t* header);

  uint64_t peer() const { return u64At(16); }
  WireChatId chatId() const { return chatIdAt(32); }
  uint32_t chatTag() const { return u32At(48); }
  uint64_t value() const { return u64At(56); }
};

// Type 13: loads a room (no entries) or starts a new one (the room's entries).
// 16 chat id, 32 chat tag, 40 u64 the room's version, 48 u64 a value.
class RoomLaunch : public KVPacket {
 public:
  // Loads the room: its chat id with no tag.
  explicit RoomLaunch(const WireChatId& chat);
  // A new room: the null chat id with no tag; key 3 the subject when not
  // empty.
  RoomLaunch(Utils::StrRef subject, uint32_t reserve);
  explicit RoomLaunch(const uint8_t* header);

  // A new room with its entries, each only when set: key 3 the subject, key
  // 75 the member table (24 bytes per member in user-id order), key 38 the
  // private chat it starts from, key 60 and with it key 61, key 40, key 111.
  static RoomLaunch* startRoom(const std::set<uint64_t>& members, Utils::StrRef text40, Utils::StrRef subject,
                               const WireChatId& fromChat, uint32_t option60, uint32_t option61,
                               uint32_t option111);

  // Key 75: per member u64 user id, u32 1 for a phone-number user id,
  // u32 0, u64 0.
  void putMemberTable(const std::set<uint64_t>& members);

  WireChatId chatId() const { return chatIdAt(16); }
  uint32_t chatTag() const { return u32At(32); }
  uint64_t version() const { return u64At(40); }
  uint64_t value() const { return u64At(48); }
};

// Type 14, 80-byte body: 16 chat id, 32 chat tag, 36 u32 a number, 40 u64
// the member, 48 u32 (kNoTag from the client), 56 u64 who acted, 72 u64 the
// room's new version, 80 u32 1 when the member is a phone-number user id,
// 88 u64 the member the new one replaces. Accepted from 80 bytes: what did
// not arrive of 80-95 reads as zero.
class RoomJoin : public BasePacket {
 public:
  static constexpr uint32_t kMinSize = 80;
  static constexpr uint32_t kRoom = 96;

  RoomJoin(const WireChatId& chat, uint32_t chatTag, uint64_t member, uint32_t value48 = kNoTag);
  explicit RoomJoin(const uint8_t* header);

  WireChatId chatId() const { return chatIdAt(16); }
  uint32_t chatTag() const { return u32At(32); }
  uint32_t number() const { return u32At(36); }
  uint64_t member() const { return u64At(40); }
  uint64_t actor() const { return u64At(56); }
  uint64_t version() const { return u64At(72); }
  uint32_t phoneMember() const { return u32At(80); }
  uint64_t replaced() const { return u64At(88); }
};

// Type 15, 64-byte body: as RoomJoin up to the version at 72.
class RoomKick : public BasePacket {
 public:
  RoomKick(const WireChatId& chat, uint32_t chatTag, uint64_t member, uint32_t value48 = kNoTag);
  explicit RoomKick(const uint8_t* header);

  WireChatId chatId() const { return chatIdAt(16); }
  uint32_t chatTag() const { return u32At(32); }
  uint64_t member() const { return u64At(40); }
  uint64_t actor() const { return u64At(56); }
  uint64_t version() const { return u64At(72); }
};

// Type 16, 48-byte body: 16 chat id, 32 chat tag; from the server 40 u64 the
// member who left, 56 u64 the room's new version.
class RoomLeave : public BasePacket {
 public:
  RoomLeave(const WireChatId& chat, uint32_t chatTag);
  explicit RoomLeave(const uint8_t* header);

  WireChatId chatId() const { return chatIdAt(16); }
  uint32_t chatTag() const { return u32At(32); }
  uint64_t member() const { return u64At(40); }
  uint64_t version() const { return u64At(56); }
};

// Type 17: 16 chat id, 32 chat tag, 40 u64 a value, 48 u64 the room's new
// version; key 14 the subject, key 64 a second text.
class RoomUpdate : public KVPacket {
 public:
  RoomUpdate(const WireChatId& chat, uint32_t chatTag, uint32_t reserve);
  explicit RoomUpdate(const uint8_t* header);

  // The new subject, and the second text when one is given.
  static RoomUpdate* setSubject(const WireChatId& chat, uint32_t chatTag, Utils::StrRef subject,
                                Utils::StrRef second);

  WireChatId chatId() const { return chatIdAt(16); }
  uint32_t chatTag() const { return u32At(32); }
  uint64_t value() const { return u64At(40); }
  uint64_t version() const { return u64At(48); }
  // Keys 14 and 64; other keys are logged and skipped.
  void read(Utils::StrRef& subject, Utils::StrRef& second) const;
};

// Type 21, client to server: 16 chat id, 32 chat tag, 36 subscribe (1) or
// not (0) in the low byte, 40 u64 the conference id.
class CnfSubscription : public BasePacket {
 public:
  CnfSubscription(const WireChatId& chat, uint32_t chatTag, uint64_t callId, bool subscribe);
};

// Type 23, server to client: 16 chat id, 40 u64 the guest's id, 56 u64 a
// value; flag 0x4 the guest left; the guest-info entries.
class GuestJoined : public KVPacket {
 public:
  static constexpr uint32_t kFlagLeft = 0x4;

  explicit GuestJoined(const uint8_t* header);

  WireChatId chatId() const { return chatIdAt(16); }
  uint64_t guestId() const { return u64At(40); }
  uint64_t value() const { return u64At(56); }
};

// Type 24, client to server: 16 byte the history kind; the kind's entries.
class HistoryRequest : public KVPacket {
 public:
  enum Kind : uint8_t { History = 1, RecentChats = 2, Sync = 3, FlushTime = 4, DropChat = 5, Search = 6 };
  static constexpr uint32_t kReserve = 64;

  HistoryRequest(uint8_t kind, uint32_t reserve);

  // The six kinds with their entries; channels are the caller's.
  static HistoryRequest* history(const WireChatId& chat, uint64_t from, uint32_t count, int32_t newer);
  static HistoryRequest* recentChats(uint64_t from, uint32_t count, uint32_t chatKind);
  static HistoryRequest* sync(const WireChatId& chat, uint64_t from);
  static HistoryRequest* flushTime();
  static HistoryRequest* dropChat(const WireChatId& chat, uint64_t value, bool flag);
  static HistoryRequest* search(const WireChatId& chat, Utils::StrRef text, Utils::StrRef text59,
                                Utils::StrRef text16, uint64_t from, uint32_t count);

  uint8_t kind() const { return u8At(16); }
};

// Type 25, fixed 56-byte body: 16 chat id, 32 u32 (kNoTag or the chat tag
// from the client), 40 u64 the member (from the server), 56 and 64 the read
// state (from the client: the stamp read up to, then zero).
class MessageReadStatus : public BasePacket {
 public:
  MessageReadStatus(const WireChatId& chat, uint32_t value32, uint64_t readUpTo);
  explicit MessageReadStatus(const uint8_t* header);

  WireChatId chatId() const { return chatIdAt(16); }
  uint64_t member() const { return u64At(40); }
  uint64_t readStamp() const { return u64At(56); }
  uint64_t secondStamp() const { return u64At(64); }
};

// Type 30: 16 chat id, 32 u32 a value, 40 u32 mode (low two bits), 44 u32
// configuration bits.
class ChatConfig : public KVPacket {
 public:
  ChatConfig(const WireChatId& chat, uint32_t value, uint32_t reserve);
  explicit ChatConfig(const uint8_t* header);

  WireChatId chatId() const { return chatIdAt(16); }
  uint32_t mode() const { return u32At(40) & 0x3; }
  uint32_t bits() const { return u32At(44); }
  void setMode(uint32_t mode) { setU32At(40, mode & 0x3); }
  void setBits(uint32_t bits) { setU32At(44, bits); }
  // A received configuration must have mode 3; another mode is logged and
  // answers false.
  bool readBits(uint32_t& bits) const;
};

// Type 33, server to client: 16 chat id, 32 u16 the kind of information.
class ChatInfo : public KVPacket {
 public:
  explicit ChatInfo(const uint8_t* header);

  WireChatId chatId() const { return chatIdAt(16); }
  uint32_t kind() const { return u16At(32); }
};

// Type 34, server to client: 16 chat id, 32 and 40 the two stamps of the
// delivery mark; keys 69 and 70.
class MessageDeliveryStatus : public KVPacket {
 public:
  explicit MessageDeliveryStatus(const uint8_t* header);

  WireChatId chatId() const { return chatIdAt(16); }
  uint64_t firstStamp() const { return u64At(32); }
  uint64_t secondStamp() const { return u64At(40); }
  // Other keys are logged and skipped.
  void readTexts(Utils::StrRef& text69, Utils::StrRef& text70) const;
};

// Type 39: 16 u16 command; the call-history requests of the chat object
// model (commands 1 and 2) and the server's call list (command 5).
class CallMessage : public KVPacket {
 public:
  enum Command : uint16_t { RecentCalls = 1, CallHistory = 2, CallList = 5 };

  CallMessage(uint16_t command, uint32_t reserve);
  explicit CallMessage(const uint8_t* header);

  // 22 u16 count, 32 u64 stamp; bit 0x1 at 18 when the count is 0.
  static CallMessage* recentCalls(uint16_t count, uint64_t stamp);
  // As recentCalls, plus 20 byte 2 when flag else 1, 24 u64 the call id.
  static CallMessage* callHistory(uint64_t callId, uint64_t stamp, uint16_t count, bool flag);

  uint16_t command() const { return u16At(16); }
  uint16_t callFlags() const { return u16At(18); }
  uint8_t groupKind() const { return u8At(20); }
  uint16_t count() const { return u16At(22); }
  uint64_t groupId() const { return u64At(24); }
  uint64_t stamp() const { return u64At(32); }
};

// Type 40: 16 u16 command, 18 u16 flags, 24 u64 call id, 32 u64 a second
// value, 40 and 44 further values; entries per command.
class PhoneCall : public KVPacket {
 public:
  enum Command : uint16_t { Accept = 3, Close = 5 };

  PhoneCall(uint64_t callId, uint16_t command, uint32_t reserve);
  explicit PhoneCall(const uint8_t* header);

  // Command 3: the second value when not 0, flag bit 0x1 when asked, key 83
  // the chat's owner and key 22 the chat when a chat is named (not null),
  // key 131 the text when not empty.
  static PhoneCall* accept(uint64_t callId, uint64_t second, bool flag, uint64_t chatOwner,
                           const WireChatId& chat, Utils::StrRef text);
  // Command 5, no entries: closes a call the client does not hold as pending.
  static PhoneCall* close(uint64_t callId);

  uint16_t command() const { return u16At(16); }
  uint16_t callFlags() const { return u16At(18); }
  uint64_t callId() const { return u64At(24); }
  uint64_t second() const { return u64At(32); }
  // The same place read as a u32 or a byte, per command.
  uint32_t valueU32() const { return u32At(32); }
  uint8_t valueByte() const { return u8At(32); }
  // 40 a byte, or two u32 at 40 and 44 (index 0 and 1), per command.
  uint8_t extraByte() const { return u8At(40); }
  uint32_t extraU32(unsigned index) const { return u32At(40 + 4 * (index & 1)); }
};

}  // namespace UCP::PKT
