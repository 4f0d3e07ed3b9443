// The JSON texts a chat carries besides messages: notices exchanged through
// the chat server (typing, upload, call state, emoji, call transfer) and the
// user data of messages (the own state in a call, a number change). One
// writer per text, byte for byte as the other clients expect it, and one
// reader per notice into a record holding the defaults of absent keys.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "common/JSONTree.h"
#include "common/StrRef.h"
#include "ucc/MessageTS.h"

namespace UCC::UI {

// User call states: 0 unknown, 1 "DECLINED", 2 "JOINED", 3 "LEAVE", 4
// "MISSING". Unknown names read as 0; 0 and other numbers write "UNKNOWN".
const char* userCallStateName(uint32_t state);
uint32_t userCallStateFromName(const Utils::StrRef& name);

// Upload states of a notice: "pending" 1, "completed" 2, "failed" 3.
enum UploadStatus : uint32_t { kUploadUnknown = 0, kUploadPending = 1, kUploadCompleted = 2, kUploadFailed = 3 };

namespace Notice {

// {"type":"typing", "timeout":N}
std::string typing(uint32_t seconds);
// {"type":"upload", "uuid": "U", "status": "pending", "size": S,
// "completed": C, "timeout":10}; C is capped at S.
std::string uploadPending(const std::string& uuid, uint64_t size, uint64_t completed);
// {"type":"upload", "uuid": "U", "status": "completed"} or "failed".
std::string uploadFinished(const std::string& uuid, bool completed);
// {"type":"call_state", "call_id":C, "state":"S"}
std::string callState(uint64_t callId, uint32_t state);
// {"type":"msg_emoji", "msg_ts": T, "code":N}
std::string emoji(MessageTS message, uint32_t code);
// {"type":"transfer_call", "call": C, "target": "D"}
std::string transferCall(uint64_t callId, const std::string& device);

}  // namespace Notice

namespace UserData {

// {"type":"call_state", "state":"S"}
std::string callState(uint32_t state);
// The state of a "call_state" user data text; 0 for another type, no
// "state" or a text that does not parse (logged).
uint32_t readCallState(const Utils::StrRef& text);
// {"type":"user-number-changed","old":{...},"new":{...}}; without an old
// number its fields are null. A set ott flag gives "ott", else "vip".
std::string numberChanged(bool hasOld, uint64_t oldNumber, bool oldOtt, uint64_t newNumber, bool newOtt);

}  // namespace UserData

struct TypingNotice {
  uint32_t timeout = 0;
};

struct UploadNotice {
  std::string uuid;
  uint64_t size = 0;
  uint64_t completed = 0;
  int32_t timeout = 0;  // seconds until the state expires; 0 none
  uint32_t status = kUploadUnknown;
};

struct CallStateNotice {
  uint64_t callId = 0;  // the chat's current call when the notice names none
  uint32_t state = 0;
};

struct EmojiNotice {
  MessageTS message;
  uint32_t code = 0;
};

struct TransferCallNotice {
  uint64_t callId = 0;
  std::string target;
};

// A parsed notice: its type and its object, for the reader of that type.
class ChatNotice {
 public:
  enum Type : uint32_t { kInvalid = 0, kUnknown, kTyping, kUpload, kCallState, kEmoji, kTransferCall };

  // Parses the text. Malformed text gives kInvalid and logs "Fail to parse
  // notification: [%s], error: %s"; an unknown "type" gives kUnknown and
  // logs "Unknown notification type [%s]".
  explicit ChatNotice(const Utils::StrRef& text);
  ChatNotice(const ChatNotice&) = delete;
  ChatNotice& operator=(const ChatNotice&) = delete;

  Type type() const { return m_type; }
  const std::string& typeName() const { return m_typeName; }

  TypingNotice typing() const;
  UploadNotice upload() const;
  CallStateNotice callState(uint64_t currentCallId) const;
  EmojiNotice emoji() const;
  TransferCallNotice transferCall() const;

 private:
  Type m_type = kInvalid;
  std::string m_typeName;
  JSON::Object m_object;
};

}  // namespace UCC::UI
