#include "om/contacts/Contacts.h"

#include "ui/engine/Binding.h"

namespace OM {

uie::Value Contacts::phone() {
  if (!phone_) phone_.reset(new PhoneContacts(controller));
  return uie::Value::asset(phone_.get());
}

const uie::Passport* Contacts::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<Contacts>("Contacts")
                                     .method<&Contacts::getState>("getState")
                                     .property<&Contacts::phone>("phone")
                                     .build();
  return &p;
}

}  // namespace OM
