// A conference-call invitation inside a chat, as a CnfInvite packet brings
// it. Reference counted.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucc/UserChatID.h"
#include "ucp/pkt/Wire.h"

namespace UCP::PKT {
class CnfInvite;
}

namespace UCC {

class ConfInvite : public RefObj {
 public:
  UserChatID chat;  // owner: the user of the packet's channel
  uint64_t sender = 0;
  // Entries key 3, key 14, key 2, key 15, in this order; the first is the
  // call's UUID text.
  std::array<std::string, 4> texts;
  uint64_t callId = 0;
  uint64_t value44 = 0;  // entry key 44
  uint64_t value64 = 0;  // the body's u64 after the call id
  UCP::WireChatId linked;  // entry key 38
  bool cancelled = false;  // flag 0x4
  bool own = false;        // sent by the client's own login user
  bool invitation = false; // the body's 16-bit invitation mark is set

  ConfInvite();
  // Copies every field; the count of the copy starts at 1.
  ConfInvite(const ConfInvite& other);
  ConfInvite& operator=(const ConfInvite&) = delete;
  ~ConfInvite() override;

  // owner: the user of the packet's channel; loginUid: the client's own
  // login user. Key 39 is passed over silently, other keys with a PNC line.
  static ConfInvite* read(const UCP::PKT::CnfInvite& packet, uint64_t owner, uint64_t loginUid);
};

}  // namespace UCC
