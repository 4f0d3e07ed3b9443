#include "gncodec/ScreenEncoderImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gncodec/CodecSettings.h"
#include "gncodec/ScreenDecoderImpl.h"
#include "gncodec/tests/CodecTestImages.h"

namespace gn {
namespace {

using testing::Content;

struct Sent {
  int frame;
  int index;
  std::vector<uint8_t> bytes;
};

std::vector<Sent> drain(ScreenEncoderImpl& encoder) {
  std::vector<Sent> out;
  uint32_t id = 0;
  std::vector<uint8_t> bytes;
  while (encoder.nextBlock(id, bytes)) out.push_back({static_cast<int>(id >> 16), static_cast<int>(id & 0xFFFF), bytes});
  return out;
}

// Restores the process-wide compare mode after a test.
struct CompareMode {
  explicit CompareMode(int mode) : saved(codecSettings().compareMode.exchange(mode)) {}
  ~CompareMode() { codecSettings().compareMode.store(saved); }
  int saved;
};

TEST(ScreenEncoder, QueuesChangedBlocksOnceWithTheirNewestFrame) {
  CompareMode mode(1);
  int64_t now = 1000;
  ScreenEncoderImpl encoder([&] { return now; });
  ASSERT_TRUE(encoder.setSize(96, 40));  // 3 x 2 blocks
  encoder.setQuality(false, 0);
  EXPECT_EQ(encoder.blockCount(), 6);
  auto picture = testing::makeImage(Content::Mixed, 96, 40, 1);

  encoder.encodeFrame(picture.data(), 96 * 4, {});
  auto sent = drain(encoder);
  ASSERT_EQ(sent.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(sent[static_cast<size_t>(i)].frame, 0);
    EXPECT_EQ(sent[static_cast<size_t>(i)].index, i);
  }

  // Nothing changed: nothing queued, the frame number stays.
  encoder.encodeFrame(picture.data(), 96 * 4, {});
  EXPECT_TRUE(drain(encoder).empty());
  EXPECT_EQ(encoder.frameNumber(), 0u);

  // Block 4 changes, then blocks 1 and 4 change again before sending.
  picture[static_cast<size_t>(35 * 96 + 40)] ^= 0x10;
  encoder.encodeFrame(picture.data(), 96 * 4, {});
  picture[static_cast<size_t>(5 * 96 + 40)] ^= 0x10;
  picture[static_cast<size_t>(36 * 96 + 40)] ^= 0x10;
  encoder.encodeFrame(picture.data(), 96 * 4, {});
  sent = drain(encoder);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].index, 4);
  EXPECT_EQ(sent[0].frame, 2);
  EXPECT_EQ(sent[1].index, 1);
  EXPECT_EQ(sent[1].frame, 2);

  // The newest content travels: decoding the queue rebuilds the picture.
  ScreenDecoderImpl decoder;
  std::vector<uint8_t> header;
  encoder.writeHeader(header);
  ASSERT_TRUE(decoder.setHeader(header));
  encoder.requeueAll();
  ScreenRect changed, block;
  for (const Sent& s : drain(encoder))
    decoder.decodeBlock(static_cast<uint32_t>(s.frame << 16 | s.index), s.bytes, changed, block);
  decoder.decodeBlock(0, nullptr, 0, changed, block);
  const uint32_t* px = nullptr;
  int32_t stride = 0, w = 0, h = 0;
  ScreenRect content;
  decoder.getImage(px, stride, w, h, content);
  const auto expected = testing::expandDepth(testing::reduceDepth(picture, 5), 5);
  EXPECT_EQ(std::vector<uint32_t>(px, px + 96 * 40), expected);

  // invalidateOneBlock resends block 0 only when the queue is empty.
  encoder.invalidateOneBlock();
  sent = drain(encoder);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].index, 0);
}

// Still bands are skipped whole: a one-pixel change at a band's or a block's edge, in a picture with
// partial blocks and a padded stride, still queues exactly its own block, in every compare mode.
TEST(ScreenEncoder, AOnePixelChangeAtABandEdgeQueuesItsBlock) {
  constexpr int32_t kWidth = 100, kHeight = 70, kStride = 112;  // 4 x 3 blocks, the last column and row partial
  struct Case {
    const char* label;
    int32_t x, y, block;
  };
  const Case cases[] = {{"band's first row, first column", 0, 32, 4},
                        {"band's last row", 40, 63, 5},
                        {"last column of a partial block", 99, 10, 3},
                        {"last row of the partial band", 99, 69, 11}};
  for (int mode : {1, 2, 5}) {
    CompareMode compare(mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", mode " + std::to_string(mode));
      ScreenEncoderImpl encoder([] { return int64_t{1000}; });
      ASSERT_TRUE(encoder.setSize(kWidth, kHeight));
      const auto image = testing::makeImage(Content::Mixed, kWidth, kHeight, 3);
      std::vector<uint32_t> picture(static_cast<size_t>(kStride) * kHeight, 0xDEADBEEF);
      for (int32_t y = 0; y < kHeight; ++y)
        std::copy_n(image.begin() + y * kWidth, kWidth, picture.begin() + y * kStride);
      encoder.encodeFrame(picture.data(), kStride * 4, {});
      ASSERT_EQ(drain(encoder).size(), 12u);
      picture[static_cast<size_t>(c.y * kStride + c.x)] ^= 0x00C0C0C0;
      encoder.encodeFrame(picture.data(), kStride * 4, {});
      const auto sent = drain(encoder);
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].index, c.block);
      // The padding beyond the picture's width is no part of it.
      picture[static_cast<size_t>(c.y * kStride + kWidth + 3)] ^= 0x00C0C0C0;
      encoder.encodeFrame(picture.data(), kStride * 4, {});
      EXPECT_TRUE(drain(encoder).empty());
    }
  }
}

TEST(ScreenEncoder, FrameNumbersWrapInTheBlockId) {
  ScreenEncoderImpl encoder([] { return int64_t{0}; });
  ASSERT_TRUE(encoder.setSize(4, 4));
  std::vector<uint32_t> picture(16, 0xFF000000u);
  for (uint32_t i = 0; i <= 65536; ++i) {
    picture[0] = 0xFF000000u | ((i & 1) ? 0xFFFFFF : 0);
    encoder.encodeFrame(picture.data(), 16, {});
  }
  EXPECT_EQ(encoder.frameNumber(), 65536u);
  uint32_t id = 1;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(encoder.nextBlock(id, bytes));
  EXPECT_EQ(id, 0u);
}

TEST(ScreenEncoder, CompareModesDecideWhatChanged) {
  struct Case {
    const char* label;
    int mode;
    uint32_t before, after;
    bool changed;
  };
  const Case cases[] = {
      {"exact: one blue step", 1, 0xFF102030, 0xFF102031, true},
      {"exact: colour of transparent pixels", 1, 0x00102030, 0x00102031, true},
      {"0xE0: 31 steps", 2, 0xFF102030, 0xFF10204F, false},
      {"0xE0: 32 steps", 2, 0xFF102030, 0xFF102050, true},
      {"0xF0: red moved 15", 3, 0xFF102030, 0xFF1F2030, false},
      {"0xF0: red moved 16", 3, 0xFF102030, 0xFF202030, true},
      {"0xF8: green moved 8", 4, 0xFF102030, 0xFF102830, true},
      {"coded bits: below the 5-bit step", 5, 0xFF102030, 0xFF172737, false},
      {"coded bits: across the step", 5, 0xFF102030, 0xFF182030, true},
      {"coded bits: transparent to opaque", 5, 0x00000000, 0xFF000000, true},
      {"coded bits: both transparent", 5, 0x00102030, 0x00FFFFFF, false},
  };
  for (const Case& c : cases) {
    CompareMode mode(c.mode);
    ScreenEncoderImpl encoder([] { return int64_t{0}; });
    ASSERT_TRUE(encoder.setSize(8, 8));
    std::vector<uint32_t> picture(64, c.before);
    encoder.encodeFrame(picture.data(), 32, {});
    drain(encoder);
    picture[9] = c.after;
    ScreenRect changed;
    EXPECT_EQ(encoder.countChangedBlocks(picture.data(), 32, changed), c.changed ? 1 : 0) << c.label;
    encoder.encodeFrame(picture.data(), 32, {});
    EXPECT_EQ(drain(encoder).size(), c.changed ? 1u : 0u) << c.label;
  }
}

TEST(ScreenEncoder, DynamicCompareFollowsTheBucketAndTheClock) {
  CompareMode mode(6);
  int64_t now = 50000;
  ScreenEncoderImpl encoder([&] { return now; });
  ASSERT_TRUE(encoder.setSize(64, 64));
  auto noise = testing::makeImage(Content::Noise, 64, 64, 2);
  encoder.encodeFrame(noise.data(), 256, {});
  EXPECT_EQ(encoder.dynamicType(), 4);
  const int32_t afterFirst = encoder.bandwidthBalance();
  EXPECT_GT(afterFirst, -3000);  // -3000 plus the coded blocks
  drain(encoder);

  // 40 ms drain 655 bytes while the balance is at most 30000.
  now += 40;
  encoder.encodeFrame(noise.data(), 256, {});
  EXPECT_EQ(encoder.bandwidthBalance(), afterFirst - 655);
  EXPECT_EQ(encoder.dynamicType(), afterFirst - 655 > 655 ? 2 : 3);

  // A long idle stretch floors the balance: the finest test.
  now = 54940;
  encoder.encodeFrame(noise.data(), 256, {});
  EXPECT_EQ(encoder.bandwidthBalance(), -60000);
  EXPECT_EQ(encoder.dynamicType(), 4);
  EXPECT_EQ(codecSettings().bandwidthBalance.load(), -60000);

  // A pixel moved by 9 in green: the finest test sees it.
  noise[100] ^= 0x0900;
  ScreenRect changed;
  EXPECT_EQ(encoder.countChangedBlocks(noise.data(), 256, changed), 1);
  noise[100] ^= 0x0900;

  // More than 5 s after the marks: the 0xF8 test once, though the balance
  // asks for the finest.
  now = 55001;
  encoder.encodeFrame(noise.data(), 256, {});
  EXPECT_EQ(encoder.dynamicType(), 3);
  now += 40;
  encoder.encodeFrame(noise.data(), 256, {});
  EXPECT_EQ(encoder.dynamicType(), 4);
  // More than 10 s: the finest, and the 5-second mark starts again.
  now = 60001;
  encoder.encodeFrame(noise.data(), 256, {});
  EXPECT_EQ(encoder.dynamicType(), 4);
  now = 65001;
  encoder.encodeFrame(noise.data(), 256, {});
  EXPECT_EQ(encoder.dynamicType(), 4);
  now = 65002;
  encoder.encodeFrame(noise.data(), 256, {});
  EXPECT_EQ(encoder.dynamicType(), 3);
}

TEST(ScreenEncoder, SettingsAndLimits) {
  ScreenEncoderImpl encoder;
  // One-pixel blocks reach the limit of 65535 blocks with small pictures.
  ASSERT_TRUE(encoder.setBlockSize(1));
  EXPECT_TRUE(encoder.setSize(255, 257));
  EXPECT_FALSE(encoder.setSize(256, 256));
  EXPECT_EQ(encoder.blockCount(), 255 * 257);  // unchanged
  EXPECT_FALSE(encoder.setBlockSize(0));
  EXPECT_TRUE(encoder.setSize(10, 10));

  struct Quality {
    bool lossy;
    int given, expected;
  };
  for (const Quality q : {Quality{false, 5, -1}, {true, 0, 3}, {true, 1, 1}, {true, -4, 1}, {true, 11, 10}, {true, 7, 7}}) {
    encoder.setQuality(q.lossy, q.given);
    EXPECT_EQ(encoder.quality(), q.expected) << q.lossy << " " << q.given;
  }
}

}  // namespace
}  // namespace gn
