#include "om/devices/VirtualBackground.h"

#include "ui/engine/Binding.h"

namespace OM {

const uie::Passport* VirtualBackground::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<VirtualBackground>("VirtualBackground").method<&VirtualBackground::getState>("getState").build();
  return &p;
}

}  // namespace OM
