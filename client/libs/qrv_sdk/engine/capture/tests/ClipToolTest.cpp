#include "capture/GNRegion.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CaptureFakes.h"
#include "capture/CaptureFrame.h"

namespace {

using capture_test::EngineFixture;
using Entry = SharedItemsList::WindowEntry;

// A frame whose pixels tell where they come from: blue = x, green = y,
// red = x + y (low bytes), alpha 0.
struct TestFrame {
  TestFrame(int32_t width, int32_t height) : pixels(static_cast<size_t>(width) * height * 4) {
    frame.data = pixels.data();
    frame.width = width;
    frame.height = height;
    frame.stride = width * 4;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        uint8_t* p = at(x, y);
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = static_cast<uint8_t>(x + y);
        p[3] = 0;
      }
    original = pixels;
  }
  uint8_t* at(int32_t x, int32_t y) { return frame.data + static_cast<size_t>(y) * frame.stride + x * 4; }
  uint32_t pixel(int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, at(x, y), 4);
    return v;
  }
  uint32_t originalPixel(int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, original.data() + (static_cast<size_t>(y) * frame.width + x) * 4, 4);
    return v;
  }
  CaptureRect box() const { return {frame.left, frame.top, frame.right, frame.bottom}; }

  std::vector<uint8_t> pixels;
  std::vector<uint8_t> original;
  CaptureFrame frame;
};

Entry shared(WindowHandle w, CaptureRect r) { return {w, true, r, true}; }
Entry hidden(WindowHandle w, CaptureRect r) { return {w, false, r, true}; }

class ClipToolTest : public ::testing::Test {
 protected:
  ~ClipToolTest() override { setCoverImage(nullptr, 0, 0, 0, nullptr, 0, 0, 0); }

  void clip(TestFrame& frame, std::vector<Entry> entries, const std::set<WindowHandle>& keptOut = {}) {
    f.engine->items().windowEntries = std::move(entries);
    tool.build(f.engine->items(), keptOut, frame.frame);
  }

  EngineFixture f;
  GNClipTool tool;
};

TEST_F(ClipToolTest, NothingSharedBlanksTheWholeFrame) {
  tool.setGeometry({0, 0, 200, 100}, 96);
  for (auto entries : {std::vector<Entry>{}, std::vector<Entry>{hidden(1, {10, 10, 90, 90})}}) {
    TestFrame frame(200, 100);
    frame.frame.right = 5;  // a stale box from an earlier frame
    clip(frame, entries);
    EXPECT_EQ(frame.pixels, std::vector<uint8_t>(frame.pixels.size(), 0));
    EXPECT_EQ(frame.box(), (CaptureRect{0, 0, 0, 0}));
  }
}

TEST_F(ClipToolTest, EverythingSharedKeepsThePictureOpaque) {
  tool.setGeometry({0, 0, 200, 100}, 96);
  TestFrame frame(200, 100);
  // A window larger than the monitor, and one below it that adds nothing.
  clip(frame, {shared(1, {-50, -50, 300, 300}), shared(2, {0, 0, 10, 10})});
  EXPECT_EQ(frame.box(), (CaptureRect{0, 0, 200, 100}));
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 200; ++x)
      ASSERT_EQ(frame.pixel(x, y), frame.originalPixel(x, y) | 0xFF000000u) << x << "," << y;
}

TEST_F(ClipToolTest, HiddenWindowOverASharedOneIsCoveredByTheMosaic) {
  tool.setGeometry({0, 0, 200, 100}, 96);
  TestFrame frame(200, 100);
  // The hidden window is above the shared one in the stacking order.
  clip(frame, {hidden(2, {50, 20, 150, 80}), shared(1, {0, 0, 100, 60})});
  EXPECT_EQ(frame.box(), (CaptureRect{0, 0, 100, 60}));

  // The shared window's visible part: its own colours, opaque.
  EXPECT_EQ(frame.pixel(10, 10), frame.originalPixel(10, 10) | 0xFF000000u);
  EXPECT_EQ(frame.pixel(60, 10), frame.originalPixel(60, 10) | 0xFF000000u);
  EXPECT_EQ(frame.pixel(40, 50), frame.originalPixel(40, 50) | 0xFF000000u);
  // Outside the box: zero, the hidden window's part there included.
  for (auto [x, y] : {std::pair{150, 50}, {120, 10}, {60, 70}, {10, 90}, {199, 99}})
    EXPECT_EQ(frame.pixel(x, y), 0u) << x << "," << y;

  // The overlap (50, 20)-(100, 60) is a mosaic of 16 by 16 blocks from its
  // corner: each block has the mean colour of its pixels, opaque.
  struct Block {
    int32_t left, top, right, bottom;
  };
  for (Block b : {Block{50, 20, 66, 36}, Block{98, 20, 100, 36}, Block{50, 52, 66, 60}, Block{98, 52, 100, 60}}) {
    uint64_t sum[3] = {};
    for (int32_t y = b.top; y < b.bottom; ++y)
      for (int32_t x = b.left; x < b.right; ++x)
        for (int c = 0; c < 3; ++c) sum[c] += (frame.originalPixel(x, y) >> (8 * c)) & 0xFF;
    const uint64_t n = static_cast<uint64_t>(b.right - b.left) * (b.bottom - b.top);
    const uint32_t mean = 0xFF000000u | static_cast<uint32_t>(sum[2] / n) << 16 |
                          static_cast<uint32_t>(sum[1] / n) << 8 | static_cast<uint32_t>(sum[0] / n);
    for (int32_t y = b.top; y < b.bottom; ++y)
      for (int32_t x = b.left; x < b.right; ++x) ASSERT_EQ(frame.pixel(x, y), mean) << x << "," << y;
  }
}

// A 100 by 50 background whose pixel (x, y) is 0xFF00yyxx, under a fully
// transparent overlay.
void setPatternCover() {
  std::vector<uint32_t> background(100 * 50);
  for (uint32_t y = 0; y < 50; ++y)
    for (uint32_t x = 0; x < 100; ++x) background[y * 100 + x] = 0xFF000000u | y << 8 | x;
  const uint32_t clear = 0;
  ASSERT_TRUE(setCoverImage(reinterpret_cast<const uint8_t*>(background.data()), 100, 50, 400,
                            reinterpret_cast<const uint8_t*>(&clear), 1, 1, 4));
}

TEST_F(ClipToolTest, CoverImageIsTiledFromTheFrameOrigin) {
  setPatternCover();
  tool.setGeometry({0, 0, 400, 200}, 96);
  TestFrame frame(400, 200);
  clip(frame, {hidden(2, {150, 60, 250, 120}), shared(1, {0, 0, 400, 200})});
  EXPECT_EQ(frame.box(), (CaptureRect{0, 0, 400, 200}));
  EXPECT_EQ(frame.pixel(150, 60), 0xFF000000u | 10u << 8 | 50u);
  EXPECT_EQ(frame.pixel(249, 119), 0xFF000000u | (119u % 50) << 8 | (249u % 100));
  EXPECT_EQ(frame.pixel(149, 60), frame.originalPixel(149, 60) | 0xFF000000u);
  EXPECT_EQ(frame.pixel(250, 119), frame.originalPixel(250, 119) | 0xFF000000u);
}

TEST_F(ClipToolTest, CoverImageBlendsTheOverlay) {
  const uint32_t background = 0xFF102030u;
  // Alpha 0, 255 and 51 (a fifth) side by side.
  const uint32_t overlay[3] = {0x00FFFFFFu, 0xFF405060u, 0x33FFFFFFu};
  ASSERT_TRUE(setCoverImage(reinterpret_cast<const uint8_t*>(&background), 1, 1, 4,
                            reinterpret_cast<const uint8_t*>(overlay), 3, 1, 12));
  std::shared_ptr<CoverImage> cover = CoverImage::current();
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->patternPixel(0, 0), 0xFF102030u);
  EXPECT_EQ(cover->patternPixel(1, 0), 0xFF405060u);
  // (c × 204 + 255 × 51) / 255 per colour byte.
  EXPECT_EQ(cover->patternPixel(2, 0), 0xFF000000u | (0x10u * 204 + 255 * 51) / 255 << 16 |
                                           (0x20u * 204 + 255 * 51) / 255 << 8 |
                                           (0x30u * 204 + 255 * 51) / 255);
  EXPECT_EQ(cover->patternPixel(5, 3), cover->patternPixel(2, 0));

  // A malformed picture sets none: the mosaic is back.
  EXPECT_FALSE(setCoverImage(reinterpret_cast<const uint8_t*>(&background), 1, 1, 2,
                             reinterpret_cast<const uint8_t*>(overlay), 3, 1, 12));
  EXPECT_FALSE(CoverImage::current());
  // The capture that held the old image keeps it.
  EXPECT_EQ(cover->patternPixel(1, 0), 0xFF405060u);
}

TEST_F(ClipToolTest, CoverReplacedDuringCapturesNeverMixesTwoImages) {
  // Two plain pictures; a frame covered while the other thread swaps them
  // shows one of them over its whole hidden part.
  const uint32_t first = 0xFF0000FFu, second = 0xFF00FF00u, clear = 0;
  auto set = [&](const uint32_t& colour) {
    return setCoverImage(reinterpret_cast<const uint8_t*>(&colour), 1, 1, 4,
                         reinterpret_cast<const uint8_t*>(&clear), 1, 1, 4);
  };
  ASSERT_TRUE(set(first));
  tool.setGeometry({0, 0, 200, 100}, 96);
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    for (int i = 0; !done; ++i) set(i % 2 ? first : second);
  });
  // Stops the swapper however the checks below end.
  struct Join {
    std::atomic<bool>& done;
    std::thread& thread;
    ~Join() {
      done = true;
      thread.join();
    }
  } join{done, swapper};
  // Ten separate hidden stripes: ten rectangles covered one by one.
  std::vector<Entry> entries;
  for (int32_t k = 0; k < 10; ++k) entries.push_back(hidden(2 + k, {20 + 16 * k, 20, 28 + 16 * k, 80}));
  entries.push_back(shared(1, {0, 0, 200, 100}));
  for (int i = 0; i < 100; ++i) {
    TestFrame frame(200, 100);
    clip(frame, entries);
    const uint32_t seen = frame.pixel(20, 20);
    ASSERT_TRUE(seen == first || seen == second) << std::hex << seen;
    for (int32_t k = 0; k < 10; ++k)
      for (int32_t y = 20; y < 80; ++y)
        for (int32_t x = 20 + 16 * k; x < 28 + 16 * k; ++x)
          ASSERT_EQ(frame.pixel(x, y), seen) << i << ": " << x << "," << y;
  }
}

TEST_F(ClipToolTest, WindowsKeptOutByTheMethodNeitherCoverNorCount) {
  tool.setGeometry({0, 0, 200, 100}, 96);
  TestFrame frame(200, 100);
  clip(frame, {hidden(2, {50, 20, 150, 80}), shared(1, {0, 0, 100, 60})}, {2});
  // The method's own image has no hidden window in it: the shared window
  // is whole, and everything else is excluded (here, outside the box).
  EXPECT_EQ(frame.box(), (CaptureRect{0, 0, 100, 60}));
  EXPECT_EQ(frame.pixel(70, 40), frame.originalPixel(70, 40) | 0xFF000000u);
  EXPECT_EQ(frame.pixel(120, 40), 0u);

  // Ignored windows are skipped entirely.
  TestFrame again(200, 100);
  f.engine->addIgnoredWindow(2);
  clip(again, {hidden(2, {50, 20, 150, 80}), shared(1, {0, 0, 100, 60})});
  EXPECT_EQ(again.pixel(70, 40), again.originalPixel(70, 40) | 0xFF000000u);
}

TEST_F(ClipToolTest, ExcludedRestIsCoveredInsideTheBox) {
  tool.setGeometry({0, 0, 200, 100}, 96);
  TestFrame frame(200, 100);
  // Two shared windows and no plain one: the gap between them lies inside
  // the box and is covered; what lies outside the box is blanked.
  setPatternCover();
  clip(frame, {shared(1, {0, 0, 50, 50}), shared(2, {100, 0, 150, 50})});
  EXPECT_EQ(frame.box(), (CaptureRect{0, 0, 150, 50}));
  EXPECT_EQ(frame.pixel(75, 25), 0xFF000000u | 25u << 8 | 75u);
  EXPECT_EQ(frame.pixel(175, 25), 0u);
  EXPECT_EQ(frame.pixel(25, 75), 0u);
}

TEST_F(ClipToolTest, ScaledMonitorMapsWindowsToFrameCoordinates) {
  // A monitor right of the first one, at 192 DPI: its 800 by 600 pixels
  // become a 400 by 300 frame.
  tool.setGeometry({1920, 0, 2720, 600}, 192);
  EXPECT_EQ(tool.toFrame({2120, 100, 2520, 400}), (CaptureRect{100, 50, 300, 200}));
  // A window that straddles both monitors is clipped to the captured one.
  EXPECT_EQ(tool.toFrame({1500, 0, 2020, 100}), (CaptureRect{0, 0, 50, 50}));
  EXPECT_TRUE(tool.toFrame({0, 0, 1920, 1080}).empty());

  TestFrame frame(400, 300);
  clip(frame, {hidden(3, {0, 0, 1920, 1080}), shared(1, {2120, 100, 2520, 400}), hidden(2, {1920, 0, 2720, 600})});
  EXPECT_EQ(frame.box(), (CaptureRect{100, 50, 300, 200}));
  EXPECT_EQ(frame.pixel(100, 50), frame.originalPixel(100, 50) | 0xFF000000u);
  EXPECT_EQ(frame.pixel(99, 50), 0u);
  EXPECT_EQ(frame.pixel(300, 200), 0u);
}

TEST_F(ClipToolTest, WindowWithoutRectangleIsLeftOut) {
  tool.setGeometry({0, 0, 200, 100}, 96);
  TestFrame frame(200, 100);
  Entry unreadable = shared(9, {0, 0, 200, 100});
  unreadable.hasRect = false;
  clip(frame, {unreadable});
  EXPECT_EQ(frame.box(), (CaptureRect{0, 0, 0, 0}));
}

TEST_F(ClipToolTest, ExcludeRegionOfManyRectanglesIsCoveredWhole) {
  setPatternCover();
  tool.setGeometry({0, 0, 400, 200}, 96);
  TestFrame frame(400, 200);
  // 1,250 small hidden windows in a grid over one shared window: far more
  // rectangles than a fixed-size region buffer holds.
  std::vector<Entry> entries;
  std::vector<CaptureRect> hiddenRects;
  WindowHandle next = 100;
  for (int32_t y = 0; y < 200; y += 4)
    for (int32_t x = 0; x < 400; x += 16) {
      hiddenRects.push_back({x + 1, y + 1, x + 3, y + 3});
      entries.push_back(hidden(next++, hiddenRects.back()));
    }
  ASSERT_GT(hiddenRects.size(), 512u);
  entries.push_back(shared(1, {0, 0, 400, 200}));
  clip(frame, entries);
  EXPECT_EQ(frame.box(), (CaptureRect{0, 0, 400, 200}));
  for (const CaptureRect& r : hiddenRects)
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x)
        ASSERT_EQ(frame.pixel(x, y), 0xFF000000u | static_cast<uint32_t>(y % 50) << 8 | (x % 100))
            << x << "," << y;
  EXPECT_EQ(frame.pixel(0, 0), frame.originalPixel(0, 0) | 0xFF000000u);
}

TEST(CaptureFrameCover, MosaicBlocksAreSixteenSquareFromTheRectangleCorner) {
  TestFrame frame(40, 40);
  CaptureFrame::coverRect(frame.frame, {10, 10, 30, 30}, nullptr);
  // Blocks 16 × 16, 4 × 16, 16 × 4 and 4 × 4.
  const CaptureRect blocks[] = {{10, 10, 26, 26}, {26, 10, 30, 26}, {10, 26, 26, 30}, {26, 26, 30, 30}};
  for (const CaptureRect& b : blocks) {
    const uint32_t first = frame.pixel(b.left, b.top);
    EXPECT_EQ(first >> 24, 255u);
    for (int32_t y = b.top; y < b.bottom; ++y)
      for (int32_t x = b.left; x < b.right; ++x) ASSERT_EQ(frame.pixel(x, y), first);
  }
  // Blue is x: the mean over columns 26..29 is 27.
  EXPECT_EQ(frame.pixel(26, 10) & 0xFF, 27u);
  EXPECT_EQ(frame.pixel(10, 10) & 0xFF, 17u);
  EXPECT_NE(frame.pixel(10, 10), frame.pixel(26, 10));
  // Outside the rectangle nothing changed.
  EXPECT_EQ(frame.pixel(9, 10), frame.originalPixel(9, 10));
  EXPECT_EQ(frame.pixel(30, 30), frame.originalPixel(30, 30));
}

}  // namespace
