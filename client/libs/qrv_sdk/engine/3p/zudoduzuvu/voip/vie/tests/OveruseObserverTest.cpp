// The overuse observer: capture loss deciding and rescaling the camera
// picture, the smallest picture, render limits by the number of received
// streams, and the network detectors' hysteresis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "voip/mte/RTPStats.h"
#include "RenderTestSupport.h"
#include "voip/vie/OveruseObserver.h"

namespace {

using gn::ViE::CaptureStats;
using gn::ViE::OveruseObserver;
using gn::ViE::RenderStats;
using render_test::linesStartingWith;

class TestOveruseObserver : public OveruseObserver {
 public:
  TestOveruseObserver() : OveruseObserver(4) {}
  void onOveruse(uint32_t mask) override { masks.push_back(mask); }
  void onCaptureScalingFactor(float factor) override { factors.push_back(factor); }
  void updateReceiveRequests() override { ++qualityChanges; }
  void reapplyViewLayout() override { ++slotChanges; }
  std::vector<uint32_t> masks;
  std::vector<float> factors;
  int qualityChanges = 0;
  int slotChanges = 0;
};

CaptureStats capture(int32_t w, int32_t h, int32_t sw, int32_t sh, int32_t src, int32_t pre, int32_t post) {
  CaptureStats s;
  s.srcWidth = w;
  s.srcHeight = h;
  s.scaledWidth = sw;
  s.scaledHeight = sh;
  s.src_rate = src;
  s.pre_rate = pre;
  s.post_rate = post;
  return s;
}

TEST(OveruseObserver, TenSecondsOfCaptureLossScaleThePictureDown) {
  qrv_test::ScopedCapture log;
  TestOveruseObserver observer;
  const CaptureStats lossy = capture(1280, 720, 0, 0, 30, 12, 12);  // 60 % never reach the encoder
  for (int second = 1; second <= 9; ++second) observer.onCaptureStats(lossy);
  EXPECT_TRUE(observer.factors.empty());
  observer.onCaptureStats(lossy);
  EXPECT_EQ(observer.factors, (std::vector<float>{0.75f}));
  EXPECT_TRUE(observer.isCaptureDegraded());
  EXPECT_TRUE(observer.masks.empty());  // a smaller picture, no overloaded source
  EXPECT_TRUE(log->contains("Capture pre-encoding overuse detected: 60%"));
  EXPECT_TRUE(log->contains("Increased capturing low length to 10"));
  EXPECT_EQ(linesStartingWith(log, "Capturing stats have changed: "), 1u);

  // Without a pre-encoding rate nothing is decided, however long it lasts;
  // a source rate of 0 means nothing reached the encoder.
  TestOveruseObserver unknown;
  TestOveruseObserver starved;
  for (int second = 0; second < 30; ++second) unknown.onCaptureStats(capture(1280, 720, 0, 0, 30, -1, -1));
  EXPECT_TRUE(unknown.factors.empty());
  for (int second = 0; second < 10; ++second) starved.onCaptureStats(capture(1280, 720, 0, 0, 0, 0, 0));
  EXPECT_EQ(starved.factors.size(), 1u);
}

TEST(OveruseObserver, ThePictureThatCannotShrinkIsReportedOnce) {
  qrv_test::ScopedCapture log;
  TestOveruseObserver observer;
  // 320x240 sent as 240x180: 0.75 - 0.25 of 240 is below 180.
  for (int second = 0; second < 30; ++second) observer.onCaptureStats(capture(320, 240, 240, 180, 30, 12, 12));
  EXPECT_TRUE(observer.factors.empty());
  EXPECT_EQ(observer.masks, (std::vector<uint32_t>{OveruseObserver::kCapturer}));
  EXPECT_EQ(linesStartingWith(log, "Detected overuse for "), 1u);
  EXPECT_TRUE(log->contains("Detected overuse for Capturer source in channel(ID=4)"));
  EXPECT_FALSE(observer.isCaptureDegraded());
}

TEST(OveruseObserver, RenderLimitsFollowTheNumberOfReceivedStreams) {
  struct Case {
    uint32_t streams;
    uint32_t slotLimit;
    bool reported;  // the Renderer source is reported instead of a slot change
  };
  for (const Case c : {Case{12, 9, false}, Case{7, 6, false}, Case{6, 6, true}}) {
    qrv_test::ScopedCapture log;
    TestOveruseObserver observer;
    RenderStats stats;
    stats.add(100, 40, 2);  // 180p streams, 40 % rendered
    stats.tiers[2].count = c.streams;
    for (int second = 0; second < 10; ++second) observer.onRenderStats(stats);
    EXPECT_EQ(observer.renderStats().qualityLimit, 2) << c.streams;
    EXPECT_EQ(observer.renderStats().slotLimit, c.slotLimit) << c.streams;
    EXPECT_TRUE(observer.isRenderRestricted()) << c.streams;
    if (c.reported) {
      EXPECT_EQ(observer.masks, (std::vector<uint32_t>{OveruseObserver::kRenderer})) << c.streams;
      EXPECT_EQ(observer.slotChanges, 0) << c.streams;
    } else {
      EXPECT_TRUE(observer.masks.empty()) << c.streams;
      EXPECT_EQ(observer.slotChanges, 1) << c.streams;
      EXPECT_EQ(observer.qualityChanges, 1) << c.streams;
      EXPECT_EQ(linesStartingWith(log, "Render settings are updated: 180p/720p "), 1u) << c.streams;
    }
  }

  // 720p streams first lower the quality asked for by one step.
  TestOveruseObserver observer;
  RenderStats stats;
  stats.add(100, 40, 0);
  for (int second = 0; second < 10; ++second) observer.onRenderStats(stats);
  EXPECT_EQ(observer.renderStats().qualityLimit, 1);
  EXPECT_EQ(observer.renderStats().slotLimit, 25u);
  EXPECT_EQ(observer.qualityChanges, 1);
}

TEST(OveruseObserver, NetworkDetectorsNeedFullWindowsBothWays) {
  qrv_test::ScopedCapture log;
  TestOveruseObserver observer;
  gn::MTE::RTPStats stats(4, 0);
  observer.onNetworkStats(nullptr);

  stats.pingAvg = 5000;  // not above the limit
  for (int second = 0; second < 20; ++second) observer.onNetworkStats(&stats);
  EXPECT_TRUE(observer.masks.empty());

  stats.pingAvg = 5001;
  for (int second = 0; second < 10; ++second) observer.onNetworkStats(&stats);
  EXPECT_EQ(observer.masks, (std::vector<uint32_t>{12}));
  EXPECT_TRUE(log->contains("Network ping overuse detected: 5001ms"));

  stats.pingAvg = 4999;  // not yet normal
  for (int second = 0; second < 20; ++second) observer.onNetworkStats(&stats);
  EXPECT_EQ(observer.masks.size(), 1u);
  stats.pingAvg = 100;
  for (int second = 0; second < 10; ++second) observer.onNetworkStats(&stats);
  EXPECT_EQ(observer.masks, (std::vector<uint32_t>{12, 8, 0}));

  // 40 % of the received packets lost for ten seconds; counters that start
  // again lower count as no loss.
  for (int second = 0; second < 10; ++second) {
    stats.rtpRecv += 100;
    stats.rtpLost += 40;
    observer.onNetworkStats(&stats);
  }
  EXPECT_EQ(observer.masks.back(), OveruseObserver::kRxNetwork);
  for (int second = 0; second < 10; ++second) {
    stats.rtpRecv = 10 + second;
    stats.rtpLost = 5;
    observer.onNetworkStats(&stats);
  }
  EXPECT_EQ(observer.masks.back(), 0u);
  // The windows slide: two quiet seconds from before count in the first
  // average, the last lossy second in the one that returns to normal.
  EXPECT_TRUE(log->contains("Network RX lost rate overuse detected: 32%"));
  EXPECT_TRUE(log->contains("Network RX lost rate returned to normal state with value=4%"));
}

}  // namespace
