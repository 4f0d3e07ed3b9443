// What a capture back end tells about its cameras: the device list and each
// device's capture formats, in the shape of the media engine's own device
// information (fixed-size name buffers, 0 on success, a negative count on
// failure). The media engine's class sits behind DeviceInfoProxy, in the
// engine library's sources.
//
// Threads: the video engine's thread (through the device manager).
#pragma once

#include <cstdint>
#include <memory>

namespace gn {
namespace ViE {

class DeviceInfo {
 public:
  // One capture format as the back end lists it.
  struct Capability {
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxFPS = 0;
    int32_t videoType = 0;  // the media engine's webrtc::VideoType
    bool interlaced = false;
  };

  // The buffer sizes the device manager passes.
  static constexpr uint32_t kNameLength = 256;
  static constexpr uint32_t kUniqueIdLength = 1024;
  static constexpr uint32_t kProductIdLength = 128;

  virtual ~DeviceInfo() = default;

  virtual uint32_t numberOfDevices() = 0;
  // UTF-8 texts cut to the buffer sizes, without a terminating zero when
  // cut (callers pass zeroed buffers one byte larger); 0 on success.
  virtual int32_t getDeviceName(uint32_t number, char* name, uint32_t nameLength, char* uniqueId,
                                uint32_t uniqueIdLength, char* productId, uint32_t productIdLength) = 0;
  // A count, or a negative value when the device cannot be read.
  virtual int32_t numberOfCapabilities(const char* uniqueId) = 0;
  // 0 on success.
  virtual int32_t getCapability(const char* uniqueId, uint32_t index, Capability& capability) = 0;
  // Whether the device is opened with the media engine's own (V4L2) capture
  // module rather than with ours.
  virtual bool isDirectShowDevice(const char* uniqueId) = 0;
};

// The media engine's V4L2 device information; null when it cannot be made.
std::shared_ptr<DeviceInfo> makeDeviceInfoProxy();
// Our own camera back end (V4L2 nodes and synthetic cameras).
std::shared_ptr<DeviceInfo> makeMFDeviceInfo();
// Our back end's cameras (only when it started) and then the media engine's
// V4L2 cameras that ours do not list.
std::shared_ptr<DeviceInfo> makeMixDeviceInfo(bool backendStarted);
// The merge of two given lists (either may be null).
std::shared_ptr<DeviceInfo> makeMixDeviceInfo(std::shared_ptr<DeviceInfo> ours, std::shared_ptr<DeviceInfo> engine);

}  // namespace ViE
}  // namespace gn
