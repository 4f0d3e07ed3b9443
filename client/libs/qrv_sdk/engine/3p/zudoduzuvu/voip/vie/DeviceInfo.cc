/*
 * Puts two sources of camera information behind the DeviceInfo interface: an adapter that forwards
 * to the media engine, and a merged list that copies its sources' answers once and then serves
 * them from memory. The make functions at the end pick and combine these. A source that could not
 * be made is passed on as null and the merge skips it, so the merged list can be empty but is
 * itself never null. Because the merge does not refresh, a newly plugged camera shows up only in a
 * newly made object.
 */
#include "voip/vie/DeviceInfo.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_factory.h"
#include "common/Logger.h"
#include "voip/vie/MFCapture.h"
#include "voip/vie/ViEEngine.h"
#include "voip/voe/WebRtcGuard.h"

#define LOG_MA1(...) QRV_LOG(::Log::MA1, __VA_ARGS__)

namespace gn {
namespace ViE {

namespace {

void copyText(char* buffer, uint32_t size, const std::string& text) {
  // Callers may pass null for a text they don't want.
  if (!buffer) return;
  // No terminating zero: callers pass zeroed buffers one byte larger.
  std::memcpy(buffer, text.data(), std::min<size_t>(size, text.size()));
}

// The media engine's V4L2 device information behind our interface.
class DeviceInfoProxy : public DeviceInfo {
 public:
  // Takes ownership of the raw pointer. With null the object still works: it reports no devices,
  // and the other queries that need the pointer return -1.
  explicit DeviceInfoProxy(webrtc::VideoCaptureModule::DeviceInfo* info) : m_info(info) {
    LOG_MA1("DeviceInfoProxy::DeviceInfoProxy(%p)", static_cast<void*>(this));
  }
  ~DeviceInfoProxy() override { LOG_MA1("DeviceInfoProxy::~DeviceInfoProxy(%p)", static_cast<void*>(this)); }

  uint32_t numberOfDevices() override { return m_info ? m_info->NumberOfDevices() : 0; }
  int32_t getDeviceName(uint32_t number, char* name, uint32_t nameLength, char* uniqueId, uint32_t uniqueIdLength,
                        char* productId, uint32_t productIdLength) override {
    if (!m_info) return -1;
    return m_info->GetDeviceName(number, name, nameLength, uniqueId, uniqueIdLength, productId, productIdLength);
  }
  int32_t numberOfCapabilities(const char* uniqueId) override {
    return m_info ? m_info->NumberOfCapabilities(uniqueId) : -1;
  }
  int32_t getCapability(const char* uniqueId, uint32_t index, Capability& capability) override {
    if (!m_info) return -1;
    webrtc::VideoCaptureCapability c;
    const int32_t result = m_info->GetCapability(uniqueId, index, c);
    // On failure the caller's capability is left as it was; its fields are written only after the
    // media engine reports 0.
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

// Both lists in one: ours first (when our back end started), then the media
// engine's. A camera whose name is already listed (its twin in our list) or
// that the engine excludes is left out. A snapshot taken at construction.
class MixDeviceInfo : public DeviceInfo {
 public:
  MixDeviceInfo(std::shared_ptr<DeviceInfo> ours, std::shared_ptr<DeviceInfo> engine) {
    LOG_MA1("MixDeviceInfo::MixFDeviceInfo(%p)", static_cast<void*>(this));
    // The order decides who wins: the first camera with a given name is kept, so a camera in both
    // lists is taken from ours.
    if (ours) m_sources.push_back(std::move(ours));
    if (engine) m_sources.push_back(std::move(engine));
    // Held for the whole loop so that the engine outlives the exclusion checks. Without an engine
    // nothing is excluded.
    std::shared_ptr<Engine> vie = Engine::instance();
    std::set<std::string> names;
    for (const auto& source : m_sources) {
      const uint32_t count = source->numberOfDevices();
      for (uint32_t n = 0; n < count; ++n) {
        char name[kNameLength] = {};
        char id[kUniqueIdLength] = {};
        char product[kProductIdLength] = {};
        // One byte less than each zeroed buffer keeps a terminating zero, which the uses of name
        // and id as C strings below rely on. A device that cannot be read is skipped.
        if (source->getDeviceName(n, name, sizeof name - 1, id, sizeof id - 1, product, sizeof product - 1) != 0)
          continue;
        // Compares names, not ids, as the two sources may give one camera different ids. Two
        // cameras of the same name within one source therefore also become one entry, the first.
        if (names.count(name) || (vie && vie->isDeviceExcluded(name))) continue;
        Device device;
        device.name = name;
        device.uniqueId = id;
        device.fromDirectShow = source->isDirectShowDevice(id);
        // A negative count skips the loop, so a camera whose formats can't be read is still
        // listed, with no formats.
        const int32_t capabilities = source->numberOfCapabilities(id);
        for (int32_t c = 0; c < capabilities; ++c) {
          Capability capability;
          if (source->getCapability(id, static_cast<uint32_t>(c), capability) == 0)
            device.capabilities.push_back(capability);
        }
        device.sourceIsDirectShow = source->isDirectShowDevice("");
        LOG_INF("MixDevice::Create(%p), uniqueID=%s, sName=%s", static_cast<void*>(&device), id, name);
        m_devices.push_back(std::move(device));
        // Only kept cameras enter the set; an excluded or unreadable one doesn't block a later
        // camera by its name.
        names.insert(name);
      }
    }
  }
  ~MixDeviceInfo() override { LOG_MA1("MixDeviceInfo::~MixDeviceInfo(%p)", static_cast<void*>(this)); }

  uint32_t numberOfDevices() override { return static_cast<uint32_t>(m_devices.size()); }
  int32_t getDeviceName(uint32_t number, char* name, uint32_t nameLength, char* uniqueId, uint32_t uniqueIdLength,
                        char*, uint32_t) override {
    // Valid numbers run from 0 to size - 1. The product id buffer is never written, so it keeps
    // what the caller put there.
    if (number >= m_devices.size()) return -1;
    copyText(name, nameLength, m_devices[number].name);
    copyText(uniqueId, uniqueIdLength, m_devices[number].uniqueId);
    return 0;
  }
  int32_t numberOfCapabilities(const char* uniqueId) override {
    const Device* device = find(uniqueId);
    // An unknown or null id counts as 0 formats here, not as a negative error.
    return device ? static_cast<int32_t>(device->capabilities.size()) : 0;
  }
  int32_t getCapability(const char* uniqueId, uint32_t index, Capability& capability) override {
    const Device* device = find(uniqueId);
    if (!device || index >= device->capabilities.size()) return -1;
    capability = device->capabilities[index];
    return 0;
  }
  bool isDirectShowDevice(const char* uniqueId) override {
    const Device* device = find(uniqueId);
    // An unknown or null id gives false, the same answer as for a camera opened with our own
    // module.
    return device && device->sourceIsDirectShow;
  }

 private:
  // Inside this class the name Device means this record and hides gn::ViE::Device.
  struct Device {
    bool fromDirectShow = false;
    std::string name;
    std::string uniqueId;
    std::vector<Capability> capabilities;
    bool sourceIsDirectShow = false;
  };

  // Exact match on the id as stored, that is, after any cut to the buffer size. The pointer stays
  // valid for the object's life because m_devices doesn't change after construction. The null
  // check comes first, since comparing a std::string with a null pointer is undefined.
  const Device* find(const char* uniqueId) const {
    if (!uniqueId) return nullptr;
    for (const Device& device : m_devices)
      if (device.uniqueId == uniqueId) return &device;
    return nullptr;
  }

  // Queried during construction only; holding them here keeps the sources alive as long as the
  // merged list.
  std::vector<std::shared_ptr<DeviceInfo>> m_sources;
  std::vector<Device> m_devices;
};

}  // namespace

std::shared_ptr<DeviceInfo> makeDeviceInfoProxy() {
  webrtc::VideoCaptureModule::DeviceInfo* info = webrtc::VideoCaptureFactory::CreateDeviceInfo();
  if (!info) return nullptr;
  return std::make_shared<DeviceInfoProxy>(info);
}

std::shared_ptr<DeviceInfo> makeMFDeviceInfo() { return std::make_shared<MFDeviceInfo>(); }

std::shared_ptr<DeviceInfo> makeMixDeviceInfo(bool backendStarted) {
  // Either argument can be null: ours when the back end has not started, the other when the media
  // engine gives no device information.
  return makeMixDeviceInfo(backendStarted ? makeMFDeviceInfo() : nullptr, makeDeviceInfoProxy());
}

std::shared_ptr<DeviceInfo> makeMixDeviceInfo(std::shared_ptr<DeviceInfo> ours, std::shared_ptr<DeviceInfo> engine) {
  return std::make_shared<MixDeviceInfo>(std::move(ours), std::move(engine));
}

}  // namespace ViE
}  // namespace gn
