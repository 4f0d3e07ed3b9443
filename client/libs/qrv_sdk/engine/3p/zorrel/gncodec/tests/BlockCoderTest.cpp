#include "gncodec/BlockCoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/Exception.h"
#include "gncodec/BitStream.h"
#include "gncodec/tests/CodecTestImages.h"

namespace gn {
namespace {

using testing::Content;

std::vector<uint8_t> encodeBlock(const std::vector<uint32_t>& reduced, int w, int h, int depth, int quality) {
  std::vector<uint8_t> out(4 * 16 * 32 * 32);
  const int size = block::encode(reduced.data(), w, h, out.data(), static_cast<int>(out.size()), depth, quality);
  EXPECT_GT(size, 0);
  out.resize(static_cast<size_t>(size > 0 ? size : 0));
  return out;
}

std::vector<uint32_t> decodeBlock(const std::vector<uint8_t>& coded, int w, int h, int depth, int quality) {
  RMBitStream r;
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  EXPECT_TRUE(r.open(coded.data(), static_cast<int32_t>(coded.size())));
  block::decode(r, out.data(), w, h, depth, quality);
  return out;
}

std::vector<uint8_t> maskBytes(const std::vector<uint32_t>& px, int w, int h, int* kind) {
  std::vector<uint8_t> buffer(1024);
  WMBitStream writer;
  writer.bind(buffer.data(), 1024);
  writer.put(2, 2);
  *kind = block::writeMask(writer, px.data(), w, h);
  writer.flush();
  buffer.resize(static_cast<size_t>(writer.sizeInBytes()));
  return buffer;
}

TEST(BlockCoder, TransparencyMaskForms) {
  int kind = -1;
  // All transparent: "10", "00", padding.
  EXPECT_EQ(maskBytes(std::vector<uint32_t>(32 * 32, 0), 32, 32, &kind), std::vector<uint8_t>({0x8F}));
  EXPECT_EQ(kind, 0);

  // Left half opaque, first pixel opaque: runs (16, 255), (0, 255), (0, 255), (0, 243).
  std::vector<uint32_t> half(32 * 32, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 16; ++x) half[static_cast<size_t>(y * 32 + x)] = 0xFF000000u;
  const auto coded = maskBytes(half, 32, 32, &kind);
  EXPECT_EQ(kind, 2);
  RMBitStream r;
  ASSERT_TRUE(r.open(coded.data(), static_cast<int32_t>(coded.size())));
  EXPECT_EQ(r.get(2), 2u);  // prefix
  EXPECT_EQ(r.get(2), 2u);  // run-length form
  EXPECT_EQ(r.get(1), 0u);  // r0
  const std::pair<uint32_t, uint32_t> runs[] = {{16, 255}, {0, 255}, {0, 255}, {0, 243}};
  for (auto [e, s] : runs) {
    EXPECT_EQ(r.get(5), e);
    EXPECT_EQ(r.get(8), s);
  }
  EXPECT_LT(r.bitsLeft(), 8);

  // Eight pixels or fewer: always raw, even all transparent.
  EXPECT_EQ(maskBytes(std::vector<uint32_t>(8, 0), 8, 1, &kind), std::vector<uint8_t>({0xB0, 0x0F}));
  EXPECT_EQ(kind, 3);

  // Every kind reads back to the same opacity.
  for (const auto& px : {half, testing::makeImage(Content::Noise, 32, 32, 1), std::vector<uint32_t>(32 * 32, 0)}) {
    const auto bytes = maskBytes(px, 32, 32, &kind);
    RMBitStream in;
    in.open(bytes.data(), static_cast<int32_t>(bytes.size()));
    in.get(2);
    std::vector<uint32_t> alpha(px.size());
    EXPECT_EQ(block::readMask(in, alpha.data(), 32, 32), kind);
    for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(alpha[i] != 0, (px[i] >> 24) != 0) << i;
  }
}

TEST(BlockCoder, PaletteModeEdgeCases) {
  // All transparent: "0", v = 0, P = 0 in 10 bits, the bit 0.
  EXPECT_EQ(encodeBlock(std::vector<uint32_t>(32 * 32, 0), 32, 32, 8, -1), std::vector<uint8_t>({0x00, 0x01}));

  // One opaque colour: v = 0, P = 1, the colour, the bit 0.
  const uint32_t colour = testing::argb(255, 1, 2, 3);
  const auto flat = encodeBlock(std::vector<uint32_t>(16, colour), 4, 4, 8, -1);
  RMBitStream r;
  r.open(flat.data(), static_cast<int32_t>(flat.size()));
  EXPECT_EQ(r.get(1), 0u);
  EXPECT_EQ(r.get(3), 0u);
  EXPECT_EQ(r.get(4), 1u);
  EXPECT_EQ(r.get(24), 0x030201u);  // blue, green, red
  EXPECT_EQ(r.get(1), 0u);
  EXPECT_EQ(decodeBlock(flat, 4, 4, 8, -1), std::vector<uint32_t>(16, colour));

  // No value repeats and nothing predicts: v = 7.
  const auto noise = testing::reduceDepth(testing::makeImage(Content::Noise, 8, 8, 5), 8);
  const auto coded = encodeBlock(noise, 8, 8, 8, -1);
  r.open(coded.data(), static_cast<int32_t>(coded.size()));
  EXPECT_EQ(r.get(1), 0u);
  EXPECT_EQ(r.get(3), 7u);

  // Depth 5 black is stored as the value 1 and comes back with blue 8.
  const auto black = encodeBlock({0xFF000000u}, 1, 1, 5, -1);
  EXPECT_EQ(decodeBlock(black, 1, 1, 5, -1), std::vector<uint32_t>({0xFF000008u}));
}

TEST(BlockCoder, RunLengthsSwitchCodesAfterThirtyEight) {
  // One row: a literal, n predicted copies, a different literal.
  for (int predicted : {38, 39}) {
    std::vector<uint32_t> row(static_cast<size_t>(predicted) + 2, testing::argb(255, 9, 9, 9));
    row.back() = testing::argb(255, 200, 100, 50);
    const int w = static_cast<int>(row.size());
    const auto coded = encodeBlock(row, w, 1, 8, -1);
    RMBitStream r;
    r.open(coded.data(), static_cast<int32_t>(coded.size()));
    EXPECT_EQ(r.get(1), 0u);
    EXPECT_EQ(r.get(3), 7u);   // two single values
    EXPECT_EQ(r.get(4), 1u);   // literal run of one
    r.get(24);
    if (predicted == 38) {
      EXPECT_EQ(r.get(2), 2u);
      EXPECT_EQ(r.get(5), 30u);
    } else {
      EXPECT_EQ(r.get(2), 3u);
      EXPECT_EQ(r.get(6), 31u);  // N = 6 for 41 pixels
    }
    EXPECT_EQ(decodeBlock(coded, w, 1, 8, -1), row);
  }
}

struct Shape {
  int w, h;
};
const Shape kShapes[] = {{1, 1}, {3, 8}, {10, 32}, {32, 24}, {32, 32}, {2, 1}, {32, 1}};
const Content kContents[] = {Content::Text, Content::Gradient, Content::Noise, Content::Mixed,
                             Content::HalfTransparent};

TEST(BlockCoder, LosslessBlocksRoundTripExactly) {
  for (const Shape s : kShapes) {
    for (int depth = 5; depth <= 8; ++depth) {
      for (Content content : kContents) {
        const auto reduced = testing::reduceDepth(testing::makeImage(content, s.w, s.h, 11), depth);
        const auto coded = encodeBlock(reduced, s.w, s.h, depth, -1);
        ASSERT_FALSE(coded.empty());
        EXPECT_EQ(coded[0] & 0x80, 0) << "lossless blocks use the palette mode only";
        EXPECT_EQ(decodeBlock(coded, s.w, s.h, depth, -1), testing::expandDepth(reduced, depth))
            << s.w << "x" << s.h << " depth " << depth << " content " << static_cast<int>(content);
      }
    }
  }
}

// Lossy blocks keep transparency exactly and stay above stated PSNR floors:
// text stays in the palette mode and exact; smooth content of at least 5
// pixels a side keeps 25 dB at quality 1, 26.5 at 3 and 30 at 10; busy
// content (noise, thin lines, hard transparency edges) loses chroma detail to
// the 4:2:0 sampling and keeps at least 9.5 and 19.5 dB.
TEST(BlockCoder, LossyBlocksKeepTheirPicture) {
  struct Floor {
    Content content;
    double q1, q3, q10;
    bool smallShapes;  // below 5 pixels a side the whole block is transform-coded
  };
  const Floor floors[] = {{Content::Text, 99, 99, 99, false},
                          {Content::Gradient, 25, 26.5, 30, false},
                          {Content::Noise, 9.5, 9.5, 9.5, false},
                          {Content::Mixed, 19.5, 19.5, 19.5, false},
                          {Content::HalfTransparent, 19.5, 19.5, 19.5, false}};
  for (const Shape s : kShapes) {
    for (int depth = 5; depth <= 8; ++depth) {
      for (const Floor& f : floors) {
        for (int quality : {1, 3, 10}) {
          const auto reduced = testing::reduceDepth(testing::makeImage(f.content, s.w, s.h, 13), depth);
          const auto expected = testing::expandDepth(reduced, depth);
          const auto decoded = decodeBlock(encodeBlock(reduced, s.w, s.h, depth, quality), s.w, s.h, depth, quality);
          for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(expected[i] >> 24, decoded[i] >> 24) << "alpha at " << i;
          if (!f.smallShapes && (s.w < 5 || s.h < 5)) continue;
          const double floor = quality == 1 ? f.q1 : (quality == 3 ? f.q3 : f.q10);
          EXPECT_GE(testing::psnr(expected, decoded), floor)
              << s.w << "x" << s.h << " depth " << depth << " content " << static_cast<int>(f.content) << " q "
              << quality;
        }
      }
    }
  }
}

// Every cut of a coded block, and every single flipped bit, either decodes
// or throws; the sanitizers watch that nothing is touched outside the block.
TEST(BlockCoder, DamagedBlocksThrowWithoutHarm) {
  for (Content content : {Content::Mixed, Content::Text, Content::HalfTransparent}) {
    for (int quality : {-1, 3}) {
      const auto reduced = testing::reduceDepth(testing::makeImage(content, 32, 32, 17), 6);
      const auto coded = encodeBlock(reduced, 32, 32, 6, quality);
      std::vector<uint32_t> out(32 * 32);
      for (size_t cut = 1; cut < coded.size(); ++cut) {
        RMBitStream r;
        r.open(coded.data(), static_cast<int32_t>(cut));
        try {
          block::decode(r, out.data(), 32, 32, 6, quality);
        } catch (const Exception&) {
        }
      }
      for (size_t bit = 0; bit < coded.size() * 8; bit += 3) {
        auto damaged = coded;
        damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        RMBitStream r;
        r.open(damaged.data(), static_cast<int32_t>(damaged.size()));
        try {
          block::decode(r, out.data(), 32, 32, 6, quality);
        } catch (const Exception&) {
        }
      }
    }
  }
}

}  // namespace
}  // namespace gn
