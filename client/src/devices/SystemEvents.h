// The kernel's camera events and XRandR's display events for the device
// monitor, kept apart from the rest of the client because their system
// headers define macros (major, minor, None, ...) that clash with our names.
//
// Threads: the monitor's thread only.
#pragma once

#include <memory>
#include <vector>

#include "devices/DevicesMonitor.h"

struct udev;
struct udev_monitor;

namespace Devices::detail {

class CameraEvents {
 public:
  // Null (logged) when the kernel's device events cannot be followed.
  static std::unique_ptr<CameraEvents> open();
  ~CameraEvents();
  int fd() const;
  // Reads what is queued; true when a camera node came or went.
  bool read();

 private:
  CameraEvents() = default;
  ::udev* m_udev = nullptr;
  ::udev_monitor* m_monitor = nullptr;
};

class DisplayEvents {
 public:
  // Null when there is no display or no XRandR.
  static std::unique_ptr<DisplayEvents> open();
  ~DisplayEvents();
  int fd() const;
  // Reads what is queued; true when the screens or outputs changed.
  bool read();
  // The monitors in XRandR's order.
  std::vector<Display> monitors();

 private:
  DisplayEvents() = default;
  void* m_display = nullptr;  // ::Display*
  int m_eventBase = 0;
};

}  // namespace Devices::detail
