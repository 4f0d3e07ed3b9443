// The cameras of the chosen capture engine and their capture formats. Each
// camera's formats are reduced to a de-duplicated, ordered list whose
// positions are the capability numbers the rest of the engine uses: larger
// area first, then higher frame rate, then lower pixel-format code; formats
// of 1 to 9 frames per second are left out.
//
// Threads: no lock of its own; the video engine calls it on its thread, and
// the send stream while the engine holds the manager.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "voip/vie/Device.h"

namespace rtc {
template <class T>
class scoped_refptr;
}
namespace webrtc {
class VideoCaptureModule;
}

namespace gn {
namespace ViE {

class DeviceInfo;
class ExternalCaptureModule;

class DeviceManager {
 public:
  // Makes the device information of the current capture engine (see reset).
  DeviceManager();
  ~DeviceManager();
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  uint32_t getNumberOfDevices();
  // Throws VoIPException "ViE device number is out of range" for a number
  // not below the count. Fills `device`; false when it cannot be read or
  // its name is one the video engine excludes.
  bool getDevice(uint32_t number, Device& device);
  // The first listed device equal to `device`.
  bool findDevice(const Device& device, Device& found);
  bool hasDevice(const Device& device);
  // The device's (device capability, capability number) pairs; 0 for an
  // unknown device.
  uint32_t getNumberOfCapabilities(const Device& device);
  // By capability number.
  bool getCapability(uint32_t number, const Device& device, DevCapability& format);
  // By the back end's own index, with the pixel format translated.
  bool getDeviceCapability(uint32_t index, const Device& device, DevCapability& format);
  // The requested format, or a listed one of the same size with a higher
  // frame rate while the requested rate is below 30.
  DevCapability adjustFrameRate(const Device& device, const DevCapability& requested);
  // A capability with the wanted size and pixel format (the only answer when
  // `exactOnly`); otherwise the first, in capability order, no larger than
  // wanted in another pixel format, else the first smaller in the wanted
  // pixel format; none when nothing fits.
  std::optional<DevCapability> getNativeCapability(const Device& device, const DevCapability& wanted,
                                                   bool exactOnly);
  rtc::scoped_refptr<webrtc::VideoCaptureModule> createCaptureModule(const Device& device);
  // The module of pictures the application pushes (any capture engine).
  rtc::scoped_refptr<ExternalCaptureModule> createExternalCaptureModule();

  // Makes the device information anew (switching to the next capture engine
  // when that fails and switching is allowed) and rebuilds the mappings.
  void reset();

 private:
  struct Mapping {
    Device device;
    // (device capability index, capability number).
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
  };

  void buildMappings();

  std::shared_ptr<DeviceInfo> m_info;
  std::map<Device, Mapping> m_mappings;
};

}  // namespace ViE
}  // namespace gn
