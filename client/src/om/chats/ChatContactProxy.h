// The script object "ChatContactProxy": a user found by the chats search
// with whom no private chat exists yet. It answers the chat object's
// read-only names as such a chat would (private, no members, no recent
// message), plus "isContact"; "addToFavorites" opens the chat (making it
// when needed) and marks it a favourite. Every name reads the user afresh.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "common/RefObj.h"
#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Controllers {
class TeamChatController;
}
namespace UCC::UI {
class AUser;
}

namespace OM {

class ChatContactProxy : public sciter::om::asset<ChatContactProxy> {
 public:
  // Holds a reference to the user.
  ChatContactProxy(UCC::UI::AUser* user, std::shared_ptr<::Controllers::TeamChatController> controller);

  void addToFavorites();
  bool isContact() { return true; }
  std::string id();
  uie::Value name();
  bool isGroup() { return false; }
  bool isPrivate() { return true; }
  bool isRoom() { return false; }
  bool isSMS() { return false; }
  bool isConference() { return false; }
  uie::Value members() { return uie::Value::array(); }
  uie::Value recentMessage() { return uie::Value(); }
  uie::Value peerUser();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~ChatContactProxy() override = default;

 private:
  UCC::UI::AUser* user() const;

  RefObj::Ptr user_;
  const std::shared_ptr<::Controllers::TeamChatController> controller_;
};

}  // namespace OM
