// The video destination of a page element: the place native code draws an
// element's moving picture into. The element's video behaviour hands it to
// other behaviours with the bind request (event 212): first without a
// destination (asking whether one of them provides frames), then with it.
//
// Threading: made and bound on the UI thread; is_alive, start_streaming and
// the render calls come from the thread of whatever draws (any thread). The
// reference count is atomic; the last release deletes the destination.
#pragma once

#include <atomic>
#include <cstdint>

namespace sciter {

enum COLOR_SPACE : int32_t {
  COLOR_SPACE_UNKNOWN = 0,
  COLOR_SPACE_YV12 = 1,
  COLOR_SPACE_IYUV = 2,
  COLOR_SPACE_NV12 = 3,
  COLOR_SPACE_YUY2 = 4,
  COLOR_SPACE_RGB24 = 5,
  COLOR_SPACE_RGB555 = 6,
  COLOR_SPACE_RGB565 = 7,
  // 32 bits a pixel, stored blue, green, red, alpha.
  COLOR_SPACE_RGB32 = 8,
};

class video_destination {
 public:
  video_destination() = default;
  video_destination(const video_destination&) = delete;
  video_destination& operator=(const video_destination&) = delete;

  long asset_add_ref() { return ++refs_; }
  long asset_release() {
    const long left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // It can take frames now.
  virtual bool is_alive() = 0;
  // Frames of that size and colour space follow; source is unused.
  virtual bool start_streaming(int32_t width, int32_t height, int32_t colorSpace, void* source = nullptr) = 0;
  virtual bool stop_streaming() = 0;
  // Rows packed (width x 4 bytes for 32-bit colour).
  virtual bool render_frame(const uint8_t* data, uint32_t size) = 0;
  // Rows `stride` bytes apart.
  virtual bool render_frame(const uint8_t* data, uint32_t size, int32_t stride) = 0;

 protected:
  virtual ~video_destination() = default;

 private:
  std::atomic<long> refs_{1};
};

}  // namespace sciter

namespace uie {

// The bind request: its reason is the video destination (null for the
// question whether a provider exists).
inline constexpr uint32_t kVideoBindRequest = 212;

}  // namespace uie
