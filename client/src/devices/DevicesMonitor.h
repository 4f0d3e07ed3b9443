// The process-wide watcher of audio endpoints, cameras and displays.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <string>


namespace Devices {

class DevicesMonitor : public std::enable_shared_from_this<DevicesMonitor> {
 public:
  virtual ~DevicesMonitor();
  static std::shared_ptr<DevicesMonitor> create();
  virtual void start();
  virtual void stop();
};

}  // namespace Devices
