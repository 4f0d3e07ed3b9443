#include "voip/vie/DeviceInfo.h"

#include <cstring>
#include <string>
#include <vector>

#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_factory.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

namespace {

// The media engine's V4L2 device information behind our interface.
class DeviceInfoProxy : public DeviceInfo {
 public:
  explicit DeviceInfoProxy(webrtc::VideoCaptureModule::DeviceInfo* info) : m_info(info) {}

  uint32_t numberOfDevices() override { return m_info->NumberOfDevices(); }
  int32_t getDeviceName(uint32_t number, char* name, uint32_t nameLength, char* uniqueId, uint32_t uniqueIdLength,
                        char* productId, uint32_t productIdLength) override {
    return m_info->GetDeviceName(number, name, nameLength, uniqueId, uniqueIdLength, productId, productIdLength);
  }
  int32_t numberOfCapabilities(const char* uniqueId) override { return m_info->NumberOfCapabilities(uniqueId); }
  int32_t getCapability(const char* uniqueId, uint32_t index, Capability& capability) override {
    webrtc::VideoCaptureCapability c;
    const int32_t result = m_info->GetCapability(uniqueId, index, c);
    if (result != 0) return result;
    capability.width = c.width;
    capability.height = c.height;
    capability.maxFPS = c.maxFPS;
    capability.videoType = static_cast<int32_t>(c.videoType);
    capability.interlaced = c.interlaced;
    return 0;
  }
  bool isDirectShowDevice(const char*) override { return true; }

 private:
  std::unique_ptr<webrtc::VideoCaptureModule::DeviceInfo> m_info;
};

// Our camera back end. Its cameras arrive with the back end itself; until
// then it lists none.
class MFDeviceInfo : public DeviceInfo {
 public:
  uint32_t numberOfDevices() override { return 0; }
  int32_t getDeviceName(uint32_t, char*, uint32_t, char*, uint32_t, char*, uint32_t) override { return -1; }
  int32_t numberOfCapabilities(const char*) override { return -1; }
  int32_t getCapability(const char*, uint32_t, Capability&) override { return -1; }
  bool isDirectShowDevice(const char*) override { return false; }
};

// Both back ends in one list: ours first (when it started), then the media
// engine's devices ours does not list. Each device is answered by the back
// end that listed it.
class MixDeviceInfo : public DeviceInfo {
 public:
  MixDeviceInfo(std::shared_ptr<DeviceInfo> ours, std::shared_ptr<DeviceInfo> engine)
      : m_ours(std::move(ours)), m_engine(std::move(engine)) {}

  uint32_t numberOfDevices() override {
    refresh();
    return static_cast<uint32_t>(m_devices.size());
  }
  int32_t getDeviceName(uint32_t number, char* name, uint32_t nameLength, char* uniqueId, uint32_t uniqueIdLength,
                        char* productId, uint32_t productIdLength) override {
    refresh();
    if (number >= m_devices.size()) return -1;
    const Entry& e = m_devices[number];
    return e.source->getDeviceName(e.number, name, nameLength, uniqueId, uniqueIdLength, productId,
                                   productIdLength);
  }
  int32_t numberOfCapabilities(const char* uniqueId) override {
    DeviceInfo* source = sourceOf(uniqueId);
    return source ? source->numberOfCapabilities(uniqueId) : -1;
  }
  int32_t getCapability(const char* uniqueId, uint32_t index, Capability& capability) override {
    DeviceInfo* source = sourceOf(uniqueId);
    return source ? source->getCapability(uniqueId, index, capability) : -1;
  }
  bool isDirectShowDevice(const char* uniqueId) override {
    DeviceInfo* source = sourceOf(uniqueId);
    return source && source->isDirectShowDevice(uniqueId);
  }

 private:
  struct Entry {
    DeviceInfo* source;
    uint32_t number;
    std::string uniqueId;
  };

  void refresh() {
    m_devices.clear();
    for (DeviceInfo* source : {m_ours.get(), m_engine.get()}) {
      if (!source) continue;
      const uint32_t count = source->numberOfDevices();
      for (uint32_t n = 0; n < count; ++n) {
        char name[kNameLength] = {};
        char id[kUniqueIdLength] = {};
        char product[kProductIdLength] = {};
        if (source->getDeviceName(n, name, sizeof name, id, sizeof id, product, sizeof product) != 0) continue;
        if (sourceOfListed(id)) continue;
        m_devices.push_back({source, n, id});
      }
    }
  }
  DeviceInfo* sourceOfListed(const char* uniqueId) const {
    for (const Entry& e : m_devices)
      if (e.uniqueId == uniqueId) return e.source;
    return nullptr;
  }
  DeviceInfo* sourceOf(const char* uniqueId) {
    if (m_devices.empty()) refresh();
    return sourceOfListed(uniqueId);
  }

  std::shared_ptr<DeviceInfo> m_ours;
  std::shared_ptr<DeviceInfo> m_engine;
  std::vector<Entry> m_devices;
};

}  // namespace

std::shared_ptr<DeviceInfo> makeDeviceInfoProxy() {
  webrtc::VideoCaptureModule::DeviceInfo* info = webrtc::VideoCaptureFactory::CreateDeviceInfo();
  if (!info) return nullptr;
  return std::make_shared<DeviceInfoProxy>(info);
}

std::shared_ptr<DeviceInfo> makeMFDeviceInfo() { return std::make_shared<MFDeviceInfo>(); }

std::shared_ptr<DeviceInfo> makeMixDeviceInfo(bool backendStarted) {
  return std::make_shared<MixDeviceInfo>(backendStarted ? makeMFDeviceInfo() : nullptr, makeDeviceInfoProxy());
}

}  // namespace ViE
}  // namespace gn
