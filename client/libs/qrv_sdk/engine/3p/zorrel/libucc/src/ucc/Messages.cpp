/*
 * Turns received packets into records for the listener, and a chat message back into the fields
 * the client sends. For messages and notifications, readMessageInfo first collects the packet's
 * entries, take copies the part common to both, and the reader then adds its own fields. Message
 * user data has a shorter path without that step.
 */
#include "ucc/Messages.h"

#include <bit>
#include <cstring>
#include <memory>

#include "ucp/pkt/MessagePackets.h"

namespace UCC {

void BaseMessage::take(const UCP::MessageInfo& info, const UCP::WireChatId& wire, uint64_t owner) {
  chat = UserChatID(wire, owner);
  sender = info.sender;
  foreign = info.flags & UCP::PKT::FlagForeign;
  value = info.value;
  marked = info.flags & UCP::PKT::FlagMarked;
  // The lowest set bit is kept: 0x0C gives 2. Zero is left out because countr_zero would return
  // the full bit width, and the index stays -1.
  if (info.bits) bitIndex = std::countr_zero(info.bits);
  // Depends on the foreign flag and the sender set above.
  own = !foreign && sender == owner;
  text = info.text.str();
  stamp = info.stamp;
  // The division drops an incomplete tail: 30 bytes give 2 items.
  const uint32_t count = info.items.length() / 12;
  items.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const auto* at = reinterpret_cast<const uint8_t*>(info.items.data()) + 12 * i;
    items.push_back({UCP::Wire::u32(at + 4), UCP::Wire::u32(at + 8), UCP::Wire::u32(at), 0});
  }
}

ChatNotification* ChatNotification::read(const UCP::PKT::AMessage& packet, uint64_t owner) {
  UCP::MessageInfo info;
  UCP::readMessageInfo(info, packet);
  std::unique_ptr<ChatNotification> notification(new ChatNotification);
  notification->take(info, packet.chatId(), owner);
  return notification.release();
}

ChatMessage* ChatMessage::read(const UCP::PKT::AMessage& packet, uint64_t owner, uint32_t cookie, bool sync) {
  UCP::MessageInfo info;
  UCP::readMessageInfo(info, packet);
  // Owned here until it is whole; handed over with its first reference.
  std::unique_ptr<ChatMessage> message(new ChatMessage);
  message->take(info, packet.chatId(), owner);
  // Valid only after take. It selects keys 33 and 34 or keys 31 and 32 for the text pair; the list
  // below must follow the order of the Text enum.
  const bool own = message->own;
  message->texts = {info.key57.str(), (own ? info.key33 : info.key31).str(), (own ? info.key34 : info.key32).str(),
                    info.key16.str(), info.key17.str(), info.key64.str(), info.key69.str(), info.key70.str()};
  message->edited = info.edited;
  const uint32_t count = info.attachments.length() / 16;
  // Sized before the copy, as memcpy writes straight into the records.
  message->attachments.resize(count);
  for (uint32_t i = 0; i < count; ++i)
    std::memcpy(message->attachments[i].data(), info.attachments.data() + 16 * i, 16);
  message->loaded = info.flags & UCP::PKT::FlagHistory;
  message->sync = sync;
  message->cookie = cookie;
  return message.release();
}

// The texts of keys 17, 69 and 70, the edit stamp and the items are not carried over.
UCP::MessageInfo ChatMessage::messageInfo() const {
  UCP::MessageInfo info;
  info.value = value;
  info.stamp = stamp.value;
  info.text = text;
  info.key57 = texts[Text57];
  info.key16 = texts[Text16];
  info.key64 = texts[Text64];
  info.key34 = texts[TextPairSecond];
  if (marked) {
    info.flags |= UCP::PKT::FlagMarked;
    info.key33 = texts[TextPairFirst];
  }
  if (!attachments.empty())
    info.attachments = {reinterpret_cast<const char*>(attachments.data()), static_cast<uint32_t>(16 * attachments.size())};
  // The range check keeps the shift defined: index 3 gives 8, while the unset -1 leaves the bits
  // untouched.
  if (bitIndex >= 0 && bitIndex < 32) info.bits = 1u << bitIndex;
  return info;
}

MessageUserData* MessageUserData::read(const UCP::PKT::MessageUserData& packet, uint64_t owner) {
  const Utils::StrRef data = packet.readData();
  std::unique_ptr<MessageUserData> record(new MessageUserData);
  record->chat = UserChatID(packet.chatId(), owner);
  record->stamp = packet.stamp();
  record->data = data.str();
  return record.release();
}

}  // namespace UCC
