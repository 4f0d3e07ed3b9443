// The duplication capture method: reads changed desktop images from the
// display server. Not available on this platform yet: its initialisation
// fails, so the engine drops it.
#pragma once

#include "capture/IGNCapture.h"

class DupGNCapture : public IGNCaptureX11 {
 public:
  explicit DupGNCapture(bool scaleToDefaultDpi) : IGNCaptureX11(DUP, scaleToDefaultDpi) {}
  // Sets ready when the method can run.
  bool init(const MonitorsList::Monitor& geometry);
  CaptureFrame* capture(SharedItemsList& items, SILConfig& config) override;
};
