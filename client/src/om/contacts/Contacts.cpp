#include "om/contacts/Contacts.h"

#include "ui/engine/Binding.h"

namespace OM {

const uie::Passport* Contacts::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<Contacts>("Contacts").method<&Contacts::getState>("getState").build();
  return &p;
}

}  // namespace OM
