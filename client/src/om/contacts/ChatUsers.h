// The script object "ChatUsers": the team-chat users as the contacts windows
// search and list them, the own user, and the favourite flag. Every answer
// is built afresh from the chat client's users list, in the list's order;
// without a client or a users list the lists are undefined (the search an
// empty array).
//
// Threading: UI thread, like every script object.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Controllers {
class TeamChatController;
}
namespace Team {
class TeamUserList;
}

namespace OM {

class ChatUsers : public sciter::om::asset<ChatUsers> {
 public:
  explicit ChatUsers(std::shared_ptr<::Controllers::TeamChatController> controller)
      : controller_(std::move(controller)) {}

  // firstMatch seeks the text in the user's name, secondMatch in the
  // e-mail address; case-insensitive.
  uie::Value find(std::string text, bool firstMatch, bool secondMatch, bool onlineOnly, bool excludeMeetingAttendees);
  uie::Value all(bool includeFavorites, bool excludeMeetingAttendees);
  uie::Value online(bool includeFavorites);
  uie::Value favorites();
  uie::Value thisUser();
  uie::Value byID(std::string id);
  void makeFavorite(std::string id, bool favorite);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~ChatUsers() override = default;

 private:
  Team::TeamUserList* users() const;
  // The user ids of the running meeting's attendees; empty outside one.
  std::set<uint64_t> attendeeIds() const;
  uie::Value select(bool onlineOnly, bool includeFavorites, bool favoritesOnly, bool excludeMeetingAttendees);

  const std::shared_ptr<::Controllers::TeamChatController> controller_;
};

}  // namespace OM
