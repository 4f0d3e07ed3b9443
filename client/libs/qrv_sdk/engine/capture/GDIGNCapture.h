// The whole-monitor capture method (type 1): grabs the selected monitor's
// rectangle of the root window, into shared memory when the server offers
// it, scales it to 96 DPI when asked, and marks shared and hidden content
// with the region logic. At 96 DPI the frame is the shared memory itself and
// only the box of the shared parts is grabbed. It never gives up: failures
// answer null with ready set.
//
// Threads: created, used and released on the capture thread under the
// engine lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "capture/IGNCapture.h"

class X11Display;

class GDIGNCapture : public IGNCapture {
 public:
  // How the monitor is grabbed, best first: the server draws it into a
  // shared-memory pixmap with every alpha byte set (RENDER); the server
  // copies it into a shared-memory image whose padding byte is left as it
  // is; a plain image is copied here, alpha set on the way.
  enum class Grab { RenderPixmap, ShmImage, PlainImage };

  explicit GDIGNCapture(bool scaleToDefaultDpi, const std::string& displayName = std::string());
  ~GDIGNCapture() override;

  CaptureFrame* capture(SharedItemsList& items, SILConfig& config) override;

  // Grabs no better than best from now on (tests of the fall-backs).
  void limitGrab(Grab best);
  // How the last grab was made.
  Grab grabKind() const { return m_kind; }
  // Whether grabs go through shared memory (known after the first grab).
  bool usesSharedMemory() const { return m_target != nullptr; }

 private:
  struct Target;
  // A shared-memory target of w × h for the best grab that works, or none
  // (plain images).
  void setUpTarget(int32_t w, int32_t h);
  std::unique_ptr<Target> makeTarget(Grab kind, int32_t w, int32_t h);
  void releaseTarget();
  // The source rectangle (root coordinates) into the grab buffer at (dx, dy);
  // the buffer is m_grabData, m_grabStride, with every alpha 255 when
  // m_opaque is set.
  bool grab(const CaptureRect& source, int32_t dx, int32_t dy);

  std::unique_ptr<X11Display> m_x;
  GNRegion m_windowRegion;
  CaptureFrame m_frame;
  std::vector<uint8_t> m_pixels;  // the frame's pixels when scaled
  std::unique_ptr<Target> m_target;
  Grab m_best = Grab::RenderPixmap;
  Grab m_kind = Grab::PlainImage;
  bool m_targetTried = false;
  int32_t m_lastWidth = 0, m_lastHeight = 0;
  // Where the last grab's pixels are, and their stride.
  uint8_t* m_grabData = nullptr;
  int32_t m_grabStride = 0;
  bool m_opaque = false;
  std::vector<uint8_t> m_plain;  // XGetImage fall-back copy
  uint64_t m_errors = 0;         // the connection's error count after the last round trip
};
