// A history entry handed from the protocol side's tasks and request answers
// to the chat's message manager and to the request trackers.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucc/MessageTS.h"
#include "ucc/UserChatID.h"

namespace UCC::UI {

struct OutgoingMessage;

struct MessageInfo {
  enum Kind : uint32_t { kJoin = 1, kLeave = 2, kMessage = 3, kEndCall = 4 };
  static constexpr uint32_t kSystem = 0x10;

  UserChatID chat;
  uint32_t kind = kMessage;
  uint32_t flags = 0;
  MessageTS ts;
  std::string text;
  // A message entry's protocol message (UCC::ChatMessage).
  RefObj::Ptr message;
  // A join or leave: the user who joined or left, who did it, and for a
  // join the user it replaced (0 for none).
  uint64_t user = 0;
  uint64_t actor = 0;
  uint64_t replaced = 0;
  // A message this client composes: the application's record and the
  // author's name (not owned; valid while the record is being made).
  const OutgoingMessage* outgoing = nullptr;
  std::string authorName;
  // A composed message's meta text: what it quotes.
  std::string meta;
};

}  // namespace UCC::UI
