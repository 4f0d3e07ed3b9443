// A capture device and one capture format of it: the records that the device
// manager lists and the settings, the send stream and the meeting client
// pass around. Plain values, copied freely.
#pragma once

#include <cstdint>
#include <string>

#include "voip/vie/ViETypes.h"

namespace gn {
namespace ViE {

struct Device {
  // Three empty texts and a false marker.
  Device() = default;
  // Derives deviceId from uniqueId: the text between "\\?\" and "#{" (the bus
  // and vendor/product part of a device path). Any other id (a V4L2 bus id, a
  // synthetic camera's) is its own device id; a device path without its end
  // marker too, with one FLT line that says so.
  Device(std::string uniqueId, std::string name);

  // Same unique id; else, when neither has a device id, the same name; else
  // the same device id and name.
  bool operator==(const Device& o) const;
  bool operator!=(const Device& o) const { return !(*this == o); }
  // By unique id, byte for byte (the order of the device manager's map).
  bool operator<(const Device& o) const { return uniqueId < o.uniqueId; }
  bool isValid() const { return !uniqueId.empty() && !name.empty() && !deviceId.empty(); }

  std::string uniqueId;
  std::string name;
  std::string deviceId;
  // Copied with the record; false in every device the device manager builds.
  bool type = false;
};

// One capture format.
struct DevCapability {
  DevCapability() = default;
  // A wanted capture size: no frame rate, unknown format, no rotation.
  DevCapability(int32_t width_, int32_t height_, int32_t fps_ = 0, PixelFormat pixelFormat_ = PixelFormat::Unknown,
                int32_t rotation_ = 0)
      : width(width_), height(height_), fps(fps_), pixelFormat(pixelFormat_), rotation(rotation_) {}

  bool operator==(const DevCapability&) const = default;
  // "(w=640, h=480, fps=30, fmt=I420, rot=0)".
  std::string toString() const;

  int32_t width = 0;   // pixels
  int32_t height = 0;  // pixels
  int32_t fps = 0;     // frames per second
  PixelFormat pixelFormat = PixelFormat::Unknown;
  int32_t rotation = 0;  // degrees: 0, 90, 180 or 270
};

// The name the stream layer uses for a capture format.
using VideoFormat = DevCapability;

}  // namespace ViE
}  // namespace gn
