#include "om/checkconnection/CheckConnection.h"

#include "ui/engine/Binding.h"

namespace OM {

const uie::Passport* CheckConnection::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<CheckConnection>("CheckConnection").method<&CheckConnection::getState>("getState").build();
  return &p;
}

}  // namespace OM
