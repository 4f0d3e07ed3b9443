// A consistent copy of what the chat object model reads of a protocol chat.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ucc/GuestInfo.h"
#include "ucc/Records.h"
#include "ucc/UserChatID.h"

namespace UCC {

// What the chat object model copies of a chat, taken under one hold of the
// chat's lock so that it is consistent.
struct ChatSnapshot {
  UserChatID chat;
  bool group = false;
  uint64_t lastActivity = 0;  // key 11
  std::map<uint64_t, MRSInfo> members;
  std::map<uint64_t, GuestInfo> guests;
  // Private chats: the last used number and its ott flag.
  uint64_t lastUsedNumber = 0;
  bool lastUsedNumberOtt = false;
  // Group chats: the room's version, UUID, subject and app meta.
  uint64_t roomVersion = 0;
  std::string uuid;
  std::string subject;
  std::string appMeta;
};

}  // namespace UCC
