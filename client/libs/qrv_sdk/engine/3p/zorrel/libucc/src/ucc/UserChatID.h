// The chat id: a 24-byte value of high part, low part and owner.
//
// The high part's top nibble is the chat's kind: 0 private, any other value a
// group chat, 3 a conference chat; the kind number the rest of the client
// uses is that nibble plus 1. The owner is the user id of the client's own
// persona through which the chat is known: it never travels, the receiver
// takes it from the packet's channel. All zero is the zero id (no chat).
//
// Text forms, one conversion each way:
// - stored form: the 24 bytes in memory order (each part little-endian, high
//   part first) as 48 hex digits, written upper case, read in either case;
// - chat key (what the pages name a chat by): the high and low parts' 16
//   bytes the same way as 32 lower-case hex digits, empty for a null id; the
//   owner comes from the persona that holds the chat;
// - log form "%c:%llX:%llX@%llu" ('G' for a group chat, 'P' for a private
//   one), written only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ucp/pkt/Wire.h"

namespace UCC {

struct UserChatID {
  uint64_t high = 0;
  uint64_t low = 0;
  uint64_t owner = 0;

  UserChatID() = default;
  UserChatID(uint64_t high, uint64_t low, uint64_t owner) : high(high), low(low), owner(owner) {}
  UserChatID(const UCP::WireChatId& wire, uint64_t owner) : high(wire.high), low(wire.low), owner(owner) {}
  // From the stored form. A text of any length but 48 gives the zero id and
  // a PNC line; the digits are not checked (as hex decoding goes).
  explicit UserChatID(std::string_view stored);

  // The private chat of users a and b: the smaller id (unsigned) with its top
  // nibble cleared as the high part, the larger as the low part.
  static UserChatID privateChat(uint64_t a, uint64_t b, uint64_t owner = 0);
  // From a chat key; empty, or anything but 32 hex digits, gives the zero id
  // (the latter with a PNC line).
  static UserChatID fromChatKey(std::string_view key, uint64_t owner);

  UCP::WireChatId wire() const { return {high, low}; }
  bool isZero() const { return high == 0 && low == 0 && owner == 0; }
  // No chat on the wire: high and low parts zero.
  bool isNull() const { return high == 0 && low == 0; }
  uint32_t kindNibble() const { return static_cast<uint32_t>(high >> 60); }
  // 1 private, 4 conference, other values group chats.
  uint32_t kind() const { return kindNibble() + 1; }
  bool isGroup() const { return kindNibble() != 0; }
  bool isConference() const { return kindNibble() == 3; }
  char letter() const { return isGroup() ? 'G' : 'P'; }

  std::string storedForm() const;
  std::string chatKey() const;
  std::string logText() const;

  bool operator==(const UserChatID&) const = default;
  // Owners first, then high parts, then low parts, each unsigned.
  bool operator<(const UserChatID& o) const {
    if (owner != o.owner) return owner < o.owner;
    if (high != o.high) return high < o.high;
    return low < o.low;
  }
};

}  // namespace UCC
