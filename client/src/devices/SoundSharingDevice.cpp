#include "devices/SoundSharingDevice.h"

namespace Devices {

std::shared_ptr<SoundSharingDevice> SoundSharingDevice::create() {
  return std::make_shared<SoundSharingDeviceLinux>();
}

}  // namespace Devices
