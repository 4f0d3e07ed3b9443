// The message packets (ChatMessage, NotifyMessage, CnfInvite,
// ChatTransaction, MessageUserData) share one 80-byte body:
//   16 chat id   32 chat tag   36 u16 invitation mark (CnfInvite)
//   40 u64 the message's value   48 u64 sender   56 u64 time stamp (the
//   call id of a CnfInvite)   64 u64 edited stamp (the invitation's second
//   value)   72-95 zero
// and, for most of them, the message-info entries (MessageInfo).
#pragma once

#include <cstdint>

#include "common/StrRef.h"
#include "ucp/pkt/KVPacket.h"

namespace UCP {

namespace PKT {

// Message flag bits.
enum MessageFlag : uint32_t {
  FlagWithdrawn = 0x4,           // CnfInvite: the invitation is withdrawn
  FlagHistory = 0x8,             // replayed from stored history, not live
  FlagForeign = 0x10000,         // never compared with the own user id
  FlagMarked = 0x20000,
  FlagTransaction = 0x40000,     // ChatTransaction, when the caller asks
  FlagNotification = 0x80000,    // NotifyMessage, when the caller asks
};

class AMessage : public KVPacket {
 public:
  static constexpr uint32_t kBodySize = 80;
  static constexpr uint32_t kMinSize = kHeaderSize + kBodySize;

  WireChatId chatId() const { return chatIdAt(16); }
  uint32_t chatTag() const { return u32At(32); }
  uint16_t invitation() const { return u16At(36); }
  uint64_t value() const { return u64At(40); }
  uint64_t sender() const { return u64At(48); }
  uint64_t stamp() const { return u64At(56); }
  uint64_t edited() const { return u64At(64); }

  void setInvitation(uint16_t mark) { setU16At(36, mark); }
  void setValue(uint64_t v) { setU64At(40, v); }
  void setSender(uint64_t uid) { setU64At(48, uid); }
  void setStamp(uint64_t ts) { setU64At(56, ts); }
  void setEdited(uint64_t ts) { setU64At(64, ts); }

 protected:
  AMessage(uint32_t type, const WireChatId& chat, uint32_t chatTag, uint32_t reserve);
  // For receiving: the caller has checked the size against kMinSize.
  explicit AMessage(const uint8_t* header) : KVPacket(header, kBodySize) {}
};

}  // namespace PKT

// One message as the message packets carry it: the body fields and the
// message-info entries, the texts as views (into the packet when read, into
// the caller's strings when written). Keys are named by number: their
// meaning is the chat object model's.
struct MessageInfo {
  uint64_t value = 0;      // body 40
  uint64_t sender = 0;     // body 48
  uint64_t stamp = 0;      // body 56
  uint64_t edited = 0;     // body 64
  uint32_t flags = 0;      // header flags: read as received, or-ed in when written
  Utils::StrRef text;      // key 15, the message text
  Utils::StrRef key57;
  Utils::StrRef key16;
  Utils::StrRef key31, key32;  // the pair as sent for other users' messages
  Utils::StrRef key33, key34;  // the same pair for the client's own messages
  Utils::StrRef key17;
  Utils::StrRef key64;
  Utils::StrRef key69;
  Utils::StrRef key70;
  Utils::StrRef items;        // key 58: 12-byte items, three u32 each
  Utils::StrRef attachments;  // key 105: 16-byte records
  uint32_t bits = 0;          // key 68; 0 when absent

  // The bytes of every text and binary entry, for reserve estimates.
  uint32_t entryBytes() const;
};

// The body fields and the entries of a message packet. Key 35 is skipped
// with a DBG line, other unknown keys with a PNC line; an entry of the wrong
// type raises.
void readMessageInfo(MessageInfo& info, const PKT::AMessage& packet);
// The entries that are set, in key order 15, 57, 16, 31, 32, 33, 34, 17, 64,
// 69, 70, 58, 105, 68. The body is the constructor's.
void writeMessageInfo(PKT::KVPacket& packet, const MessageInfo& info);

}  // namespace UCP
