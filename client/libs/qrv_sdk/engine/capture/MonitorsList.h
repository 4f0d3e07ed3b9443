// The monitors the desktop capture can share, as the platform last listed
// them. The platform's subclass fills the list in update().
//
// Threads: owned by the capture engine and used under its lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MonitorsList {
 public:
  struct Monitor {
    // 1-based position in the platform's enumeration.
    int32_t number = 0;
    std::string name;
    // "%i. %s [%ix%i]": number, name, width and height.
    std::string label;
    // The full monitor in virtual-screen pixels, right and bottom exclusive.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uint32_t dpiX = 0, dpiY = 0;
    // The platform's name of its output.
    std::string deviceName;
  };

  MonitorsList() = default;
  MonitorsList(const MonitorsList&) = delete;
  MonitorsList& operator=(const MonitorsList&) = delete;

  // Rebuilds the list.
  virtual void update() = 0;
  virtual ~MonitorsList() = default;
  void release() { delete this; }

  static std::string makeLabel(const Monitor& monitor);

  std::vector<Monitor> monitors;
  // Valid entries; equal to monitors.size() after an update.
  int32_t count = 0;
};
