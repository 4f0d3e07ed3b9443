// The script object "Chats" that ScriptOM hands out
// (holding Controllers::TeamChatController).
// Until its members are built it answers the neutral values that pages get
// without a running controller: "getState" gives undefined.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <utility>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Controllers {
class TeamChatController;
}

namespace OM {

class Chats : public sciter::om::asset<Chats> {
 public:
  explicit Chats(std::shared_ptr<::Controllers::TeamChatController> controller) : controller(std::move(controller)) {}

  uie::Value getState() { return uie::Value(); }

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Chats() override = default;

  // May be empty where the program does not have the controller yet.
  const std::shared_ptr<::Controllers::TeamChatController> controller;
};

}  // namespace OM
