#include "om/account/Account.h"

#include "ui/engine/Binding.h"

namespace OM {

const uie::Passport* Account::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<Account>("Account").method<&Account::getState>("getState").build();
  return &p;
}

}  // namespace OM
