// The magnifier-style capture method: grabs the monitor with the windows
// that are not shared already left out of the image. Not available on this
// platform yet: its initialisation fails, so the engine drops it.
#pragma once

#include "capture/IGNCapture.h"

class MAGGNCapture : public IGNCaptureX11 {
 public:
  explicit MAGGNCapture(bool scaleToDefaultDpi) : IGNCaptureX11(MAG, scaleToDefaultDpi) {}
  // Sets ready when the method can run.
  bool init(const MonitorsList::Monitor& geometry);
  CaptureFrame* capture(SharedItemsList& items, SILConfig& config) override;
};
