// The result record of a chat request, handed to the listener with the
// request's cookie (by reference: the listener copies it).
#pragma once

#include <cstdint>
#include <string>

#include "ucc/UserChatID.h"
#include "ucp/pkt/KVPacket.h"

namespace UCP::PKT {
class Error;
}

namespace UCC {

struct ProgressStatus {
  enum State : uint32_t { Item = 2, Done = 3, Failed = 4 };
  // A server's error code carries this bit.
  static constexpr uint32_t kServerError = 0x800000;
  // A request refused for lack of a connection, or aborted ("Command aborted").
  static constexpr uint32_t kAborted = 0x10004;

  uint32_t state = 0;
  uint32_t code = 0;
  uint32_t kind = 0;    // the named chat's kind (its id's top nibble + 1)
  UserChatID objectId;  // the named chat, or a user id in its high part
  uint64_t version = 0;
  uint64_t value = 0;
  uint64_t value2 = 0;
  // The Ok reply's key 1 as it came, also where a request puts other
  // numbers into value (a conference invitation's call id).
  uint64_t resultId = 0;
  uint32_t count = 0;
  std::string text;
};

// An Ok reply's entries into a status of state Done: key 1 the value (U64 or
// U32), key 4 the object id (U64 user id, or CHATID), keys 11 and 13 the
// version, key 22 the chat and its kind; other keys are passed over.
// Chat ids are completed with owner, the user of the reply's channel.
void readOkValues(ProgressStatus& status, const UCP::PKT::KVPacket& packet, uint64_t owner);
// The same from a cursor to the packet's end.
void readOkValues(ProgressStatus& status, UCP::PKT::KVPacket::Cursor& c, uint64_t owner);
// A failed status: the server's code with kServerError, and its text.
void readErrorStatus(ProgressStatus& status, const UCP::PKT::Error& packet);

}  // namespace UCC
