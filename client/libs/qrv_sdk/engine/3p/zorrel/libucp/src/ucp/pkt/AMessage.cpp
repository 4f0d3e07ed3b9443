/*
 * Fills the fixed part of message packets and converts between their entries and MessageInfo. The
 * sending constructor sets chat id and tag; writeMessageInfo() then appends entries, while value,
 * sender, stamps and flags are left to the caller. readMessageInfo() takes the body fields as well
 * as the entries. Its texts are views, so the packet must outlive the MessageInfo.
 */
#include "ucp/pkt/AMessage.h"

#include <initializer_list>
#include <utility>

#include "common/Logger.h"

namespace UCP {

namespace PKT {

AMessage::AMessage(uint32_t type, const WireChatId& chat, uint32_t chatTag, uint32_t reserve)
    : KVPacket(type, kBodySize, reserve) {
  setChatIdAt(16, chat);
  setU32At(32, chatTag);
}

}  // namespace PKT

namespace {

// Message-info keys.
enum : uint32_t {
  KeyText = 15,
  Key16 = 16,
  Key17 = 17,
  Key31 = 31,
  Key32 = 32,
  Key33 = 33,
  Key34 = 34,
  KeyToCallId = 35,
  Key57 = 57,
  KeyItems = 58,
  Key64 = 64,
  KeyBits = 68,
  Key69 = 69,
  Key70 = 70,
  KeyAttachments = 105,
};

}  // namespace

uint32_t MessageInfo::entryBytes() const {
  // Summed in 64 bits because thirteen lengths together can pass UINT32_MAX; the result is then
  // clamped and does not wrap to a small number. The entries' own overhead and bits are not
  // counted.
  uint64_t sum = 0;
  for (const Utils::StrRef* s :
       {&text, &key57, &key16, &key31, &key32, &key33, &key34, &key17, &key64, &key69, &key70, &items, &attachments})
    sum += s->length();
  return sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
}

void readMessageInfo(MessageInfo& info, const PKT::AMessage& packet) {
  using PKT::KVPacket;
  info.value = packet.value();
  info.sender = packet.sender();
  info.stamp = packet.stamp();
  info.edited = packet.edited();
  info.flags = packet.headerFlags();
  // The loop's skipEntry() does the advancing, for known and unknown keys alike. A repeated key
  // overwrites the earlier one, and a key that is absent leaves its field as it was, so a reused
  // MessageInfo keeps old texts.
  for (KVPacket::Cursor c = packet.cursor(); KVPacket::hasEntry(c); KVPacket::skipEntry(c)) {
    switch (c.number()) {
      case KeyText: info.text = KVPacket::getString(c); break;
      case Key57: info.key57 = KVPacket::getString(c); break;
      case Key16: info.key16 = KVPacket::getString(c); break;
      case Key31: info.key31 = KVPacket::getString(c); break;
      case Key32: info.key32 = KVPacket::getString(c); break;
      case Key33: info.key33 = KVPacket::getString(c); break;
      case Key34: info.key34 = KVPacket::getString(c); break;
      case Key17: info.key17 = KVPacket::getString(c); break;
      case Key64: info.key64 = KVPacket::getString(c); break;
      case Key69: info.key69 = KVPacket::getString(c); break;
      case Key70: info.key70 = KVPacket::getString(c); break;
      case KeyItems: info.items = KVPacket::getString(c); break;
      case KeyAttachments: info.attachments = KVPacket::getString(c); break;
      case KeyBits: info.bits = KVPacket::getU32(c); break;
      case KeyToCallId: QRV_LOG(::Log::DBG, "UCP:: skip KN_TO_CALLID in chat message"); break;
      default: LOG_PNC("Ignore KV Entry 0x%08X in chat message info", c.key()); break;
    }
  }
}

void writeMessageInfo(PKT::KVPacket& packet, const MessageInfo& info) {
  const std::pair<uint32_t, const Utils::StrRef*> texts[] = {
      {KeyText, &info.text}, {Key57, &info.key57}, {Key16, &info.key16}, {Key31, &info.key31},
      {Key32, &info.key32},  {Key33, &info.key33}, {Key34, &info.key34}, {Key17, &info.key17},
      {Key64, &info.key64},  {Key69, &info.key69}, {Key70, &info.key70}, {KeyItems, &info.items},
      {KeyAttachments, &info.attachments},
  };
  // Empty texts are left out, so a reader cannot tell an empty text from an absent one; the same
  // holds for bits of 0.
  for (const auto& [key, text] : texts)
    if (!text->isEmpty()) packet.putString(key, *text);
  if (info.bits) packet.putU32(KeyBits, info.bits);
}

}  // namespace UCP
