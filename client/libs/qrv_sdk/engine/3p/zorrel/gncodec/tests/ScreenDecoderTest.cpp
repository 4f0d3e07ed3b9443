#include "gncodec/ScreenDecoderImpl.h"

#include <gtest/gtest.h>

#include <vector>

#include "gncodec/BlockCoder.h"
#include "gncodec/CodecSettings.h"
#include "gncodec/ScreenEncoderImpl.h"
#include "gncodec/tests/CodecTestImages.h"

namespace gn {
namespace {

std::vector<uint8_t> header(int w, int h, int bs = 32, int quality = 3, int depth = 8) {
  std::vector<uint8_t> out;
  for (auto [tag, v] : {std::pair{0, 256}, {1, w}, {2, h}, {3, bs}, {4, quality}, {5, depth}})
    out.insert(out.end(), {static_cast<uint8_t>(tag), 0, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  return out;
}

std::vector<uint8_t> solidBlock(uint32_t colour, int w = 32, int h = 32) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h, colour);
  std::vector<uint8_t> out(64 * 1024);
  const int size = block::encode(px.data(), w, h, out.data(), static_cast<int>(out.size()), 8, -1);
  out.resize(static_cast<size_t>(size));
  return out;
}

uint32_t id(int frame, int index) { return static_cast<uint32_t>(frame) << 16 | static_cast<uint32_t>(index); }

TEST(ScreenDecoder, HeaderRecords) {
  ScreenEncoderImpl encoder;
  encoder.setSize(1920, 1080);
  std::vector<uint8_t> written;
  encoder.writeHeader(written);
  EXPECT_EQ(written, std::vector<uint8_t>({0, 0, 0, 1, 1, 0, 0x80, 0x07, 2, 0, 0x38, 0x04, 3, 0, 32, 0, 4, 0, 3, 0, 5,
                                           0, 5, 0}));

  ScreenDecoderImpl decoder;
  // Unknown tags and records with extra words: only the first word counts.
  const std::vector<uint8_t> extended = {9, 1, 0xAA, 0xBB, 0xCC, 0xDD, 1, 2, 64, 0, 1, 1, 2, 2,
                                         2, 0, 48, 0,    3,    0,    16, 0, 4, 0, 0xFF, 0xFF, 5, 0, 6, 0};
  ASSERT_TRUE(decoder.setHeader(extended));
  const uint32_t* pixels = nullptr;
  int32_t stride = 0, width = 0, height = 0;
  ScreenRect content;
  decoder.getImage(pixels, stride, width, height, content);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 48);
  EXPECT_EQ(stride, 256);
  EXPECT_EQ(decoder.blockSize(), 16);
  EXPECT_EQ(decoder.quality(), 65535);
  EXPECT_EQ(decoder.colorDepth(), 6);

  struct Bad {
    const char* label;
    std::vector<uint8_t> bytes;
  };
  const Bad bad[] = {
      {"empty", {}},
      {"shorter than a record", {1, 0, 5}},
      {"no width", {2, 0, 10, 0, 3, 0, 32, 0}},
      {"zero height", header(10, 0)},
      {"block size above 80", header(100, 100, 81)},
      {"more than 65535 blocks", header(65535, 65535, 32)},
      {"more pixels than 65535 blocks of 32x32", header(65535, 65535, 80)},
      {"depth 9", header(10, 10, 32, 3, 9)},
      {"block size record cut short", {1, 0, 10, 0, 2, 0, 10, 0, 3, 0, 32}},
  };
  for (const Bad& b : bad) {
    ScreenDecoderImpl fresh;
    EXPECT_FALSE(fresh.readHeader(b.bytes.data(), b.bytes.size(), true)) << b.label;
    EXPECT_FALSE(fresh.ready()) << b.label;
    ScreenRect changed, block;
    const auto data = solidBlock(0xFF102030u, 10, 10);
    EXPECT_FALSE(fresh.decodeBlock(id(0, 0), data, changed, block)) << b.label;
  }
}

TEST(ScreenDecoder, FramesOrderBlocksAndReportRegions) {
  ScreenDecoderImpl decoder;
  ASSERT_TRUE(decoder.setHeader(header(64, 40)));  // 2 x 2 blocks, the lower row 8 tall
  ScreenRect changed, block;
  const auto red = solidBlock(0xFFFF0000u), green = solidBlock(0xFF00FF00u), low = solidBlock(0xFF0000FFu, 32, 8);

  // The first block of a frame begins it: the previous region (the whole
  // image after a header) is reported and the block stays pending.
  EXPECT_TRUE(decoder.decodeBlock(id(7, 0), red, changed, block));
  EXPECT_EQ(changed, (ScreenRect{0, 0, 64, 40}));
  EXPECT_EQ(block, (ScreenRect{0, 0, 32, 32}));
  EXPECT_EQ(decoder.lastFrame(), 7);
  // Later blocks of the frame are applied at once.
  EXPECT_FALSE(decoder.decodeBlock(id(7, 3), low, changed, block));
  EXPECT_EQ(block, (ScreenRect{32, 32, 32, 8}));
  EXPECT_EQ(changed, (ScreenRect{0, 0, 64, 40}));
  // An older block is dropped.
  EXPECT_FALSE(decoder.decodeBlock(id(5, 0), green, changed, block));
  // A flush applies nothing new and returns the region.
  EXPECT_TRUE(decoder.decodeBlock(id(0, 0), nullptr, 0, changed, block));
  EXPECT_FALSE(decoder.decodeBlock(id(0, 0), nullptr, 0, changed, block));

  const uint32_t* px = nullptr;
  int32_t stride = 0, w = 0, h = 0;
  ScreenRect content;
  decoder.getImage(px, stride, w, h, content);
  EXPECT_EQ(px[0], 0xFFFF0000u);
  EXPECT_EQ(px[39 * 64 + 63], 0xFF0000FFu);
  EXPECT_EQ(content, (ScreenRect{0, 0, 64, 40}));

  // Frame 65535 then frame 0: 0 is newer.
  ScreenDecoderImpl wrap;
  wrap.setHeader(header(32, 32));
  EXPECT_TRUE(wrap.decodeBlock(id(65535, 0), red, changed, block));
  EXPECT_TRUE(wrap.decodeBlock(id(0, 0), green, changed, block));
  EXPECT_EQ(changed, (ScreenRect{0, 0, 32, 32}));
  EXPECT_FALSE(wrap.decodeBlock(id(65535, 0), red, changed, block));
  wrap.decodeBlock(0, nullptr, 0, changed, block);
  wrap.getImage(px, stride, w, h, content);
  EXPECT_EQ(px[5], 0xFF00FF00u);

  // Outside the grid, or undecodable: dropped, nothing written.
  EXPECT_FALSE(wrap.decodeBlock(id(1, 1), green, changed, block));
  const std::vector<uint8_t> junk = {0x00, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(wrap.decodeBlock(id(2, 0), junk, changed, block));
  wrap.decodeBlock(0, nullptr, 0, changed, block);
  wrap.getImage(px, stride, w, h, content);
  EXPECT_EQ(px[5], 0xFF00FF00u);
}

TEST(ScreenDecoder, ContentRectangleBackgroundAndClearScreen) {
  ScreenDecoderImpl decoder;
  ASSERT_TRUE(decoder.setHeader(header(64, 64)));
  ScreenRect changed, block;
  // Every block fully transparent: the background gradient shows.
  const auto clear = solidBlock(0);
  for (int i = 0; i < 4; ++i) decoder.decodeBlock(id(1, i), clear, changed, block);
  decoder.decodeBlock(0, nullptr, 0, changed, block);
  const uint32_t* px = nullptr;
  int32_t stride = 0, w = 0, h = 0;
  ScreenRect content;
  decoder.getImage(px, stride, w, h, content);
  EXPECT_TRUE(content.empty());
  EXPECT_EQ(px[0], 0x00CCD1CCu);
  EXPECT_EQ(px[63 * 64 + 10], 0x00666B66u);
  EXPECT_EQ(px[31 * 64] & 0xFF, static_cast<uint32_t>((0xCC * 32 + 0x66 * 31) / 63));

  // A part of one block opaque: the content is its bounding box.
  std::vector<uint32_t> part(32 * 32, 0);
  for (int y = 3; y < 9; ++y)
    for (int x = 5; x < 20; ++x) part[static_cast<size_t>(y * 32 + x)] = 0xFF00007Fu;
  std::vector<uint8_t> coded(64 * 1024);
  coded.resize(static_cast<size_t>(block::encode(part.data(), 32, 32, coded.data(), 65536, 8, -1)));
  decoder.decodeBlock(id(2, 3), coded, changed, block);
  decoder.decodeBlock(0, nullptr, 0, changed, block);
  decoder.getImage(px, stride, w, h, content);
  EXPECT_EQ(content, (ScreenRect{37, 35, 15, 6}));

  codecSettings().requestClear(0xFF0000FFu);
  decoder.getImage(px, stride, w, h, content);
  for (int i = 0; i < 64 * 64; ++i) ASSERT_EQ(px[i], 0xFF0000FFu);
  EXPECT_FALSE(codecSettings().clearRequested.load());
}

}  // namespace
}  // namespace gn
