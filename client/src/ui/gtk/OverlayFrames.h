// The pictures of one native video overlay, kept twice so that the stream's
// thread never waits for a paint: a frame is written into the picture the UI
// thread is not painting, and a paint takes the newest complete one. The
// short lock only hands the two over; no pixel is copied or painted under it.
//
// Each picture is held in a surface the display shares once a paint has made
// one of its size, and is written straight into it from then on; until then
// (and after a change of size) in plain memory, which the next paint of that
// picture copies into a new surface.
//
// Threading: startStreaming, stopStreaming and write on the stream's thread
// (one at a time); setAreaSize, paint and drop on the UI thread.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace uie::gtk {

class OverlayFrames {
 public:
  // An image surface of that size shared with the display, or nullptr.
  using SurfaceMaker = std::function<cairo_surface_t*(int32_t width, int32_t height)>;
  // Draws the picture of that size; nullptr when there is none yet.
  using Painter = std::function<void(cairo_surface_t* picture, int32_t width, int32_t height)>;

  OverlayFrames() = default;
  ~OverlayFrames();
  OverlayFrames(const OverlayFrames&) = delete;
  OverlayFrames& operator=(const OverlayFrames&) = delete;

  // The size of the frames that follow; false (and no frames taken) for an
  // empty or oversized one. The pictures held so far are no longer shown.
  bool startStreaming(int32_t width, int32_t height);
  void stopStreaming();
  // One frame of the streaming size, 32-bit pixels, rows stride bytes apart
  // (-1: packed); scaled to fit the area, aspect kept (a picture drawn in
  // its own pixels only when the area is smaller). False
  // when it does not fit its size or no size was started.
  bool write(const uint8_t* data, uint32_t size, int32_t stride);

  void setAreaSize(int32_t width, int32_t height);
  // The pictures carry alpha (premultiplied) that the painting keeps;
  // before the first frame.
  void setAlpha(bool alpha) { alpha_ = alpha; }
  // The pictures are drawn in their own pixels, never larger than they
  // come; before the first frame.
  void setOwnPixels(bool own) { ownPixels_ = own; }
  // Paints the newest complete picture that no frame is being written into.
  void paint(const SurfaceMaker& make, const Painter& draw);
  // Drops the shared surfaces, after a write in progress has ended.
  void drop();

 private:
  struct Picture {
    // The picture's own size (scaled to the area).
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
    cairo_surface_t* surface = nullptr;
    uint8_t* surfaceData = nullptr;
    int32_t surfaceWidth = 0;
    int32_t surfaceHeight = 0;
    int32_t surfaceStride = 0;
    // The picture is in surface rather than pixels.
    bool inSurface = false;
    // Under lock_: holds a whole frame of the current streaming size, and
    // the order of the frames written.
    bool complete = false;
    uint64_t sequence = 0;
  };

  static void dropSurface(Picture& picture);

  // One write at a time; drop waits for it. Never taken by a paint.
  std::mutex writeLock_;
  std::mutex lock_;
  Picture pictures_[2];
  int painting_ = -1;
  int writing_ = -1;
  uint64_t written_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t areaWidth_ = 0;
  int32_t areaHeight_ = 0;
  bool alpha_ = false;
  bool ownPixels_ = false;
};

}  // namespace uie::gtk
