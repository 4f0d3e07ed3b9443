// The exact bytes the encoder sends and the exact pixels the decoder makes of
// them, for a few generated screens in every coding setting. Peers decode
// these bytes, so any change to the coders that alters one byte or one pixel
// fails here; the figures are checksums of the output of the coders as they
// were when the wire form was settled.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "gncodec/CodecSettings.h"
#include "gncodec/ScreenDecoderImpl.h"
#include "gncodec/ScreenEncoderImpl.h"
#include "gncodec/tests/CodecTestImages.h"

namespace gn {
namespace {

using testing::Content;

struct Fnv {
  uint64_t h = 0xcbf29ce484222325ull;
  void add(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  }
};

// A screen of bands: text, a smooth picture, mixed content, noise and a half
// transparent strip, so that blocks fall in every coding mode and many
// straddle two kinds.
std::vector<uint32_t> makeScreen(int w, int h, uint32_t seed) {
  const Content kinds[] = {Content::Text, Content::Gradient, Content::Mixed, Content::Noise, Content::HalfTransparent};
  std::vector<std::vector<uint32_t>> layers;
  for (size_t k = 0; k < 5; ++k) layers.push_back(testing::makeImage(kinds[k], w, h, seed + static_cast<uint32_t>(k)));
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Bands of 37 columns, the bottom rows half transparent.
      const size_t band = y >= h - 20 ? 4 : static_cast<size_t>((x / 37 + y / 45) % 4);
      px[static_cast<size_t>(y) * w + x] = layers[band][static_cast<size_t>(y) * w + x];
    }
  // Flat areas with a few marks, the commonest screen content, holding small
  // pictures that fill a tile or two.
  for (int y = 10; y < 100 && y < h; ++y)
    for (int x = 5; x < 200 && x < w; ++x) {
      uint32_t& p = px[static_cast<size_t>(y) * w + x];
      p = (x * 7 + y * 3) % 23 == 0 ? 0xFF202020u : 0xFFF0F0F0u;
      if ((x >= 34 && x < 46 && y >= 34 && y < 46) || (x >= 130 && x < 141 && y >= 40 && y < 52))
        p = layers[1][static_cast<size_t>(y) * w + x];
    }
  return px;
}

struct Output {
  uint64_t bytes, pixels;
  size_t blocks;
  // Coding modes seen: 1 palette, 2 whole-block transform, 4 palette with
  // transform tiles.
  int modes;
};

// Three frames: a whole screen, the same screen scrolled by 3 rows with a
// strip of new content, then a handful of single-pixel changes.
Output codeSequence(int w, int h, int blockSize, int depth, int quality) {
  ScreenEncoderImpl encoder([] { return int64_t{1000}; });
  EXPECT_TRUE(encoder.setBlockSize(blockSize));
  EXPECT_TRUE(encoder.setSize(w, h));
  encoder.setColorDepth(depth);
  encoder.setQuality(quality >= 1, quality);
  std::vector<uint8_t> header;
  encoder.writeHeader(header);
  ScreenDecoderImpl decoder;
  EXPECT_TRUE(decoder.setHeader(header));

  std::vector<std::vector<uint32_t>> frames;
  frames.push_back(makeScreen(w, h, 7));
  std::vector<uint32_t> scrolled(frames[0].begin() + 3 * w, frames[0].end());
  const auto fresh = makeScreen(w, 3, 99);
  scrolled.insert(scrolled.end(), fresh.begin(), fresh.end());
  frames.push_back(scrolled);
  std::vector<uint32_t> touched = scrolled;
  for (int i = 0; i < 9; ++i) touched[static_cast<size_t>((i * 7919) % (w * h))] ^= 0x00A0A0A0u;
  frames.push_back(touched);

  Fnv bytes, pixels;
  size_t blocks = 0;
  int modes = 0;
  for (const auto& frame : frames) {
    encoder.encodeFrame(frame.data(), 4 * w, {});
    uint32_t id = 0;
    std::vector<uint8_t> coded;
    ScreenRect changed, rect;
    while (encoder.nextBlock(id, coded)) {
      const uint32_t size = static_cast<uint32_t>(coded.size());
      bytes.add(&id, sizeof id);
      bytes.add(&size, sizeof size);
      bytes.add(coded.data(), coded.size());
      ++blocks;
      modes |= (coded[0] & 0x80) == 0 ? 1 : ((coded[0] & 0x40) == 0 ? 2 : 4);
      decoder.decodeBlock(id, coded, changed, rect);
    }
    decoder.decodeBlock(0, nullptr, 0, changed, rect);
    const uint32_t* px = nullptr;
    int32_t stride = 0, dw = 0, dh = 0;
    ScreenRect content;
    decoder.getImage(px, stride, dw, dh, content);
    for (int y = 0; y < dh; ++y) pixels.add(px + static_cast<size_t>(y) * (stride / 4), static_cast<size_t>(dw) * 4);
  }
  return {bytes.h, pixels.h, blocks, modes};
}

TEST(CodedOutput, BytesAndPixelsStayExactlyTheSame) {
  const int savedMode = codecSettings().compareMode.exchange(5);
  struct Case {
    int w, h, blockSize, depth, quality;
    uint64_t bytes, pixels;
    size_t blocks;
    int modes;
  };
  const Case cases[] = {
      {300, 170, 32, 8, -1, 0x3bc2ae7a8a0421bdull, 0x4ab572fa7bcf7e77ull, 124, 1},
      {300, 170, 32, 5, -1, 0xe2840e67390701d4ull, 0x9efc467b498d2a2dull, 124, 1},
      {300, 170, 32, 5, 3, 0xc869369662dc3ea9ull, 0x72f2d03a2b6bdd65ull, 124, 7},
      {300, 170, 32, 6, 1, 0xe7629b4f2264a235ull, 0x77c8d88bc91f1db3ull, 124, 3},
      {300, 170, 32, 8, 10, 0x182705242ffdeb08ull, 0x9643328150f5bc6aull, 124, 3},
      {300, 170, 32, 7, 5, 0x9f5ed9de77f705b3ull, 0xcedb11451496e742ull, 124, 3},
      {300, 170, 80, 5, 3, 0x08e28441c1bcc9e7ull, 0x8716998e190edf34ull, 28, 7},
      {300, 170, 48, 8, -1, 0xe068b07a9378617eull, 0x4ab572fa7bcf7e77ull, 65, 1},
      {67, 41, 13, 5, 3, 0xe27880f31d6bdb28ull, 0xc38debef1d95618bull, 56, 3},
  };
  int modesSeen = 0;
  for (const Case& c : cases) {
    const Output out = codeSequence(c.w, c.h, c.blockSize, c.depth, c.quality);
    char line[200];
    std::snprintf(line, sizeof line, "{%d, %d, %d, %d, %d, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull, %zu, %d},", c.w,
                  c.h, c.blockSize, c.depth, c.quality, out.bytes, out.pixels, out.blocks, out.modes);
    EXPECT_EQ(out.bytes, c.bytes) << line;
    EXPECT_EQ(out.pixels, c.pixels) << line;
    EXPECT_EQ(out.blocks, c.blocks) << line;
    EXPECT_EQ(out.modes, c.modes) << line;
    modesSeen |= out.modes;
  }
  // Every coding mode is pinned somewhere.
  EXPECT_EQ(modesSeen, 7);
  codecSettings().compareMode.store(savedMode);
}

}  // namespace
}  // namespace gn
