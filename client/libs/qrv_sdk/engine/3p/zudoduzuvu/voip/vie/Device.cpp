#include "voip/vie/Device.h"

#include <utility>

#include "common/Logger.h"

namespace gn {
namespace ViE {

Device::Device(std::string uniqueId_, std::string name_)
    : uniqueId(std::move(uniqueId_)), name(std::move(name_)), deviceId(uniqueId) {
  static const std::string kStart = "\\\\?\\";
  static const std::string kEnd = "#{";
  const size_t start = uniqueId.find(kStart);
  // Not a device path: the V4L2 bus ids and the synthetic cameras' ids are
  // already the stable part, and stay the device id as they are.
  if (start == std::string::npos) return;
  const size_t from = start + kStart.size();
  const size_t end = uniqueId.find(kEnd, from);
  if (end == std::string::npos) {
    LOG_FLT("Failed to build deviceID from uniqueID=[%s]: no end marker", uniqueId.c_str());
    return;
  }
  deviceId = uniqueId.substr(from, end - from);
}

bool Device::operator==(const Device& o) const {
  if (uniqueId == o.uniqueId) return true;
  if (deviceId.empty() && o.deviceId.empty()) return name == o.name;
  return deviceId == o.deviceId && name == o.name;
}

std::string DevCapability::toString() const {
  return "(w=" + std::to_string(width) + ", h=" + std::to_string(height) + ", fps=" + std::to_string(fps) +
         ", fmt=" + pixelFormatName(pixelFormat) + ", rot=" + std::to_string(rotation) + ")";
}

}  // namespace ViE
}  // namespace gn
