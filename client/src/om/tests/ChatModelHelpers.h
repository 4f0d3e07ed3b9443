// What the chat value tests share: messages placed in a chat's history, a
// value's key read as the page bridge sends it, and the task list's passes.
#pragma once

#include <cstdint>
#include <string>

#include "async/Clock.h"
#include "async/TaskList.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatSearch.h"
#include "ucc/ui/AMessage.h"
#include "ui/engine/Value.h"

namespace chat_model_helpers {

// The task list's clock in these tests: one count that only moves on, so
// that no test starts behind the last pass an earlier one gave the list.
inline async::TickMs& passClock() {
  static async::TickMs now = 5'000'000'000;
  return now;
}
inline void installPassClock() {
  async::setClock([] { return passClock(); });
}
// One pass of the task list (the clock moves on by a pass's interval).
inline void runPass() {
  passClock() += async::task_list::kPassIntervalMs;
  async::task_list::global().step();
}

// A message of the chat's history at that second (the history holds it);
// the author's own messages when author is own.
inline Team::TeamChatMessage* addMessage(Team::TeamChat* chat, uint32_t seconds, uint64_t author,
                                         const std::string& text, uint32_t kind, uint64_t own) {
  auto* message = new Team::TeamChatMessage();
  message->ts = UCC::MessageTS(static_cast<uint64_t>(seconds) << 32);
  message->editTs = message->ts;
  message->kind = kind;
  message->authorUID = author;
  if (author == own) message->flags |= UCC::UI::AMessage::kOwn;
  message->text = text;
  chat->messages().addMessage(message);  // takes our reference
  return message;
}

// The key's JSON text; "<absent>" when the map has no such key.
inline std::string keyOf(const uie::Value& value, const char* key) {
  const uie::Value* item = value.get(key);
  return item ? uie::toJson(*item) : std::string("<absent>");
}

}  // namespace chat_model_helpers
