/*
 * Makes the Linux monitor the system's monitor and gives the base class neutral volume behaviour:
 * not settable, volume 0, and writes that do nothing.
 */
#include "devices/DevicesMonitor.h"

#include "devices/DevicesMonitorLinux.h"

namespace Devices {

DevicesMonitor::~DevicesMonitor() = default;

std::shared_ptr<DevicesMonitor> DevicesMonitor::create() { return std::make_shared<DevicesMonitorLinux>(); }

bool DevicesMonitor::isVolumeSettable(const std::string&, bool) const { return false; }
int DevicesMonitor::getVolume(const std::string&, bool) const { return 0; }
void DevicesMonitor::setVolume(const std::string&, bool, int) {}
void DevicesMonitor::applyVolume(const std::string&, bool) {}

}  // namespace Devices
