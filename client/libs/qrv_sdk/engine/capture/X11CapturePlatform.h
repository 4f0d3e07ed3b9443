// The desktop capture's platform on an X11 display: the shareable windows,
// the monitors and the capture methods. Each engine's objects
// open connections of their own to the display.
#pragma once

#include <string>

#include "capture/GNDesktopCapture.h"

class X11CapturePlatform : public CapturePlatform {
 public:
  // displayName empty: $DISPLAY at the time each object is made.
  explicit X11CapturePlatform(std::string displayName = std::string());

  SharedItemsList* createItemsList(GNDesktopCapture& owner) override;
  MonitorsList* createMonitorsList() override;
  IGNCapture* createMethod(int32_t type, const MonitorsList::Monitor& geometry, bool scaleToDefaultDpi) override;

  // The installed platform, an X11 one on $DISPLAY unless another was
  // installed.
  static std::shared_ptr<CapturePlatform> installedOrX11();

  const std::string& displayName() const { return m_displayName; }

 private:
  const std::string m_displayName;
};
