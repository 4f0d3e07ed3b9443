#include "voe/DeviceMonitor.h"

#include "common/Logger.h"

namespace gn {
namespace VoE {

DeviceMonitor::DeviceMonitor() {
  LOG_EVT("DeviceMonitor::DeviceMonitor(%p)", static_cast<void*>(this));
}

DeviceMonitor::~DeviceMonitor() {
  LOG_EVT("DeviceMonitor::~DeviceMonitor(%p)", static_cast<void*>(this));
}

void DeviceMonitor::onDeviceSelected(const Device& device, bool record, bool isDefault) {
  ++m_selections;
  if (record) {
    m_record = device;
    m_recordDefault = isDefault;
  } else {
    m_playout = device;
    m_playoutDefault = isDefault;
  }
}

}  // namespace VoE
}  // namespace gn
