#include "capture/GNDesktopCapture.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaptureFakes.h"
#include "qrv_test/LogCapture.h"

namespace {

using capture_test::Answer;
using capture_test::EngineFixture;
using capture_test::monitor;

constexpr int32_t MAG = IGNCapture::MAG;
constexpr int32_t DUP = IGNCapture::DUP;
constexpr int32_t GDI = IGNCapture::GDI;

// Sets the method variable for the engines made while it lives.
class ForcedMethodVariable {
 public:
  explicit ForcedMethodVariable(const char* value) { setenv("ZV_GNCAPTURE_METHOD", value, 1); }
  ~ForcedMethodVariable() { unsetenv("ZV_GNCAPTURE_METHOD"); }
};

std::function<Answer()> always(Answer a) {
  return [a] { return a; };
}

// The messages of the capture engine's own lines, in order.
std::vector<std::string> engineLines(qrv_test::ScopedCapture& log) {
  std::vector<std::string> out;
  for (const std::string& m : log->messages())
    if (m.find("apture engine") != std::string::npos || m.find("Create GN") != std::string::npos ||
        m.find("Retry engine") != std::string::npos)
      out.push_back(m);
  return out;
}

TEST(DesktopCapture, DropsMagAndDupAndSettlesOnGdiInOneCall) {
  EngineFixture f;
  f.platform->behaviour = {{MAG, always(Answer::GiveUp)}, {DUP, always(Answer::GiveUp)}, {GDI, always(Answer::Frame)}};
  qrv_test::ScopedCapture log;
  EXPECT_EQ(f.engine->getCaptureMethod(), IGNCapture::None);
  ASSERT_NE(f.engine->captureFrame(), nullptr);
  EXPECT_EQ(engineLines(log), (std::vector<std::string>{
                                  "Create GN Capture engine 2 (0) ...",
                                  "Capture engine 2 failed, drop it ...",
                                  "Mark capture engine 2 as bad (-1)",
                                  "Create GN Capture engine 3 (1) ...",
                                  "Capture engine 3 failed, drop it ...",
                                  "Mark capture engine 3 as bad (-1)",
                                  "Create GN Capture engine 1 (2) ...",
                              }));
  EXPECT_EQ(f.engine->getCaptureMethod(), GDI);
  // The dropped methods are gone by the next capture; GDI stays.
  ASSERT_NE(f.engine->captureFrame(), nullptr);
  EXPECT_EQ(f.platform->alive, 1);
  EXPECT_EQ(f.platform->created, (std::vector<int32_t>{MAG, DUP, GDI}));
}

TEST(DesktopCapture, SkeletonMethodsFailToStartAndGdiTakesOver) {
  EngineFixture f;
  // Only GDI is faked: MAG and DUP are the platform's own.
  f.platform->behaviour = {{GDI, always(Answer::Frame)}};
  ASSERT_NE(f.engine->captureFrame(), nullptr);
  EXPECT_EQ(f.engine->getCaptureMethod(), GDI);
  EXPECT_EQ(f.platform->created, (std::vector<int32_t>{MAG, DUP, GDI}));
}

TEST(DesktopCapture, TransientMissKeepsTheMethod) {
  EngineFixture f;
  int calls = 0;
  f.platform->behaviour = {{MAG, [&] { return ++calls == 1 ? Answer::Miss : Answer::Frame; }}};
  EXPECT_EQ(f.engine->captureFrame(), nullptr);
  EXPECT_NE(f.engine->captureFrame(), nullptr);
  EXPECT_EQ(f.platform->created, (std::vector<int32_t>{MAG}));
}

TEST(DesktopCapture, EveryMethodGivingUpEndsTheCallAfterBoundedAttempts) {
  EngineFixture f;
  f.platform->behaviour = {{MAG, always(Answer::GiveUp)}, {DUP, always(Answer::GiveUp)}, {GDI, always(Answer::GiveUp)}};
  qrv_test::ScopedCapture log;
  EXPECT_EQ(f.engine->captureFrame(), nullptr);
  EXPECT_TRUE(log->contains("Can't capture screen in 11 attempts!"));
  EXPECT_EQ(f.platform->created, (std::vector<int32_t>{MAG, DUP, GDI, MAG, DUP}));
  // Only the last one dropped is still held, until the next call.
  EXPECT_EQ(f.platform->alive, 1);
  EXPECT_EQ(f.engine->getCaptureMethod(), IGNCapture::None);
}

TEST(DesktopCapture, ForcedMethodFromTheEnvironment) {
  {
    ForcedMethodVariable forced("DUP");
    qrv_test::ScopedCapture log;
    EngineFixture f;
    EXPECT_TRUE(log->contains("Found ZV_GNCAPTURE_METHOD: [DUP]"));
    f.platform->behaviour = {{MAG, always(Answer::Frame)}, {DUP, always(Answer::Frame)}};
    ASSERT_NE(f.engine->captureFrame(), nullptr);
    EXPECT_TRUE(log->contains("Create GN Capture engine 3 (1) ..."));
    f.engine->releaseMethods();
    ASSERT_NE(f.engine->captureFrame(), nullptr);
    EXPECT_EQ(f.platform->created, (std::vector<int32_t>{DUP, DUP}));
  }
  {
    ForcedMethodVariable forced("dup");
    qrv_test::ScopedCapture log;
    EngineFixture f;
    EXPECT_TRUE(log->contains("Unknown ZV_GNCAPTURE_METHOD [dup]. (supported values MAG,GDI,DUP)"));
    EXPECT_TRUE(log->contains("Screen capture engine 65536 not supported by this platform"));
    f.platform->behaviour = {{MAG, always(Answer::Frame)}};
    ASSERT_NE(f.engine->captureFrame(), nullptr);
    EXPECT_EQ(f.platform->created, (std::vector<int32_t>{MAG}));
  }
}

TEST(DesktopCapture, DroppedMethodIsNotRetriedAfterFiftyGoodCapturesUntilAMonitorChange) {
  EngineFixture f({monitor(1, 0, 0, 1920, 1080), monitor(2, 1920, 0, 1920, 1080)});
  f.platform->behaviour = {{MAG, always(Answer::GiveUp)}, {DUP, always(Answer::Frame)}};
  qrv_test::ScopedCapture log;
  for (int i = 0; i < 120; ++i) ASSERT_NE(f.engine->captureFrame(), nullptr) << i;
  EXPECT_TRUE(log->contains("Mark capture engine 3 as good (1)"));
  EXPECT_TRUE(log->contains("Mark capture engine 3 as good (2)"));
  for (const std::string& m : log->messages()) EXPECT_EQ(m.find("Retry engine"), std::string::npos) << m;
  EXPECT_EQ(f.platform->created, (std::vector<int32_t>{MAG, DUP}));

  // Another monitor resets the scores: MAG is tried first again.
  f.engine->mainConfig().selectMonitor(1);
  ASSERT_NE(f.engine->captureFrame(), nullptr);
  EXPECT_EQ(f.platform->created, (std::vector<int32_t>{MAG, DUP, MAG, DUP}));
}

TEST(DesktopCapture, PreferredMethodIsRetriedOnceItsScoreRecovered) {
  EngineFixture f;
  int magCalls = 0;
  // MAG proves itself once, then gives up once; DUP runs meanwhile.
  f.platform->behaviour = {{MAG, [&] { return ++magCalls == 51 ? Answer::GiveUp : Answer::Frame; }},
                           {DUP, always(Answer::Frame)}};
  qrv_test::ScopedCapture log;
  for (int i = 0; i < 101; ++i) ASSERT_NE(f.engine->captureFrame(), nullptr) << i;
  EXPECT_EQ(engineLines(log), (std::vector<std::string>{
                                  "Create GN Capture engine 2 (0) ...",
                                  "Mark capture engine 2 as good (1)",
                                  "Capture engine 2 failed, drop it ...",
                                  "Mark capture engine 2 as bad (0)",
                                  "Create GN Capture engine 3 (1) ...",
                                  "Mark capture engine 3 as good (1)",
                                  "Retry engine 2 (0) on next capture",
                                  "Create GN Capture engine 2 (0) ...",
                              }));
}

TEST(DesktopCapture, SetCaptureMethodSwitchesOnlyToAnotherType) {
  EngineFixture f;
  f.platform->behaviour = {{MAG, always(Answer::Frame)}, {GDI, always(Answer::Frame)}};
  ASSERT_NE(f.engine->captureFrame(), nullptr);
  f.engine->setCaptureMethod(MAG);
  ASSERT_NE(f.engine->captureFrame(), nullptr);
  EXPECT_EQ(f.platform->created, (std::vector<int32_t>{MAG}));
  f.engine->setCaptureMethod(GDI);
  EXPECT_EQ(f.engine->getCaptureMethod(), IGNCapture::None);
  ASSERT_NE(f.engine->captureFrame(), nullptr);
  EXPECT_EQ(f.engine->getCaptureMethod(), GDI);
  EXPECT_EQ(f.platform->created, (std::vector<int32_t>{MAG, GDI}));
}

TEST(DesktopCapture, NoMonitorMeansNoFrame) {
  EngineFixture f(std::vector<MonitorsList::Monitor>{});
  f.platform->behaviour = {{MAG, always(Answer::Frame)}};
  qrv_test::ScopedCapture log;
  EXPECT_EQ(f.engine->captureFrame(), nullptr);
  EXPECT_TRUE(log->contains("GNC:: fail fix selected monitor"));
  EXPECT_TRUE(f.platform->created.empty());
}

TEST(DesktopCapture, PointIsSharedOnlyOnTheSelectedMonitorBoundsIncluded) {
  EngineFixture f({monitor(1, 0, 0, 1920, 1080)});
  struct Case {
    int32_t x, y;
    bool asked;
  };
  for (Case c : {Case{1920, 500, true}, Case{0, 0, true}, Case{1921, 500, false}, Case{-1, 0, false},
                 Case{100, 1081, false}}) {
    f.platform->items->pointsAsked.clear();
    EXPECT_EQ(f.engine->isPointShared(c.x, c.y), c.asked) << c.x << "," << c.y;
    EXPECT_EQ(f.platform->items->pointsAsked.size(), c.asked ? 1u : 0u) << c.x << "," << c.y;
  }
  EXPECT_TRUE(f.engine->isForegroundWindowShared());
}

TEST(DesktopCapture, CursorPointsMapToFrameCoordinates) {
  EngineFixture f({monitor(1, 0, 0, 1920, 1080), monitor(2, 1920, 0, 2880, 1620, 144)});
  f.engine->mainConfig().selectMonitor(1);
  struct Case {
    CapturePoint in, out;
    bool scale;
  };
  for (Case c : {Case{{2112, 300}, {128, 200}, true}, Case{{1900, 0}, {-13, 0}, true},
                 Case{{2112, 300}, {192, 300}, false}}) {
    f.engine->setScaleToDefaultDpi(c.scale);
    CapturePoint p = c.in;
    f.engine->toCapturePoint(p);
    EXPECT_EQ(p, c.out) << c.in.x << "," << c.in.y;
  }
}

TEST(CaptureMethod, ComputeSizeScalesToDefaultDpi) {
  struct Case {
    uint32_t dpi;
    bool scale;
    CaptureSize expected;
  };
  for (Case c : {Case{144, true, {2560, 1440, 1706, 960, 144}}, Case{96, true, {2560, 1440, 2560, 1440, 96}},
                 Case{144, false, {2560, 1440, 2560, 1440, 96}}, Case{0, true, {2560, 1440, 2560, 1440, 96}}}) {
    int alive = 0;
    capture_test::FakeMethod method(GDI, c.scale, always(Answer::Frame), &alive);
    const CaptureSize size = method.computeSize(monitor(1, 0, 0, 2560, 1440, c.dpi));
    EXPECT_EQ(size.srcWidth, c.expected.srcWidth) << c.dpi;
    EXPECT_EQ(size.srcHeight, c.expected.srcHeight) << c.dpi;
    EXPECT_EQ(size.dstWidth, c.expected.dstWidth) << c.dpi << " " << c.scale;
    EXPECT_EQ(size.dstHeight, c.expected.dstHeight) << c.dpi << " " << c.scale;
    EXPECT_EQ(size.dpi, c.expected.dpi) << c.dpi << " " << c.scale;
  }
}

TEST(CaptureMethod, BlankFramesHaveNoColourByteOfSixteenOrMore) {
  struct Case {
    const char* label;
    uint32_t pixel;
    bool blank;
  };
  for (Case c : {Case{"black", 0x00000000u, true}, Case{"dark grey", 0x000F0F0Fu, true},
                 Case{"opaque black", 0xFF000000u, true}, Case{"blue 16", 0x00000010u, false},
                 Case{"red 16", 0x00100000u, false}}) {
    // Two rows of three pixels with a padding pixel that holds white.
    uint32_t pixels[8] = {0, 0, 0, 0xFFFFFFFFu, 0, 0, 0, 0xFFFFFFFFu};
    pixels[5] = c.pixel;
    CaptureFrame frame;
    frame.data = reinterpret_cast<uint8_t*>(pixels);
    frame.width = 3;
    frame.height = 2;
    frame.stride = 16;
    EXPECT_EQ(CaptureFrame::isBlank(frame), c.blank) << c.label;
  }
  EXPECT_TRUE(CaptureFrame::isBlank(CaptureFrame{}));
}

TEST(CaptureMethod, TimingsAddUpPerStep) {
  CaptureFrame frame;
  // Lists 2 ms, grab 5 ms, regions 1.5 ms; then a second frame.
  frame.addTimings(1000000, 3000000, 8000000, 9500000);
  frame.addTimings(0, 999, 1999, 2998);
  EXPECT_EQ(frame.mapMicros, 2000u);
  EXPECT_EQ(frame.grabMicros, 5001u);
  EXPECT_EQ(frame.clipMicros, 1500u);
  EXPECT_EQ(frame.frames, 2u);
}

}  // namespace
