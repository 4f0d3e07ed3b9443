#include "om/settings/Settings.h"

#include "ui/engine/Binding.h"

namespace OM {

const uie::Passport* Settings::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<Settings>("Settings").method<&Settings::getState>("getState").build();
  return &p;
}

}  // namespace OM
