// The whole-monitor capture method (type 1): grabs the selected monitor's
// rectangle of the root window, through MIT-SHM when the server offers it,
// scales it to 96 DPI when asked, and marks shared and hidden content with
// the region logic. It never gives up: failures answer null with ready set.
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
  explicit GDIGNCapture(bool scaleToDefaultDpi, const std::string& displayName = std::string());
  ~GDIGNCapture() override;

  CaptureFrame* capture(SharedItemsList& items, SILConfig& config) override;

  // Whether grabs go through shared memory (known after the first grab).
  bool usesSharedMemory() const { return m_shm != nullptr; }

 private:
  struct ShmImage;
  // The monitor's pixels into m_grab (width × height × 4, alpha 0).
  bool grab(const CaptureRect& source);
  void releaseShm();

  std::unique_ptr<X11Display> m_x;
  GNRegion m_windowRegion;
  CaptureFrame m_frame;
  std::vector<uint8_t> m_pixels;  // the frame's pixels when scaled or without MIT-SHM
  std::unique_ptr<ShmImage> m_shm;
  bool m_shmTried = false;
  int32_t m_lastWidth = 0, m_lastHeight = 0;
  // Where the last grab's pixels are, and their stride.
  uint8_t* m_grabData = nullptr;
  int32_t m_grabStride = 0;
  std::vector<uint8_t> m_plain;  // XGetImage fall-back copy
};
