// The chat screen's values of chats, users, chat calls and their attendees:
// maps with fixed keys in a fixed order, built afresh from the team-chat
// object model on every call. A key that does not apply is left out; a
// missing input gives undefined.
//
// Thread: UI thread (the chat model, the account and the contacts are read
// there without locks).
#pragma once

#include <cstdint>
#include <string>

#include "ui/engine/Value.h"

namespace UCC::UI {
class AChat;
class ACallInfo;
class AUser;
}  // namespace UCC::UI
namespace Team {
class ChatAttendee;
class TeamChat;
struct ChatName;
}  // namespace Team

namespace OM {

// The content types of in-chat search: 0 "any", 1 "message", 2 "file",
// 3 "url".
enum ChatSearchKind : int32_t { kSearchAny = 0, kSearchMessage = 1, kSearchFile = 2, kSearchUrl = 3 };

uie::Value chatToValue(Team::TeamChat* chat);
uie::Value userToValue(UCC::UI::AUser* user);
// Undefined unless the call is a conference call of a chat with a key.
uie::Value callInfoToValue(UCC::UI::AChat* chat, UCC::UI::ACallInfo* call);
uie::Value chatAttendeeToValue(UCC::UI::AChat* chat, const Team::ChatAttendee& attendee);
uie::Value chatNameToValue(const Team::ChatName& name);

// The number of the type whose text is exactly the text, or the default.
int32_t searchKindFromText(const std::string& text, int32_t fallback);
// "any" for a number outside 0 to 3.
std::string searchKindToText(int32_t kind);

// The stamp's seconds (its high half) as 20 zero-padded digits.
std::string secondsText(uint64_t stamp);

}  // namespace OM
