// A place a render stream draws into.
#pragma once

#include <cstdint>
#include <vector>

namespace Streams {

// Pixels are 32 bits, stored blue, green, red, alpha.
// Thread: called on the thread of the stream that draws (any thread).
class RenderDestination {
 public:
  virtual ~RenderDestination() = default;
  // The destination can take frames now.
  virtual bool isAlive() = 0;
  // width x height pixels, rows `stride` bytes apart.
  virtual void renderFrame(int32_t width, int32_t height, const uint8_t* data, uint32_t byteSize,
                           int32_t stride) = 0;
  // Packed rows (stride = width * 4).
  virtual void renderFrame(int32_t width, int32_t height, const uint8_t* data, uint32_t byteSize) = 0;
  // The remote cursor, in picture coordinates.
  virtual void postCursorPosition(int32_t x, int32_t y) = 0;
  // The remote cursor's image (the bytes of an image file) and its hot spot.
  virtual void postCursorImage(const std::vector<uint8_t>& image, int32_t hotSpotX, int32_t hotSpotY) = 0;
};

}  // namespace Streams
