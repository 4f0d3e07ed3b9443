// The two pictures of a native video overlay, without a display: a frame is
// taken while a paint is under way, a paint shows the newest whole picture
// and never one being written, and frames that do not fit are refused
// without losing the picture shown.
#include "ui/gtk/OverlayFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace {

using uie::gtk::OverlayFrames;

// A picture of 32-bit pixels that all carry one value.
std::vector<uint8_t> solid(int32_t width, int32_t height, uint32_t value, int32_t stride = 0) {
  if (stride == 0) stride = width * 4;
  std::vector<uint8_t> bytes(static_cast<size_t>(stride) * height, 0xEE);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) std::memcpy(&bytes[static_cast<size_t>(y) * stride + x * 4], &value, 4);
  return bytes;
}

// What a paint saw: the picture's size and, when every pixel carried the
// same value, that value (else kMixed); kNone without a picture.
constexpr uint32_t kNone = 0xFFFFFFFFu, kMixed = 0xFFFFFFFEu;
struct Seen {
  int32_t width = 0, height = 0;
  uint32_t value = kNone;
};
Seen read(cairo_surface_t* picture, int32_t width, int32_t height) {
  Seen seen{width, height, kNone};
  if (!picture) return seen;
  cairo_surface_flush(picture);
  const uint8_t* data = cairo_image_surface_get_data(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  // RGB24 leaves the top byte undefined.
  uint32_t first = 0;
  std::memcpy(&first, data, 4);
  first &= 0xFFFFFF;
  seen.value = first;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint32_t v = 0;
      std::memcpy(&v, data + static_cast<size_t>(y) * stride + x * 4, 4);
      if ((v & 0xFFFFFF) != first) seen.value = kMixed;
    }
  return seen;
}

Seen paintOnce(OverlayFrames& frames, const OverlayFrames::SurfaceMaker& make) {
  Seen seen;
  frames.paint(make, [&](cairo_surface_t* picture, int32_t w, int32_t h) { seen = read(picture, w, h); });
  return seen;
}

// Pictures in surfaces of their own (as the display's shared ones), or in
// plain memory when no surface can be made.
struct Kind {
  const char* name;
  OverlayFrames::SurfaceMaker make;
};
const Kind kKinds[] = {
    {"shared surfaces",
     [](int32_t w, int32_t h) { return cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h); }},
    {"plain memory", [](int32_t, int32_t) -> cairo_surface_t* { return nullptr; }},
};

TEST(OverlayFramesTest, AFrameIsTakenWhileAPaintIsUnderWayAndShownByTheNextPaint) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    OverlayFrames frames;
    ASSERT_TRUE(frames.startStreaming(64, 36));
    uint32_t value = 0x101010;
    const auto first = solid(64, 36, value);
    ASSERT_TRUE(frames.write(first.data(), first.size(), -1));
    // Each paint holds its picture until a frame written meanwhile has been
    // taken; a writer waiting for the paint would never be taken in time.
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(round);
      const uint32_t next = value + 0x010101;
      const auto frame = solid(64, 36, next);
      Seen during;
      bool taken = false;
      // Outside the paint: a writer that waits for it ends after it.
      std::future<bool> written;
      frames.paint(kind.make, [&](cairo_surface_t* picture, int32_t w, int32_t h) {
        written = std::async(std::launch::async, [&] { return frames.write(frame.data(), frame.size(), -1); });
        taken = written.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // The picture being painted is left as it was.
        during = read(picture, w, h);
      });
      EXPECT_TRUE(taken) << "the frame waited for the paint";
      EXPECT_TRUE(written.get());
      EXPECT_EQ(during.value, value);
      const Seen after = paintOnce(frames, kind.make);
      EXPECT_EQ(after.value, next);
      EXPECT_EQ(after.width, 64);
      EXPECT_EQ(after.height, 36);
      value = next;
    }
  }
}

TEST(OverlayFramesTest, PaintsBesideAStreamOfFramesShowNewerWholePicturesOnly) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    OverlayFrames frames;
    ASSERT_TRUE(frames.startStreaming(160, 90));
    constexpr uint32_t kFrames = 400;
    std::atomic<bool> done{false};
    std::thread writer([&] {
      for (uint32_t k = 1; k <= kFrames; ++k) {
        const auto frame = solid(160, 90, k);
        frames.write(frame.data(), frame.size(), -1);
      }
      done = true;
    });
    std::vector<uint32_t> seen;
    while (!done) seen.push_back(paintOnce(frames, kind.make).value);
    writer.join();
    seen.push_back(paintOnce(frames, kind.make).value);
    uint32_t last = 0;
    for (uint32_t v : seen) {
      if (v == kNone) continue;
      ASSERT_NE(v, kMixed) << "a paint showed a picture being written";
      ASSERT_GE(v, last) << "a paint showed an older picture than the one before";
      last = v;
    }
    EXPECT_EQ(seen.back(), kFrames);
  }
}

TEST(OverlayFramesTest, FramesThatDoNotFitAreRefusedAndThePictureShownStays) {
  OverlayFrames frames;
  const auto& make = kKinds[0].make;
  EXPECT_EQ(paintOnce(frames, make).value, kNone);
  const auto early = solid(8, 8, 0x111111);
  EXPECT_FALSE(frames.write(early.data(), early.size(), -1)) << "no size started";
  for (auto [w, h] : {std::pair{0, 8}, {8, -1}, {16385, 8}}) EXPECT_FALSE(frames.startStreaming(w, h)) << w << "x" << h;

  ASSERT_TRUE(frames.startStreaming(8, 6));
  const auto shown = solid(8, 6, 0x222222);
  ASSERT_TRUE(frames.write(shown.data(), shown.size(), -1));
  struct Case {
    const char* name;
    int32_t stride;
    size_t size;
    bool taken;
  };
  const auto strided = solid(8, 6, 0x333333, 40);
  const Case cases[] = {
      {"stride shorter than a row", 28, strided.size(), false},
      {"fewer bytes than the rows", -1, 8 * 6 * 4 - 1, false},
      {"last row without its padding", 40, 40 * 5 + 32, true},
  };
  uint32_t expected = 0x222222;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frames.write(strided.data(), c.size, c.stride), c.taken);
    if (c.taken) expected = 0x333333;
    EXPECT_EQ(paintOnce(frames, make).value, expected);
  }
  // A new size shows nothing until its first frame.
  ASSERT_TRUE(frames.startStreaming(4, 4));
  EXPECT_EQ(paintOnce(frames, make).value, kNone);
  frames.stopStreaming();
  EXPECT_FALSE(frames.write(shown.data(), shown.size(), -1));
}

TEST(OverlayFramesTest, AFrameIsScaledToFitTheAreaWithItsAspect) {
  struct Case {
    int32_t areaWidth, areaHeight, frameWidth, frameHeight, width, height;
    bool ownPixels = false;
  };
  const Case cases[] = {
      {160, 90, 320, 180, 160, 90},          // same aspect
      {160, 160, 320, 180, 160, 90},         // taller area
      {100, 90, 320, 180, 100, 56},          // narrower area
      {640, 360, 320, 180, 640, 360},        // a larger area: scaled up once, not on every paint
      {700, 360, 320, 180, 640, 360},        // a larger, wider area
      {640, 360, 320, 180, 320, 180, true},  // drawn in its own pixels: not made larger
      {160, 90, 320, 180, 160, 90, true},    // drawn in its own pixels, but smaller
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.areaWidth << "x" << c.areaHeight << (c.ownPixels ? " own pixels" : ""));
    OverlayFrames frames;
    frames.setOwnPixels(c.ownPixels);
    frames.setAreaSize(c.areaWidth, c.areaHeight);
    ASSERT_TRUE(frames.startStreaming(c.frameWidth, c.frameHeight));
    const auto frame = solid(c.frameWidth, c.frameHeight, 0x405060);
    ASSERT_TRUE(frames.write(frame.data(), frame.size(), -1));
    const Seen seen = paintOnce(frames, kKinds[0].make);
    EXPECT_EQ(seen.width, c.width);
    EXPECT_EQ(seen.height, c.height);
    // Uniform, and within the filter's rounding of each channel.
    ASSERT_NE(seen.value, kMixed);
    for (int shift : {0, 8, 16}) EXPECT_NEAR(int(seen.value >> shift & 0xFF), int(0x405060u >> shift & 0xFF), 2);
  }
}

}  // namespace
