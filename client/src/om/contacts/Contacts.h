// The script object "Contacts" that ScriptOM hands out: the phone contacts
// (Contacts::ContactsController) and the team-chat users
// (Controllers::TeamChatController) side by side. It hands out one
// phone-contacts object ("phone") and one chat-users object ("users"), each
// made on first use and kept for this object's life, and lists and searches
// both books in one array: the phone contacts first, then the users.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <utility>

#include "om/contacts/ChatUsers.h"
#include "om/contacts/PhoneContacts.h"
#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Contacts {
class ContactsController;
}
namespace Controllers {
class TeamChatController;
}

namespace OM {

class Contacts : public sciter::om::asset<Contacts> {
 public:
  explicit Contacts(std::shared_ptr<::Contacts::ContactsController> controller,
                    std::shared_ptr<::Controllers::TeamChatController> teamChat = nullptr)
      : controller(std::move(controller)), teamChat_(std::move(teamChat)) {}

  uie::Value all(bool includeFavorites, bool excludeMeetingAttendees);
  // The phone contacts matching by name (byName) or number (byNumber),
  // then the users matching by name (byName) or e-mail (bySecondText).
  uie::Value find(std::string text, bool byName, bool bySecondText, bool byNumber, bool excludeMeetingAttendees);
  uie::Value users();
  uie::Value phone();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Contacts() override = default;

  // May be empty where the program does not have the controller yet.
  const std::shared_ptr<::Contacts::ContactsController> controller;

 private:
  PhoneContacts& phoneObject();
  ChatUsers& usersObject();

  const std::shared_ptr<::Controllers::TeamChatController> teamChat_;
  uie::AssetHolder<PhoneContacts> phone_;
  uie::AssetHolder<ChatUsers> users_;
};

}  // namespace OM
