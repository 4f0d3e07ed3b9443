#include "om/screen/Screen.h"

#include "ui/engine/Binding.h"

namespace OM {

const uie::Passport* Screen::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<Screen>("Screen").method<&Screen::getState>("getState").build();
  return &p;
}

}  // namespace OM
