#include "om/devices/VideoDevices.h"

#include "ui/engine/Binding.h"

namespace OM {

const uie::Passport* VideoDevices::asset_get_passport() const {
  static const uie::Passport p =
      uie::PassportBuilder<VideoDevices>("VideoDevices").method<&VideoDevices::getState>("getState").build();
  return &p;
}

}  // namespace OM
