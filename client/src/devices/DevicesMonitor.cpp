#include "devices/DevicesMonitor.h"

#include "common/Logger.h"

namespace Devices {

DevicesMonitor::~DevicesMonitor() = default;

std::shared_ptr<DevicesMonitor> DevicesMonitor::create() {
  return std::make_shared<DevicesMonitor>();
}

void DevicesMonitor::start() {
  LOG_DBG("[devices] DevicesMonitor::start");
}

void DevicesMonitor::stop() {
  LOG_DBG("[devices] DevicesMonitor::stop");
}

}  // namespace Devices
