#include "teamchat/ChatValueBuilder.h"

#include <utility>

namespace Team {

namespace {
ChatValueBuilder& builder() {
  static ChatValueBuilder installed;
  return installed;
}
}  // namespace

void setChatValueBuilder(ChatValueBuilder value) { builder() = std::move(value); }

uie::Value chatValue(TeamChat* chat) { return builder().chat ? builder().chat(chat) : uie::Value(); }

uie::Value userValue(UCC::UI::AUser* user) { return builder().user ? builder().user(user) : uie::Value(); }

uie::Value messageValue(TeamChat* chat, UCC::UI::AMessage* message, bool loaded, bool newestFirst) {
  return builder().message ? builder().message(chat, message, loaded, newestFirst) : uie::Value();
}

std::string searchKindText(int32_t kind) {
  return builder().searchKind ? builder().searchKind(kind) : std::string("any");
}

}  // namespace Team
