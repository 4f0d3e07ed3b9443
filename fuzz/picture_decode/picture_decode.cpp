// The picture decoders (PNG, JPEG, WebP, GIF, TIFF, BMP, chosen by the
// input's first bytes): whatever the bytes, the result is either a picture
// within the size cap whose pixel buffer matches its size, or a refusal
// with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "support/Fail.h"
#include "ui/engine/Image.h"

namespace fuzz_picture_decode {

using Fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto image = uie::Image::decode(std::span<const uint8_t>(data, size), &error);
  if (!image) {
    if (error.empty()) fail("a refusal without a reason");
    return 0;
  }
  const uint64_t w = image->width(), h = image->height();
  if (w == 0 || h == 0 || w > uie::Image::kMaxSide || h > uie::Image::kMaxSide || w * h > uie::Image::kMaxPixels)
    fail("a picture outside the cap");
  if (image->pixels().size() != w * h * 4) fail("pixels do not match the size");
  return 0;
}

}  // namespace fuzz_picture_decode
