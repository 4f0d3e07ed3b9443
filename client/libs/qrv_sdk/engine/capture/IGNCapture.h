// A desktop capture method: grabs the selected monitor and returns a frame in
// which only shared content is opaque.
//
// Threads: created, called and released on the capture thread under the
// engine lock.
#pragma once

#include <cstdint>

#include "capture/CaptureFrame.h"
#include "capture/GNRegion.h"
#include "capture/MonitorsList.h"

class SharedItemsList;
class SILConfig;

class IGNCapture {
 public:
  enum Type : int32_t { GDI = 1, MAG = 2, DUP = 3, None = 0x10000 };

  IGNCapture(int32_t type, bool scaleToDefaultDpi) : type(type), scaleToDefaultDpi(scaleToDefaultDpi) {}
  IGNCapture(const IGNCapture&) = delete;
  IGNCapture& operator=(const IGNCapture&) = delete;
  virtual ~IGNCapture() = default;
  void release() { delete this; }

  // The next frame, or null: with ready still set no frame this time, with
  // ready cleared the method has given up.
  virtual CaptureFrame* capture(SharedItemsList& items, SILConfig& config) = 0;

  // Target size for a monitor: scaled to 96 DPI when scaleToDefaultDpi is
  // set (a monitor of unknown DPI counts as 96).
  CaptureSize computeSize(const MonitorsList::Monitor& monitor) const;

  const int32_t type;
  bool scaleToDefaultDpi;
  bool ready = false;
};

// The base of the methods that grab the whole monitor and clip the image
// themselves.
class IGNCaptureX11 : public IGNCapture {
 public:
  using IGNCapture::IGNCapture;

 protected:
  GNClipTool m_clip;
};

// A method of a platform that cannot run it: never ready, so the engine
// moves on to the next one.
class UnavailableCapture : public IGNCapture {
 public:
  explicit UnavailableCapture(int32_t type);
  CaptureFrame* capture(SharedItemsList& items, SILConfig& config) override;
};
