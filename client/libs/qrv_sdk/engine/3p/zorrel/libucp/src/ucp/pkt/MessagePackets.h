// The five message packets over AMessage.
#pragma once

#include <cstdint>

#include "common/StrRef.h"
#include "ucp/pkt/AMessage.h"

namespace UCP::PKT {

// Type 18: one message. Sent with the message-info entries of info and its
// body fields (value, sender, stamp, edited) and flags.
class ChatMessage : public AMessage {
 public:
  ChatMessage(const WireChatId& chat, uint32_t chatTag, const MessageInfo& info);
  explicit ChatMessage(const uint8_t* header);
};

// Type 19: a notification (key 15, a JSON text of the chat object model);
// the sender's own value goes to offset 40 (setValue) and FlagNotification
// is added when asked for.
class NotifyMessage : public AMessage {
 public:
  NotifyMessage(const WireChatId& chat, uint32_t chatTag, Utils::StrRef text);
  explicit NotifyMessage(const uint8_t* header);
};

// Type 20: a conference-call invitation. Its entries are four texts (keys 3,
// 14, 2, 15), the linked chat (key 38) and a value (key 44); a withdrawn one
// carries FlagWithdrawn, the call id and one text (key 45).
class CnfInvite : public AMessage {
 public:
  CnfInvite(const WireChatId& chat, uint32_t chatTag, uint32_t reserve);
  explicit CnfInvite(const uint8_t* header);

  // The invitation entries, each only when set (the texts when not empty,
  // the linked chat when not null, the value when not zero).
  static CnfInvite* invite(const WireChatId& chat, uint32_t chatTag, Utils::StrRef text3, Utils::StrRef text14,
                           Utils::StrRef text2, Utils::StrRef text15, const WireChatId& linked, uint64_t value44);
  static CnfInvite* withdrawn(const WireChatId& chat, uint32_t chatTag, uint64_t callId, Utils::StrRef text45);

  uint64_t callId() const { return stamp(); }
};

// Type 22: a first message, then, only when the second has a text in key 15
// or key 16, a key-0 marker and the second message. The body is the first
// message's. Client to server only.
class ChatTransaction : public AMessage {
 public:
  ChatTransaction(const WireChatId& chat, uint32_t chatTag, const MessageInfo& first, const MessageInfo& second);
};

// Type 28: the user data (key 17) of the message whose stamp is at offset
// 56 (setStamp).
class MessageUserData : public AMessage {
 public:
  MessageUserData(const WireChatId& chat, uint32_t chatTag, Utils::StrRef data);
  explicit MessageUserData(const uint8_t* header);

  // Key 17; other keys are logged and skipped.
  Utils::StrRef readData() const;
};

}  // namespace UCP::PKT
