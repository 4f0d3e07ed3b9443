#include "ucp/pkt/MessagePackets.h"

#include <utility>

#include "common/Logger.h"

namespace UCP::PKT {

namespace {

void setBody(AMessage& packet, const MessageInfo& info) {
  packet.setValue(info.value);
  packet.setSender(info.sender);
  packet.setStamp(info.stamp);
  packet.setEdited(info.edited);
  if (info.flags) packet.addHeaderFlags(info.flags);
}

uint32_t addReserve(uint64_t a, uint64_t b) { return a + b > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(a + b); }

}  // namespace

ChatMessage::ChatMessage(const WireChatId& chat, uint32_t chatTag, const MessageInfo& info)
    : AMessage(TypeChatMessage, chat, chatTag, addReserve(info.entryBytes(), 120)) {
  setBody(*this, info);
  writeMessageInfo(*this, info);
}

ChatMessage::ChatMessage(const uint8_t* header)
    : AMessage(requireSize(header, kMinSize, "Too small ChatMessage packet (%u bytes)")) {}

NotifyMessage::NotifyMessage(const WireChatId& chat, uint32_t chatTag, Utils::StrRef text)
    : AMessage(TypeNotifyMessage, chat, chatTag, addReserve(text.length(), 8)) {
  putString(15, text);
}

NotifyMessage::NotifyMessage(const uint8_t* header)
    : AMessage(requireSize(header, kMinSize, "Too small NotifyMessage packet (%u bytes)")) {}

CnfInvite::CnfInvite(const WireChatId& chat, uint32_t chatTag, uint32_t reserve)
    : AMessage(TypeCnfInvite, chat, chatTag, reserve) {}

CnfInvite::CnfInvite(const uint8_t* header)
    : AMessage(requireSize(header, kMinSize, "Too small PCnfInvite packet (%u bytes)")) {}

CnfInvite* CnfInvite::invite(const WireChatId& chat, uint32_t chatTag, Utils::StrRef text3, Utils::StrRef text14,
                             Utils::StrRef text2, Utils::StrRef text15, const WireChatId& linked, uint64_t value44) {
  const uint64_t texts = uint64_t{text3.length()} + text14.length() + text2.length() + text15.length();
  auto* packet = new CnfInvite(chat, chatTag, addReserve(texts, 72));
  const std::pair<uint32_t, Utils::StrRef> entries[] = {{3, text3}, {14, text14}, {2, text2}, {15, text15}};
  for (const auto& [key, text] : entries)
    if (!text.isEmpty()) packet->putString(key, text);
  if (!linked.isNull()) packet->putChatId(38, linked);
  if (value44) packet->putU64(44, value44);
  return packet;
}

CnfInvite* CnfInvite::withdrawn(const WireChatId& chat, uint32_t chatTag, uint64_t callId, Utils::StrRef text45) {
  auto* packet = new CnfInvite(chat, chatTag, 32);
  packet->addHeaderFlags(FlagWithdrawn);
  packet->setStamp(callId);
  packet->putString(45, text45);
  return packet;
}

ChatTransaction::ChatTransaction(const WireChatId& chat, uint32_t chatTag, const MessageInfo& first,
                                 const MessageInfo& second)
    : AMessage(TypeChatTransaction, chat, chatTag, addReserve(uint64_t{first.entryBytes()} + second.entryBytes(), 244)) {
  setBody(*this, first);
  writeMessageInfo(*this, first);
  if (second.text.isEmpty() && second.key16.isEmpty()) return;
  putGroupEnd();
  writeMessageInfo(*this, second);
}

MessageUserData::MessageUserData(const WireChatId& chat, uint32_t chatTag, Utils::StrRef data)
    : AMessage(TypeMessageUserData, chat, chatTag, addReserve(data.length(), 8)) {
  putString(17, data);
}

MessageUserData::MessageUserData(const uint8_t* header)
    : AMessage(requireSizeNamed(header, kMinSize, "MessageUserData")) {}

Utils::StrRef MessageUserData::readData() const {
  Utils::StrRef data;
  for (Cursor c = cursor(); hasEntry(c); skipEntry(c)) {
    if (c.number() == 17)
      data = getString(c);
    else
      LOG_PNC("UCP:: skip entry 0x%08x in MessageUserData", c.key());
  }
  return data;
}

}  // namespace UCP::PKT
