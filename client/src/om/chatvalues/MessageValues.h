// The chat screen's value of one chat message, with its sender, receiver,
// call record, attachments, quote, link previews and reactions: a map built
// afresh from the chat model on every call.
//
// Thread: UI thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "om/ChatMessageKindNames.h"
#include "ui/engine/Value.h"

namespace UCC::UI {
class ChatMessagesManager;
class AMessage;
}
namespace Team {
class TeamChat;
}

namespace OM {

// Message type -> name: 0 "unknown", 1 "join", 2 "leave", 3 "text", 4 "call".
inline const std::map<int32_t, std::string>& messageTypeNames = chatMessageKindNames;
// The name of a type; "unknown" for a type without one.
const std::string& messageTypeName(uint32_t type);

uie::Value messageSenderToValue(Team::TeamChat* chat, UCC::UI::AMessage* message);
uie::Value messageReceiverToValue(Team::TeamChat* chat, UCC::UI::AMessage* message);
// Undefined unless the message is an end-of-call entry or carries a
// conference-call record.
uie::Value callMessageInfoToValue(Team::TeamChat* chat, UCC::UI::AMessage* message);

// loaded: handed through as "loaded". newestFirst: the grouping looks at the
// newer neighbour (lists shown newest first). ownUid: the signed-in user's
// id, for "my_reaction". shownIn: the list the message is shown in, whose
// neighbours decide the day separator and the grouping (the chat's history
// when null). Undefined without a chat or for a message that is not one of
// a team chat.
uie::Value buildMessageValue(Team::TeamChat* chat, UCC::UI::AMessage* message, bool loaded, uint64_t ownUid,
                             bool newestFirst, UCC::UI::ChatMessagesManager* shownIn = nullptr);
// The same with the running team-chat client's own user id (0 without one).
// Deleted, or changed into a message without text and meta data.
bool isDeletedMessage(const UCC::UI::AMessage& message);
uie::Value messageToValue(Team::TeamChat* chat, UCC::UI::AMessage* message, bool loaded, bool newestFirst);

// An array's elements as texts; any other value gives none.
std::vector<std::string> valueToStringList(const uie::Value& value);

// Hands the builders of this file and of the chat values to the team-chat
// controller's events.
void installChatValues();

// The longest message text that is sent, in bytes of UTF-8.
inline constexpr size_t kMaxMessageBytes = 10000;
// Shows, on a later pass of the UI task list, the notice that a message was
// too long to be sent.
void showMessageTooLongNotice();

}  // namespace OM
