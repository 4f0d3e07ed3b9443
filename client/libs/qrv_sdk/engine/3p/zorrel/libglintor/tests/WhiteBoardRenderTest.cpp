#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "libglintor/GlintorHostStream.h"
#include "libglintor/WhiteBoardGraphics.h"
#include "libglintor/WhiteBoardItems.h"
#include "libglintor/WhiteBoardPainter.h"

namespace WhiteBoard {
namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

std::set<std::pair<int, int>> changedPixels(const std::vector<uint32_t>& px, int w, uint32_t background) {
  std::set<std::pair<int, int>> out;
  for (size_t i = 0; i < px.size(); ++i)
    if (px[i] != background) out.emplace(static_cast<int>(i) % w, static_cast<int>(i) / w);
  return out;
}

RefObj::Ptr makeHost(int w, int h, uint32_t background = kWhite) {
  return RefObj::Ptr::adopt(new LocalPainter(1, 100, w, h, background));
}

TEST(WhiteBoardRender, BrushesBlendAndSegments) {
  const Brush pen(3.8, 0xFF000000u);
  ASSERT_EQ(pen.size, 4);
  EXPECT_EQ(pen.mask[1 * 4 + 1], 255);
  EXPECT_LT(pen.mask[0], pen.mask[1]);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(pen.mask[static_cast<size_t>(i * 4 + j)], pen.mask[static_cast<size_t>(j * 4 + i)]);
  EXPECT_EQ(Brush(2, 0).mask, std::vector<uint8_t>(4, 255));

  struct BlendCase {
    uint32_t c, a, p, expected;
  };
  for (const BlendCase b : {BlendCase{0xFF102030, 255, 0xFFFFFFFF, 0xFF102030}, {0xFF102030, 0, 0xFF405060, 0xFF405060},
                            {0xFF102030, 128, 0x00000000, 0x80102030}, {0xFF000000, 51, 0xFFFFFFFF, 0xFFCCCCCC},
                            {0xFFFF0000, 255 / 5, 0x80000000, 0x99330000}})
    EXPECT_EQ(blend(b.c, b.a, b.p), b.expected) << std::hex << b.c << " " << b.a << " " << b.p;

  // A pen dot at the corner touches only the 2 x 2 pixels of its mask inside.
  auto host = makeHost(10, 10);
  auto* painter = host.as<LocalPainter>();
  painter->setColour(0xFF000000u);
  ASSERT_TRUE(painter->startItem(0, 0));
  painter->finishItem();
  EXPECT_EQ(changedPixels(painter->copyImage(), 10, kWhite), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));

  // A horizontal opaque segment of 10: a solid band 4 pixels tall.
  auto wide = makeHost(40, 20);
  auto* p2 = wide.as<LocalPainter>();
  p2->setColour(0xFF000000u);
  p2->startItem(10, 10);
  p2->moveItem(20, 10);
  p2->finishItem();
  const auto px = p2->copyImage();
  for (int x = 10; x < 20; ++x)
    for (int y = 8; y < 12; ++y) EXPECT_EQ(px[static_cast<size_t>(y * 40 + x)], 0xFF000000u) << x << "," << y;
  for (int x = 10; x < 20; ++x) {
    EXPECT_EQ(px[static_cast<size_t>(7 * 40 + x)], kWhite);
    EXPECT_EQ(px[static_cast<size_t>(12 * 40 + x)], kWhite);
  }
}

TEST(WhiteBoardRender, EraserRestoresTheBoardOrVeilsTheOverlay) {
  auto host = makeHost(60, 40, 0xFFEEDDCCu);
  auto* painter = host.as<LocalPainter>();
  painter->startItem(10, 20);
  painter->moveItem(50, 20);
  painter->finishItem();
  painter->setTool(Painter::kEraser);
  painter->startItem(5, 20);
  painter->moveItem(55, 20);
  painter->finishItem();
  EXPECT_TRUE(changedPixels(painter->copyImage(), 60, 0xFFEEDDCCu).empty());

  RefObj::Ptr remote = RefObj::Ptr::adopt(new RemotePainter(1, 7, 60, 40));
  auto* overlay = remote.as<RemotePainter>();
  overlay->setTool(Painter::kEraser);
  overlay->startItem(30, 20);
  const auto veil = overlay->copyImage();
  EXPECT_EQ(veil[static_cast<size_t>(20 * 60 + 30)], 0xD0FFFFFFu);
  EXPECT_EQ(veil[0], 0u);
}

TEST(WhiteBoardRender, ArrowsSitOnTopAndRestoreWhatTheyCover) {
  const auto bitmap = arrowBitmap(0xFF0000FFu);
  auto bit = [&](int x, int y) { return bitmap[static_cast<size_t>(y * kArrowWidth + x)] != 0; };
  EXPECT_TRUE(bit(0, 11));
  EXPECT_FALSE(bit(0, 10));
  EXPECT_TRUE(bit(30, 20));   // shaft
  EXPECT_TRUE(bit(42, 5));    // head
  EXPECT_TRUE(bit(60, 20));   // tip
  EXPECT_FALSE(bit(61, 20));
  EXPECT_FALSE(bit(50, 2));   // outside the head
  EXPECT_FALSE(bit(20, 35));  // below the shaft

  auto host = makeHost(200, 100);
  auto* painter = host.as<LocalPainter>();
  painter->startItem(20, 50);
  painter->moveItem(180, 60);
  painter->finishItem();
  const auto stroke = painter->copyImage();
  painter->setTool(Painter::kArrowTool);
  painter->setColour(0xFF00FF00u);
  ASSERT_TRUE(painter->startItem(100, 55));
  EXPECT_NE(painter->copyImage(), stroke);
  // Moving the arrow away restores the stroke pixel for pixel.
  ASSERT_TRUE(painter->startItem(160, 20));
  painter->setTool(Painter::kPen);
  auto moved = painter->copyImage();
  for (int y = 30; y < 100; ++y)
    for (int x = 0; x < 120; ++x) ASSERT_EQ(moved[static_cast<size_t>(y * 200 + x)], stroke[static_cast<size_t>(y * 200 + x)]);
  // A stroke under the arrow hides it, draws, and shows it again on top.
  painter->startItem(150, 0);
  painter->moveItem(170, 40);
  painter->finishItem();
  EXPECT_EQ(painter->copyImage()[static_cast<size_t>(20 * 200 + 160)], 0xFF00FF00u);
  EXPECT_TRUE(painter->dellAllArrows());
  EXPECT_FALSE(painter->dellAllArrows());
}

TEST(WhiteBoardRender, DistancesAndFarOffStrokes) {
  Path pen(1, 5, 0, 0, 0xFF000000u, 4);
  pen.addPoint(0, 0, 100, 0, nullptr);
  EXPECT_EQ(pen.distanceTo(50, 10), 7u);
  EXPECT_EQ(pen.distanceTo(-10, 0), 7u);
  Path eraser(2, 5, 0, 0, 0, 4);
  eraser.addPoint(0, 0, 100, 0, nullptr);
  EXPECT_EQ(eraser.distanceTo(50, 10), 0u);
  Path dot(3, 5, 10, 10, 0xFF000000u, 4);
  EXPECT_EQ(dot.distanceTo(16, 18), 7u);

  // A stroke that starts far outside the board and steps across it draws
  // only where it touches the image.
  auto host = makeHost(64, 64);
  auto* painter = host.as<LocalPainter>();
  ItemBuffer record;
  record.putU16(Item::kPath);
  record.putU16(3);
  record.putU32(1);
  record.putU32(3);
  record.putU32(0xFF000000u);
  record.putU32(4);
  record.putU32(static_cast<uint32_t>(-32767 - 20));
  record.putU32(static_cast<uint32_t>(INT32_MIN + 5));
  for (int i = 0; i < 3; ++i) {
    record.putU16(32767);
    record.putU16(32767);
  }
  painter->onRemoteData(9, record.data(), record.size());
  EXPECT_TRUE(changedPixels(painter->copyImage(), 64, kWhite).empty());
}

}  // namespace
// The strokes over a shared screen go out in its picture: drawn over the
// shown pixels by their alpha, never over a part that is not shared, within
// both images' sizes, the rows read at their strides.
TEST(WhiteBoardRender, StrokesAreDrawnOverTheSharedPicture) {
  // A picture of 3 by 2 in rows of 4 pixels; the last column not shared.
  const uint32_t grey = 0xFF404040u, unshared = 0x00000000u, padding = 0x12345678u;
  std::vector<uint32_t> picture{grey, grey, unshared, padding, grey, grey, unshared, padding};
  // Strokes of 4 by 1 in rows of 5 pixels (blue, green, red, alpha).
  std::vector<uint8_t> strokes(5 * 4, 0);
  const auto put = [&](int x, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    strokes[x * 4] = b, strokes[x * 4 + 1] = g, strokes[x * 4 + 2] = r, strokes[x * 4 + 3] = a;
  };
  put(0, 0xA7, 0x73, 0x27, 255);  // opaque: the stroke's colour
  put(1, 0xC0, 0xC0, 0xC0, 128);  // half: between the two
  put(2, 0xFF, 0xFF, 0xFF, 255);  // over the part that is not shared
  put(3, 0xFF, 0xFF, 0xFF, 255);  // past the picture
  ASSERT_TRUE(Glintor::drawStrokesOver(picture.data(), 16, 3, 2, strokes.data(), 20, 4, 1));
  EXPECT_EQ(picture, (std::vector<uint32_t>{0xFF2773A7u, 0xFF808080u, unshared, padding, grey, grey, unshared,
                                            padding}));
  // Strokes without a pixel of alpha change nothing and say so.
  std::vector<uint8_t> clear(5 * 4, 0);
  clear[0] = clear[1] = clear[2] = 0xFF;
  std::vector<uint32_t> untouched{grey, grey, unshared, padding, grey, grey, unshared, padding};
  EXPECT_FALSE(Glintor::drawStrokesOver(untouched.data(), 16, 3, 2, clear.data(), 20, 4, 1));
  EXPECT_EQ(untouched, (std::vector<uint32_t>{grey, grey, unshared, padding, grey, grey, unshared, padding}));
}

}  // namespace WhiteBoard
