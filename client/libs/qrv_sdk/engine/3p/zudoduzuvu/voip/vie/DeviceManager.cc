/*
 * Keeps the device information of the current capture engine in m_info and, built from it, a table
 * per device that links the back end's capability indexes to ranked capability numbers. reset
 * creates m_info first and then calls buildMappings; getCapability later goes from a number
 * through m_mappings to an index and asks m_info for the format again. The indexes mean something
 * only to the m_info they were read from, so the two members are replaced together. Without m_info
 * the queries report zero, false or nothing, and adjustFrameRate hands back the requested format.
 */
#include "voip/vie/DeviceManager.h"

#include <set>

#include "api/make_ref_counted.h"
#include "api/scoped_refptr.h"
#include "common/Logger.h"
#include "common_video/libyuv/include/webrtc_libyuv.h"
#include "modules/video_capture/video_capture.h"
#include "voip/vie/CaptureFactory.h"
#include "voip/vie/DeviceInfo.h"
#include "voip/vie/ExternalCapture.h"
#include "voip/vie/VideoTypeMap.h"
#include "voip/vie/ViEEngine.h"
#include "voip/vie/VoIPException.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

namespace {

// The order of capability numbers. Formats with the same area, frame rate
// and pixel format are one entry: the first one met stays.
struct CapabilityOrder {
  // Each field counts only when those before it tie, which gives the strict ordering std::set
  // needs. Area decides ahead of rate: 1280x720 at 30 (921600) sorts before 640x480 at 60
  // (307200).
  bool operator()(const DevCapability& a, const DevCapability& b) const {
    const int64_t areaA = static_cast<int64_t>(a.width) * a.height;
    const int64_t areaB = static_cast<int64_t>(b.width) * b.height;
    if (areaA != areaB) return areaA > areaB;
    if (a.fps != b.fps) return a.fps > b.fps;
    return a.pixelFormat < b.pixelFormat;
  }
};

using CapabilitySet = std::set<DevCapability, CapabilityOrder>;

int64_t area(const DevCapability& c) { return static_cast<int64_t>(c.width) * c.height; }

// Formats of 1 to 9 frames per second are not offered; 0 (unknown) is.
bool isSlow(const DevCapability& c) { return c.fps >= 1 && c.fps <= 9; }

}  // namespace

DeviceManager::DeviceManager() {
  LOG_EVT("ViE::DeviceManager::DeviceManager(%p)", static_cast<void*>(this));
  reset();
}

DeviceManager::~DeviceManager() {
  LOG_EVT("ViE::DeviceManager::~DeviceManager(%p)", static_cast<void*>(this));
  m_mappings.clear();
  m_info.reset();
}

uint32_t DeviceManager::getNumberOfDevices() {
  if (!m_info) {
    LOG_FLT("[ViE] Failed to get number of devices: device info isn't initialized");
    return 0;
  }
  return m_info->numberOfDevices();
}

bool DeviceManager::getDevice(uint32_t number, Device& device) {
  if (!m_info) {
    LOG_FLT("[ViE] Failed to get device's info for number=%u: device info isn't initialized", number);
    return false;
  }
  if (number >= m_info->numberOfDevices()) throw VoIPException("ViE device number is out of range");
  char name[DeviceInfo::kNameLength] = {};
  char uniqueId[DeviceInfo::kUniqueIdLength] = {};
  char productId[DeviceInfo::kProductIdLength] = {};
  // The last byte of each buffer stays zero whatever the back end writes.
  if (m_info->getDeviceName(number, name, sizeof name - 1, uniqueId, sizeof uniqueId - 1, productId,
                            sizeof productId - 1) != 0) {
    LOG_FLT("[ViE] Failed to get device's info for number=%u", number);
    return false;
  }
  // The output is filled before the exclusion check, so an excluded device returns false with its
  // name and id already written; go by the result, not by the contents. Without an engine instance
  // nothing is excluded.
  device = Device(uniqueId, name);
  auto engine = Engine::instance();
  return !(engine && engine->isDeviceExcluded(device.name));
}

// Walks the list through getDevice, so an excluded or unreadable device is not found even if it
// equals the one asked for. `found` is written only on success.
bool DeviceManager::findDevice(const Device& device, Device& found) {
  const uint32_t count = getNumberOfDevices();
  for (uint32_t n = 0; n < count; ++n) {
    Device listed;
    if (getDevice(n, listed) && listed == device) {
      found = listed;
      return true;
    }
  }
  return false;
}

bool DeviceManager::hasDevice(const Device& device) {
  Device found;
  return findDevice(device, found);
}

uint32_t DeviceManager::getNumberOfCapabilities(const Device& device) {
  if (!m_info) {
    LOG_FLT("[ViE] Failed to get device's number of capabilities: device info isn't initialized");
    return 0;
  }
  auto it = m_mappings.find(device);
  // This counts pairs, not distinct numbers. Pairs (0,0), (1,0), (2,1) give 3 although only
  // numbers 0 and 1 exist, so a caller counting up to the result must expect getCapability to
  // return false for number 2.
  return it == m_mappings.end() ? 0 : static_cast<uint32_t>(it->second.pairs.size());
}

bool DeviceManager::getCapability(uint32_t number, const Device& device, DevCapability& format) {
  if (!m_info) {
    LOG_FLT("[ViE] Failed to get device capability: device info isn't initialized");
    return false;
  }
  auto it = m_mappings.find(device);
  if (it == m_mappings.end()) return false;
  // Several indexes can share a number; buildMappings adds them in rising order, so the lowest
  // index answers.
  for (const auto& [index, mapped] : it->second.pairs)
    if (mapped == number) return getDeviceCapability(index, device, format);
  return false;
}

// Needs no mapping, which is why buildMappings can use it while the table is still being made. On
// failure `format` is left as it was.
bool DeviceManager::getDeviceCapability(uint32_t index, const Device& device, DevCapability& format) {
  DeviceInfo::Capability c;
  if (!m_info || m_info->getCapability(device.uniqueId.c_str(), index, c) != 0) {
    LOG_FLT("[ViE] Failed to get capability number=%u for device %s", index, device.name.c_str());
    return false;
  }
  format = DevCapability(c.width, c.height, c.maxFPS, fromWebRtcVideoType(static_cast<webrtc::VideoType>(c.videoType)));
  return true;
}

DevCapability DeviceManager::adjustFrameRate(const Device& device, const DevCapability& requested) {
  DevCapability result = requested;
  auto it = m_mappings.find(device);
  if (it == m_mappings.end()) return result;
  std::set<uint32_t> numbers;
  for (const auto& pair : it->second.pairs) numbers.insert(pair.second);
  // Numbers rise from the largest area and, within it, from the highest rate, so the first match
  // is already the fastest. For 640x480 at 15 with 30 and 25 listed, 30 is taken and the check for
  // a rate below 30 then stops further changes. The whole entry is copied, so the pixel format may
  // change too.
  for (uint32_t number : numbers) {
    DevCapability c;
    if (!getCapability(number, device, c)) continue;
    if (c.width == result.width && c.height == result.height && result.fps < 30 && c.fps > result.fps) result = c;
  }
  return result;
}

std::optional<DevCapability> DeviceManager::getNativeCapability(const Device& device, const DevCapability& wanted,
                                                                bool exactOnly) {
  if (!m_info) {
    LOG_FLT("[ViE] Failed to get device's native capability: device info isn't initialized");
    return std::nullopt;
  }
  if (!m_mappings.count(device)) return std::nullopt;
  // Reads the back end's full list rather than the mapping, so formats of 1 to 9 frames per second
  // can be returned here.
  const int32_t count = m_info->numberOfCapabilities(device.uniqueId.c_str());
  if (count < 0) {
    LOG_FLT("[ViE] Failed to get native capability for device [%s]", device.name.c_str());
    return std::nullopt;
  }
  CapabilitySet others;
  for (int32_t i = 0; i < count; ++i) {
    DevCapability c;
    if (!getDeviceCapability(static_cast<uint32_t>(i), device, c)) continue;
    const bool exact = c.width == wanted.width && c.height == wanted.height && c.pixelFormat == wanted.pixelFormat;
    // The frame rate plays no part in an exact match, and the first in back-end order wins. When
    // exactOnly is false these entries are dropped, so the answer then differs from the wanted
    // format in size or pixel format.
    if (exact) {
      if (exactOnly) return c;
      continue;
    }
    others.insert(c);
  }
  if (exactOnly) return std::nullopt;
  // The set is sorted by falling area, so the first fit is the largest. For 1280x720, a 1920x1080
  // entry is passed over and a 1280x720 one in another pixel format is returned before any smaller
  // one.
  for (const DevCapability& c : others)
    if (area(c) <= area(wanted) && c.pixelFormat != wanted.pixelFormat) return c;
  for (const DevCapability& c : others)
    if (area(c) < area(wanted) && c.pixelFormat == wanted.pixelFormat) return c;
  return std::nullopt;
}

rtc::scoped_refptr<webrtc::VideoCaptureModule> DeviceManager::createCaptureModule(const Device& device) {
  if (!m_info) return nullptr;
  return CaptureFactory::createCaptureModule(m_info->isDirectShowDevice(device.uniqueId.c_str()), device.uniqueId);
}

rtc::scoped_refptr<ExternalCaptureModule> DeviceManager::createExternalCaptureModule() {
  return rtc::make_ref_counted<ExternalCaptureModule>();
}

// The old mappings are cleared before m_info changes, so no index from the previous device
// information outlives it. Only one further engine is tried; if that fails as well, m_info stays
// null and the mappings stay empty.
void DeviceManager::reset() {
  if (m_info) LOG_EVT("Resetting device manager...");
  m_mappings.clear();
  m_info = CaptureFactory::createDeviceInfo();
  LOG_INF("Created device info");
  if (m_info) {
    buildMappings();
    return;
  }
  const int32_t previous = CaptureFactory::getCaptureEngine();
  int32_t next = previous;
  if (CaptureFactory::nextCaptureEngine(next)) {
    LOG_FLT("Failed to create device info, checking the next engine...");
    CaptureFactory::setCaptureEngine(next);
    m_info = CaptureFactory::createDeviceInfo();
    if (m_info)
      LOG_EVT("Successfully swicthed to next capture engine");
    else
      LOG_EVT("Failback to next capture engine is failed");
    // The engine is told of the outcome, success or failure, while m_mappings is still empty;
    // capability numbers exist again only after buildMappings below.
    if (auto engine = Engine::instance()) engine->onCaptureEngineFailback(previous, next, m_info != nullptr);
  }
  if (m_info)
    buildMappings();
  else
    LOG_FLT("Failed to create ViE device info");
}

// Requires a non-null m_info and a cleared table, both of which reset provides. A device whose
// capability count is zero or negative still gets an entry, with no pairs.
void DeviceManager::buildMappings() {
  const uint32_t count = m_info->numberOfDevices();
  for (uint32_t n = 0; n < count; ++n) {
    Device device;
    if (!getDevice(n, device)) continue;
    const int32_t listed = m_info->numberOfCapabilities(device.uniqueId.c_str());
    // A failed read keeps its place as an empty entry, because the position in this vector is the
    // back end's index stored in the pairs.
    std::vector<std::optional<DevCapability>> capabilities;
    for (int32_t i = 0; i < listed; ++i) {
      DevCapability c;
      capabilities.push_back(getDeviceCapability(static_cast<uint32_t>(i), device, c) ? std::optional(c)
                                                                                       : std::nullopt);
    }
    CapabilitySet formats;
    for (const auto& c : capabilities)
      if (c && !isSlow(*c)) formats.insert(*c);

    auto [it, inserted] = m_mappings.emplace(device, Mapping{device, {}});
    // A device listed twice keeps the mapping it got first.
    if (!inserted) continue;
    LOG_EVT("Capabilities mapping for device(%s):", device.name.c_str());
    uint32_t number = 0;
    // With one pixel format, indexes 0: 640x480 at 30, 1: 1280x720 at 30, 2: 640x480 at 30 and 3:
    // 1280x720 at 5 become the pairs (1,0), (0,1), (2,1). Index 3 is too slow and gets no pair.
    for (const DevCapability& format : formats) {
      for (uint32_t i = 0; i < capabilities.size(); ++i) {
        if (!capabilities[i] || *capabilities[i] != format) continue;
        it->second.pairs.emplace_back(i, number);
        LOG_EVT(" - [%u:%u] (%s) -> (%s)", i, number, capabilities[i]->toString().c_str(), format.toString().c_str());
      }
      ++number;
    }
  }
}

}  // namespace ViE
}  // namespace gn
