#include "om/devices/AudioDevices.h"

#include "ui/engine/Binding.h"

namespace OM {

const uie::Passport* AudioDevices::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<AudioDevices>("AudioDevices").method<&AudioDevices::getState>("getState").build();
  return &p;
}

}  // namespace OM
