// Identifiers of the team-chat layer as texts and back, and the names the
// user sees for a chat.
//
// Thread: UI thread (the names read the team-chat client); the id functions
// anywhere. None of them throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace UCC {
struct UserChatID;
}

namespace Team {

class TeamChat;

// The first 16 bytes of a chat id: the high and the low half, each in
// little-endian byte order. All zero: the null key.
using ChatKey = std::array<uint8_t, 16>;

struct ChatName {
  std::string main;        // the title line
  std::string additional;  // the line under it; empty when none
};

// Decimal text, with an optional sign ("-" negates modulo 2^64), as a whole;
// empty gives 0; anything else that is not such a number gives 0 and logs
// "Invalid ID: " with the text.
uint64_t toId(const std::string& text);
// Exactly 20 decimal digits, zero-padded.
std::string idToString(uint64_t id);
// Plain decimal.
std::string uidToString(uint64_t id);

ChatKey chatKeyOf(const UCC::UserChatID& id);
// 32 lower-case hexadecimal digits; empty for the null key.
std::string chatIdToString(const ChatKey& key);
std::string chatIdToString(const UCC::UserChatID& id);
// The key of 32 hexadecimal digits (either case); any other text, of another
// length or with another character, gives the null key.
ChatKey chatIdFromString(const std::string& text);
// Appends each byte as two lower-case hexadecimal digits, high nibble first.
void toHex(std::string& out, const uint8_t* bytes, size_t count);

// ASCII letters lower-cased, every other byte as it is.
std::string lowerCase(std::string text);

// The display name of the team-chat user of that id in the current client's
// persona; empty without a client or an entry.
std::string userDisplayName(uint64_t userId);

// The title line and the line under it.
ChatName chatName(const TeamChat& chat);

}  // namespace Team
