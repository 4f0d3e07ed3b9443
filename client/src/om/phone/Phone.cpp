#include "om/phone/Phone.h"

#include "ui/engine/Binding.h"

namespace OM {

const uie::Passport* Phone::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<Phone>("Phone").method<&Phone::getState>("getState").build();
  return &p;
}

}  // namespace OM
