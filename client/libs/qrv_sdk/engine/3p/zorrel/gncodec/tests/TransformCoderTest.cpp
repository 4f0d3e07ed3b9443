#include "gncodec/TransformCoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "gncodec/BitStream.h"
#include "gncodec/tests/CodecTestImages.h"

namespace gn {
namespace {

using testing::Content;

struct Coded {
  std::vector<uint8_t> bytes;
  int64_t bits = 0;
};

Coded codeLevels(const int levels[16]) {
  Coded c;
  c.bytes.assign(256, 0);
  WMBitStream w;
  w.bind(c.bytes.data(), 256);
  transform::writeLevels(w, levels);
  c.bits = w.bitsWritten();
  w.flush();
  c.bytes.resize(static_cast<size_t>(w.sizeInBytes()));
  return c;
}

TEST(TransformCoder, LevelsRoundTrip) {
  struct Case {
    const char* label;
    int levels[16];
    int expected[16];
  };
  const Case cases[] = {
      {"dc only", {7}, {7}},
      {"one trailing one", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
      {"mixed", {12, -3, 1, 0, 2, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {12, -3, 1, 0, 2, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"full block", {40, -30, 20, -10, 9, -8, 7, -6, 5, -4, 3, -2, 2, -1, 1, 1},
       {40, -30, 20, -10, 9, -8, 7, -6, 5, -4, 3, -2, 2, -1, 1, 1}},
      {"large levels", {900, -2000, 0, 0, 150, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64},
       {900, -2000, 0, 0, 150, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64}},
      {"beyond the largest level", {5000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -5000},
       {2063, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -2063}},
      {"highest frequency only", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}},
  };
  for (const Case& c : cases) {
    const Coded coded = codeLevels(c.levels);
    RMBitStream r;
    ASSERT_TRUE(r.open(coded.bytes.data(), static_cast<int32_t>(coded.bytes.size()))) << c.label;
    int decoded[16];
    transform::readLevels(r, decoded);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(decoded[i], c.expected[i]) << c.label << " at " << i;
  }
  const int zeros[16] = {};
  EXPECT_EQ(codeLevels(zeros).bits, 2);
  // One level with fifteen zeros before it uses the shortened code.
  int last[16] = {};
  last[15] = 1;
  EXPECT_EQ(codeLevels(last).bits, 2 + 1 + 8);
}

// Codes and decodes one unit; the decoder must use up exactly the bits the
// encoder wrote (only the 1-bit padding may remain).
std::vector<uint32_t> roundTrip(const std::vector<uint32_t>& reduced, int w, int h, int depth, int quality,
                                int64_t* bits = nullptr) {
  std::vector<uint8_t> buffer(64 * 1024);
  WMBitStream writer;
  writer.bind(buffer.data(), static_cast<int32_t>(buffer.size()));
  EXPECT_TRUE(transform::encodeUnit(reduced.data(), 4 * w, w, h, writer, depth, quality));
  const int64_t written = writer.bitsWritten();
  if (bits) *bits = written;
  writer.flush();
  RMBitStream reader;
  EXPECT_TRUE(reader.open(buffer.data(), writer.sizeInBytes()));
  std::vector<uint32_t> out(reduced.size(), 0xFF000000u);
  transform::decodeUnit(reader, out.data(), 4 * w, w, h, quality);
  EXPECT_EQ(reader.bitsLeft(), writer.sizeInBytes() * 8 - written) << w << "x" << h;
  return out;
}

// Every unit shape decodes in step with the encoder (odd widths share mode
// map entries across rows, narrow units code modes below their first block).
// Smooth content of at least 5 pixels a side stays above a stated PSNR:
// 25 dB at quality 1, 26.5 dB at quality 3 and 30 dB at quality 10.
TEST(TransformCoder, UnitsOfEveryShapeDecodeInStepAndKeepTheirPicture) {
  struct Shape {
    int w, h;
  };
  const Shape shapes[] = {{1, 1}, {3, 8}, {2, 17}, {10, 10}, {10, 37}, {16, 16}, {32, 24}, {32, 32}, {17, 5}, {128, 128}};
  // The largest unit once; the others at every depth.
  for (const Shape s : shapes) {
    for (int depth = s.w == 128 ? 8 : 5; depth <= 8; ++depth) {
      for (auto [quality, floor] : {std::pair{1, 25.0}, {3, 26.5}, {10, 30.0}}) {
        for (Content content : {Content::Gradient, Content::Noise, Content::Mixed}) {
          const auto reduced = testing::reduceDepth(testing::makeImage(content, s.w, s.h, 7), depth);
          const auto decoded = roundTrip(reduced, s.w, s.h, depth, quality);
          if (content != Content::Gradient || s.w < 5 || s.h < 5) continue;
          EXPECT_GE(testing::psnr(testing::expandDepth(reduced, depth), decoded), floor)
              << s.w << "x" << s.h << " depth " << depth << " quality " << quality;
        }
      }
    }
  }
}

TEST(TransformCoder, FinerQualityCostsMoreBitsAndKeepsMore) {
  const auto reduced = testing::reduceDepth(testing::makeImage(Content::Gradient, 32, 32, 3), 8);
  int64_t coarseBits = 0, fineBits = 0;
  const auto coarse = roundTrip(reduced, 32, 32, 8, 1, &coarseBits);
  const auto fine = roundTrip(reduced, 32, 32, 8, 10, &fineBits);
  EXPECT_LT(coarseBits, fineBits);
  EXPECT_LT(testing::psnr(reduced, coarse), testing::psnr(reduced, fine));
}

TEST(TransformCoder, RefusesUnitsItCannotCode) {
  std::vector<uint8_t> buffer(64);
  WMBitStream w;
  w.bind(buffer.data(), 64);
  std::vector<uint32_t> px(128 * 129);
  EXPECT_FALSE(transform::encodeUnit(px.data(), 4 * 128, 128, 129, w, 8, 3));
  EXPECT_FALSE(transform::encodeUnit(px.data(), 4, 1, 1, w, 8, -1));
  EXPECT_EQ(w.bitsWritten(), 0);
}

}  // namespace
}  // namespace gn
