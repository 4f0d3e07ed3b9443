// How the team-chat controller turns chats, users and messages into the
// values its UI events carry. The script layer, which knows the values'
// keys, installs the builders at start; until then (and in tests that do
// not install them) every value is undefined.
//
// Thread: UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/engine/Value.h"

namespace UCC::UI {
class AMessage;
class AUser;
}  // namespace UCC::UI

namespace Team {

class TeamChat;

struct ChatValueBuilder {
  std::function<uie::Value(TeamChat*)> chat;
  std::function<uie::Value(UCC::UI::AUser*)> user;
  std::function<uie::Value(TeamChat*, UCC::UI::AMessage*, bool loaded, bool newestFirst)> message;
  std::function<std::string(int32_t kind)> searchKind;
};

void setChatValueBuilder(ChatValueBuilder builder);

uie::Value chatValue(TeamChat* chat);
uie::Value userValue(UCC::UI::AUser* user);
uie::Value messageValue(TeamChat* chat, UCC::UI::AMessage* message, bool loaded, bool newestFirst);
std::string searchKindText(int32_t kind);

}  // namespace Team
