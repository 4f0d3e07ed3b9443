// The script object "Chats" that ScriptOM hands out: the pages' entry to
// team chat as a whole. It lists, finds, starts and opens chats (each handed
// out as a new "Chat" object or as a chat map), sorts the chats list, reads
// and sets the own online status and reads the unread counters. It keeps no
// chat data of its own: every call reads the team-chat controller and its
// client, which do not exist before sign-in (lists are then empty, counts 0).
//
// Chat ids are the 32 hexadecimal digits of a chat's key; any other text is
// the null key, which names no chat. User ids are decimal texts.
//
// Threading: UI thread, like every script object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Controllers {
class TeamChatController;
}
namespace UCC::UI {
class AChat;
}

namespace OM {

class Chats : public sciter::om::asset<Chats> {
 public:
  explicit Chats(std::shared_ptr<::Controllers::TeamChatController> controller) : controller(std::move(controller)) {}

  void startPrivateChat(const std::string& userId);
  void startGroupChat(const std::vector<std::string>& userIds, const std::string& title);
  void startChat(const std::vector<std::string>& userIds);
  // Favourites, then the recent chats, each in the list's order; during a
  // meeting without the meeting's own chat. An empty array without any.
  uie::Value recentChats();
  bool fetchMoreChats(int32_t count);
  // -2 connecting, -1 disconnected or unknown, else the own presence status.
  int32_t getOnlineStatus();
  // Below 0: back to automatic presence. Otherwise the chosen status, sent
  // with an empty text; a client that is not connecting is started.
  int32_t setOnlineStatus(int32_t status);
  void resetUnreadChats();
  void sortByTime();
  void sortByName();
  void sortByUnread();
  // The chats whose name, title or peer's number holds the text: group
  // chats first, then private chats; "group" or "private" keeps one kind.
  uie::Value findChats(const std::string& text, uie::Value options, const std::string& kind);
  void setRecentChatById(const std::string& chatId);
  uie::Value byId(const std::string& chatId);
  void openChat(const std::string& chatId);
  // The ringing call of the chat: answered through the controller with the
  // two flags; declined, which stops the ringing and marks the call
  // declined.
  void acceptCall(const std::string& chatId, bool accept, bool withVideo);
  void declineCall(const std::string& chatId);
  void backToMessages();
  // Opens the SMS chat with the number, once the phone service allows it.
  void startSMSChat(const std::string& number);
  // Answers the pending personal invitation: accepted (joining its meeting
  // with the two flags) or declined; both stop the ringing.
  void acceptPersonalInvite(bool accept, bool withVideo);
  void declinePersonalInvite();
  // Sends the text into the chat of the "contact_unavailable" screen, then
  // shows the chats.
  void sendContactUnavailableMessage(const std::string& text);

  int32_t unreadChatsCount();
  std::string recentChatId();
  bool showAvatars();
  uie::Value chatsWithCall();
  uie::Value incomingCallChat();
  uie::Value personalInvite();
  int32_t recentChatsCount();
  int32_t favoriteChatsCount();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Chats() override = default;

 private:
  void sortBy(bool (*after)(const UCC::UI::AChat*, const UCC::UI::AChat*),
              bool (*before)(const UCC::UI::AChat*, const UCC::UI::AChat*));

  // May be empty where the program does not have the controller yet.
  const std::shared_ptr<::Controllers::TeamChatController> controller;
};

}  // namespace OM
