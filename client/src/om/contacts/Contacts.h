// The script object "Contacts" that ScriptOM hands out
// (holding Contacts::ContactsController).
// Until its members are built it answers the neutral values that pages get
// without a running controller: "getState" gives undefined.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <utility>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Contacts {
class ContactsController;
}

namespace OM {

class Contacts : public sciter::om::asset<Contacts> {
 public:
  explicit Contacts(std::shared_ptr<::Contacts::ContactsController> controller) : controller(std::move(controller)) {}

  uie::Value getState() { return uie::Value(); }

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Contacts() override = default;

  // May be empty where the program does not have the controller yet.
  const std::shared_ptr<::Contacts::ContactsController> controller;
};

}  // namespace OM
