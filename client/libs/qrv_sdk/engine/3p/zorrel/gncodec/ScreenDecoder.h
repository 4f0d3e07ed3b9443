// The screen decoder's interface: rebuilds a presenter's picture from the
// stream header and coded blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gncodec/ScreenRect.h"

namespace gn {

class ScreenDecoder {
 public:
  virtual ~ScreenDecoder() = default;
  // Background under transparent pixels, 0x00RRGGBB from the top row to the
  // bottom row.
  virtual void setBackground(uint32_t top, uint32_t bottom) = 0;
  // Reads a header into an image of the decoder's own; false when the header
  // is not usable (no blocks are decoded until one is).
  virtual bool setHeader(const std::vector<uint8_t>& header) = 0;
  virtual bool readHeader(const uint8_t* data, size_t size, bool allocate) = 0;
  // The image lives in the caller's buffer of at least height rows of stride
  // bytes (after a header read without allocate).
  virtual void setOutputBuffer(uint32_t* pixels, int32_t stride) = 0;
  virtual void getImage(const uint32_t*& pixels, int32_t& stride, int32_t& width, int32_t& height,
                        ScreenRect& content) = 0;
  virtual bool decodeBlock(uint32_t id, const std::vector<uint8_t>& bytes, ScreenRect& changed,
                           ScreenRect& block) = 0;
  virtual bool decodeBlock(uint32_t id, const uint8_t* data, size_t size, ScreenRect& changed,
                           ScreenRect& block) = 0;
  virtual int32_t lastFrame() const = 0;
};

}  // namespace gn
