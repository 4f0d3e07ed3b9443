// The image a capture method hands out, and the picture with which parts of
// the screen that are not shared are painted over.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/CaptureTypes.h"

class CoverImage;

// Owned by the method that filled it; valid until that method's next capture
// or its release.
struct CaptureFrame {
  // 32-bit pixels, bytes blue, green, red, alpha; top row first. Alpha 0
  // marks a pixel that is not shared.
  uint8_t* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  // The bounding box of the shared content; all 0 when nothing is shared.
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  // Running sums in microseconds, never reset by the methods.
  uint64_t grabMicros = 0, mapMicros = 0, clipMicros = 0;
  uint64_t frames = 0;

  // Paints over rect (frame coordinates, inside the frame) with the cover
  // image tiled from the frame's origin, or with a 16 by 16 mosaic when
  // cover is null.
  static void coverRect(CaptureFrame& frame, const CaptureRect& rect, CoverImage* cover);
  // No colour byte of any pixel reaches 16; an empty frame is blank.
  static bool isBlank(const CaptureFrame& frame);
  // Adds one frame's times, from monotonic nanosecond readings taken before
  // and after building the window lists, after the grab and after the
  // regions, to the running sums.
  void addTimings(uint64_t beforeListsNs, uint64_t afterListsNs, uint64_t afterGrabNs,
                  uint64_t afterRegionsNs);
};

// Source and target size of a capture and the DPI the target is scaled from.
struct CaptureSize {
  int32_t srcWidth = 0, srcHeight = 0;
  int32_t dstWidth = 0, dstHeight = 0;
  uint32_t dpi = 96;
};

// The process-wide cover picture: a background tiled over the frame with an
// overlay tiled and blended on top, built once for the largest frame met.
//
// Threads: replaced under a process-wide lock; a capture takes the current
// one with current() and keeps it for the whole frame, so a replacement
// during a capture affects only the next one. The built bitmap has a lock of
// its own.
class CoverImage {
 public:
  struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows width apart
  };

  CoverImage(Picture background, Picture overlay);

  // Copies rect of the built bitmap (rebuilt when smaller than the frame)
  // into the frame at the same place.
  void cover(CaptureFrame& frame, const CaptureRect& rect);
  // The blended pixel at (x, y) of the tiled pattern.
  uint32_t patternPixel(int32_t x, int32_t y) const;

  static std::shared_ptr<CoverImage> current();

 private:
  void buildLocked(int32_t width, int32_t height);

  const Picture m_background;
  const Picture m_overlay;
  std::mutex m_lock;
  int32_t m_width = 0;  // guarded by m_lock, like m_bitmap
  int32_t m_height = 0;
  std::vector<uint32_t> m_bitmap;
};

// Sets the cover pictures (32-bit pixels, strides in bytes; copied). With a
// missing or malformed picture no cover image is set and captures paint the
// mosaic; answers whether one was set.
bool setCoverImage(const uint8_t* background, int32_t backgroundWidth, int32_t backgroundHeight,
                   int32_t backgroundStride, const uint8_t* overlay, int32_t overlayWidth,
                   int32_t overlayHeight, int32_t overlayStride);
