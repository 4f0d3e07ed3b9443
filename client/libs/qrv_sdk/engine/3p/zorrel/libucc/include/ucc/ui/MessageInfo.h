// A history entry handed from the protocol side's tasks and request answers
// to the chat's message manager, as far as the request trackers pass it on.
#pragma once

#include <cstdint>
#include <string>

#include "ucc/MessageTS.h"
#include "ucc/UserChatID.h"

namespace UCC::UI {

struct MessageInfo {
  enum Kind : uint32_t { kJoin = 1, kLeave = 2, kMessage = 3, kEndCall = 4 };
  static constexpr uint32_t kSystem = 0x10;

  UserChatID chat;
  uint32_t kind = kMessage;
  uint32_t flags = 0;
  MessageTS ts;
  std::string text;
};

}  // namespace UCC::UI
