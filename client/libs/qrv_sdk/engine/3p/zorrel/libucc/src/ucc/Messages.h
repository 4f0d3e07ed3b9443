// The records of one received message, notification or message user data,
// made on the network thread from a message packet (body and message-info
// entries) and handed to the listener. Reference counted (count 1 when made).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/MessageTS.h"
#include "ucc/UserChatID.h"
#include "ucp/pkt/AMessage.h"

namespace UCP::PKT {
class MessageUserData;
}

namespace UCC {

class BaseMessage : public RefObj {
 public:
  // The packet's chat id completed with owner (the user of its channel).
  UserChatID chat;
  uint64_t sender = 0;
  // Flag 0x10000: the message is never taken as the client's own.
  bool foreign = false;
  // The body's u64 before the sender.
  uint64_t value = 0;
  // Flag 0x20000.
  bool marked = false;
  // -1 unset; an outgoing message sends key 68 as 1 << bitIndex.
  int32_t bitIndex = -1;
  // Sent by the owner (looked at only when foreign is clear).
  bool own = false;
  std::string text;
  MessageTS stamp;
  // Key 58: each 12-byte (a, b, c) kept as b, c, a, 0.
  std::vector<std::array<uint32_t, 4>> items;

 protected:
  // The fields above from a read message.
  void take(const UCP::MessageInfo& info, const UCP::WireChatId& chat, uint64_t owner);
};

// A NotifyMessage: typing, uploads and the other JSON notifications.
class ChatNotification : public BaseMessage {
 public:
  static ChatNotification* read(const UCP::PKT::AMessage& packet, uint64_t owner);
};

class ChatMessage : public BaseMessage {
 public:
  // The eight texts, by the keys they come from.
  enum Text : size_t {
    Text57 = 0,
    TextPairFirst = 1,   // key 33 for the own messages, else key 31
    TextPairSecond = 2,  // key 34 for the own messages, else key 32
    Text16 = 3,
    Text17 = 4,
    Text64 = 5,
    Text69 = 6,
    Text70 = 7,
  };
  std::array<std::string, 8> texts;
  MessageTS edited;
  // Key 105 cut into 16-byte records; a shorter tail is dropped.
  std::vector<std::array<uint8_t, 16>> attachments;
  // Flag 0x8: from stored history, not live.
  bool loaded = false;
  // Brought by a history request of kind 3.
  bool sync = false;
  // The history request's cookie; 0 for a live message.
  uint32_t cookie = 0;

  static ChatMessage* read(const UCP::PKT::AMessage& packet, uint64_t owner, uint32_t cookie = 0,
                           bool sync = false);

  // What the client sends of this record (views into it, valid while it is
  // unchanged): key 15 the text, 57, 16, 64 and 34 from the texts, 105 the
  // attachments, key 33 and flag 0x20000 when marked, key 68 from the bit
  // index; the body's value and stamp.
  UCP::MessageInfo messageInfo() const;
};

class MessageUserData : public RefObj {
 public:
  UserChatID chat;
  MessageTS stamp;  // of the message the data belongs to
  std::string data;

  static MessageUserData* read(const UCP::PKT::MessageUserData& packet, uint64_t owner);
};

}  // namespace UCC
