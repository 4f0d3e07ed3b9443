// What the team-chat controller's files share: its constants and the small
// helpers of its chat values. Included by those files only.
#pragma once

#include <cstdint>
#include <string>

#include "meeting/MeetingTypes.h"
#include "phone/Calls.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/ChatValueBuilder.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamClient.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/APersona.h"
#include "ui/UIEvents.h"

namespace Controllers::team_chat_controller {

constexpr int32_t kAttributeChatStatus = 3842;
constexpr int32_t kAttributeChatPolicy = 1;
// The main window's screen of the chats.
constexpr int32_t kChatsScreen = 4;
constexpr uint32_t kRecentChats = 30;
constexpr uint32_t kSignOutWaitMs = 2000;
// The phone's sounds.
constexpr int32_t kRingTone = Phone::kRingingSound;
constexpr int32_t kErrorTone = Phone::kErrorSound;
// The follow-up reasons of a meeting stopped for a chat call.
constexpr int32_t kJoinChatCallAfterMeeting = 6;
constexpr int32_t kStartChatCallAfterMeeting = 7;

inline uie::Value chatMap(Team::TeamChat* chat) {
  uie::Value value = uie::Value::map();
  value.set("chat", Team::chatValue(chat));
  return value;
}

inline std::string chatIdText(Team::TeamChat* chat) { return Team::chatIdToString(Team::chatKeyOf(chat->id())); }

inline uint32_t chatsInList(Team::TeamClient* client) {
  UCC::UI::APersona* persona = client ? client->mainPersona() : nullptr;
  UCC::UI::BaseChatsList* list = persona ? persona->chatsList() : nullptr;
  return list ? static_cast<uint32_t>(list->size()) : 0;
}

constexpr uint32_t kMessageText = 3;
constexpr uint32_t kMessageCall = 4;
constexpr uint32_t kConferenceChat = 4;
constexpr uint32_t kStatusDoNotDisturb = 5;

inline bool isConference(const Team::TeamChat* chat) { return chat->info().type == kConferenceChat; }

}  // namespace Controllers::team_chat_controller
