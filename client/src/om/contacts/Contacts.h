// The script object "Contacts" that ScriptOM hands out
// (holding Contacts::ContactsController).
// It hands out the one phone-contacts object ("phone"), made on first use
// over the same controller and kept for this object's life. "getState"
// gives undefined.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <utility>

#include "om/contacts/PhoneContacts.h"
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
  uie::Value phone();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Contacts() override = default;

  // May be empty where the program does not have the controller yet.
  const std::shared_ptr<::Contacts::ContactsController> controller;

 private:
  uie::AssetHolder<PhoneContacts> phone_;
};

}  // namespace OM
