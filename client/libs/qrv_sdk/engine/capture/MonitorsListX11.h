// The monitors of the X server's default screen, as RandR lists them.
//
// Threads: owned by the capture engine and used under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "capture/MonitorsList.h"

class X11Display;

class MonitorsListX11 : public MonitorsList {
 public:
  // displayName empty: $DISPLAY. Without a display the list stays empty.
  explicit MonitorsListX11(const std::string& displayName = std::string());
  ~MonitorsListX11() override;

  void update() override;

  // The display name of an EDID block (descriptor 0xFC), or empty.
  static std::string edidDisplayName(const uint8_t* edid, size_t size);
  // A monitor's name: its first output's EDID name, else "Mobile PC Display"
  // for a built-in panel output (eDP, LVDS, DSI), else the monitor's name.
  static std::string monitorName(const std::string& edidName, const std::string& outputName,
                                 const std::string& monitorName);

 private:
  std::unique_ptr<X11Display> m_x;
};
