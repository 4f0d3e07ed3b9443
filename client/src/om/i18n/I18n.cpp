#include "om/i18n/I18n.h"

#include "ui/engine/Binding.h"

namespace OM {

const uie::Passport* I18n::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<I18n>("I18n").method<&I18n::getState>("getState").build();
  return &p;
}

}  // namespace OM
