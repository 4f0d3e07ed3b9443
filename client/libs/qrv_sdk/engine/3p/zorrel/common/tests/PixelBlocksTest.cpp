#include "common/PixelBlocks.h"

#include <gtest/gtest.h>

#include <vector>

namespace pixel_blocks_test {

struct Px {
  uint8_t r, g, b, present;
};

TEST(PixelBlocks, ToleranceAndPresence) {
  struct Case {
    const char* label;
    Px first, second;
    bool e0, f0, f8;
  };
  const Case cases[] = {
      {"same", {10, 20, 30, 1}, {10, 20, 30, 1}, false, false, false},
      {"15 apart", {10, 20, 30, 1}, {25, 20, 30, 1}, false, false, true},
      {"16 apart", {10, 20, 30, 1}, {10, 36, 30, 1}, false, true, true},
      {"32 apart", {40, 20, 30, 1}, {8, 20, 30, 1}, true, true, true},
      {"present vs absent", {1, 1, 1, 1}, {1, 1, 1, 0}, true, true, true},
      {"absent vs present", {1, 1, 1, 0}, {1, 1, 1, 1}, true, true, true},
      {"both absent, colours ignored", {0, 0, 0, 0}, {255, 255, 255, 0}, false, false, false},
  };
  const Utils::Rect one{0, 0, 1, 1};
  for (const Case& c : cases) {
    auto a = reinterpret_cast<const uint8_t*>(&c.first);
    auto b = reinterpret_cast<const uint8_t*>(&c.second);
    EXPECT_EQ(Utils::pixelBlocksDiffer<0xE0>(a, b, one, 0, 0), c.e0) << c.label;
    EXPECT_EQ(Utils::pixelBlocksDiffer<0xF0>(a, b, one, 0, 0), c.f0) << c.label;
    EXPECT_EQ(Utils::pixelBlocksDiffer<0xF8>(a, b, one, 0, 0), c.f8) << c.label;
  }
}

TEST(PixelBlocks, WalksRowsWithTheirSkips) {
  // A 2x2 block inside a 3-pixel-wide first image and a 2-pixel-wide second
  // one; the pixel outside the block differs and must be skipped.
  std::vector<Px> first = {{1, 1, 1, 1}, {1, 1, 1, 1}, {99, 0, 0, 1},
                           {1, 1, 1, 1}, {1, 1, 1, 1}, {99, 0, 0, 1}};
  std::vector<Px> second = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
  const Utils::Rect block{0, 0, 2, 2};
  auto a = reinterpret_cast<const uint8_t*>(first.data());
  auto b = reinterpret_cast<const uint8_t*>(second.data());
  EXPECT_FALSE(Utils::pixelBlocksDiffer<0xF0>(a, b, block, 4, 0));
  second[3] = {1, 1, 200, 1};  // last pixel of the block
  EXPECT_TRUE(Utils::pixelBlocksDiffer<0xF0>(a, b, block, 4, 0));
  EXPECT_FALSE(Utils::pixelBlocksDiffer<0xF0>(a, b, Utils::Rect{0, 0, 2, 0}, 4, 0));
}

}  // namespace pixel_blocks_test
