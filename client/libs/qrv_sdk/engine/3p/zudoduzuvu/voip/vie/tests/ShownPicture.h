// What a video channel shows in a render entry, read as its renderer hands
// the picture on: a digest of the pixels (a new picture has another one) and
// whether the picture is black. For tests and benches that count picture
// changes of a received stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "voip/vie/Frame.h"
#include "voip/vie/VideoChannel.h"

namespace qrv_test {

struct ShownPicture {
  uint64_t digest = 0;
  bool black = false;
};

// None while the entry has no picture.
inline std::optional<ShownPicture> shownIn(gn::ViE::VideoChannel& channel, uint32_t entry) {
  const std::shared_ptr<gn::ViE::Frame> frame = channel.renderFrame(entry);
  if (!frame) return std::nullopt;
  ShownPicture out;
  uint64_t digest = 1469598103934665603ull;  // FNV-1a over every seventh sample
  bool dark = true;
  auto take = [&](uint8_t v) {
    digest = (digest ^ v) * 1099511628211ull;
    if (v > 32) dark = false;
  };
  if (const uint8_t* y = frame->plane(0)) {
    for (int32_t r = 0; r < frame->height; r += 7)
      for (int32_t c = 0; c < frame->width; c += 7) take(y[static_cast<size_t>(r) * frame->stride(0) + c]);
  } else if (const uint8_t* p = frame->pixels()) {
    // Packed four bytes a pixel: the three colour bytes of every seventh.
    for (size_t i = 0; i + 4 <= frame->size; i += 4 * 7)
      for (size_t k = 0; k < 3; ++k) take(p[i + k]);
  }
  out.digest = digest;
  out.black = dark || frame->black;
  channel.releaseRenderFrame(frame);
  return out;
}

}  // namespace qrv_test
