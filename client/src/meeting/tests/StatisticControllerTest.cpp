// The conference statistics poll over a real conference on a fake SDK
// session: the display forms, one poll's texts and totals, the poll's start
// and stop, the simulated overuse, and the conference's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VideoFixture.h"
#include "meeting/statistic/StatisticController.h"

namespace qrv_test {
namespace {

using Meeting::StatisticController;

TEST(StatisticFormats, DivideByTheirBaseKeepTwoDecimalsAndStopAtTheFourthUnit) {
  struct Case {
    std::string (*format)(double);
    double value;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {StatisticController::formatCount, 1000, "1000"},
           {StatisticController::formatCount, 1001, "1K"},
           {StatisticController::formatCount, 1234, "1.2K"},
           {StatisticController::formatCount, 1999, "2K"},
           // One decimal, rounded as printf rounds the binary value: 1.25
           // is exact and goes to the even digit, 1.35 lies above its text.
           {StatisticController::formatCount, 1250, "1.2K"},
           {StatisticController::formatCount, 1350, "1.4K"},
           {StatisticController::formatCount, 1050, "1.1K"},
           {StatisticController::formatCount, 1995, "2K"},
           {StatisticController::formatCount, 0.5, "0.5"},
           {StatisticController::formatCount, 7, "7"},
           {StatisticController::formatCount, 2.5e15, "2500T"},
           {StatisticController::formatBytes, 1536, "1.5KB"},
           {StatisticController::formatBytes, 1024, "1024B"},
           {StatisticController::formatBytes, 3 * 1024.0 * 1024 * 1024 * 1024 * 1024, "3072TB"},
           {StatisticController::formatBitrate, 999, "999b/s"},
           {StatisticController::formatBitrate, 512000, "512Kb/s"},
           {StatisticController::formatBitrate, 1e15, "1000Tb/s"},
       })
    EXPECT_EQ(c.format(c.value), c.text) << c.value;
}

class StatisticControllerTest : public VideoMeetingFixture {
 protected:
  // Clears the events recorded while entering, so posted() counts from zero in each test.
  // EXPECT_TRUE does not stop a function that returns a value, so callers assert the pointer again
  // before using it.
  std::shared_ptr<StatisticController> entered() {
    enter();
    auto statistic = Meeting::currentStatisticController();
    EXPECT_TRUE(statistic);
    events.clear();
    return statistic;
  }
  size_t posted() const { return std::count(events.begin(), events.end(), "meeting-statistic-change"); }
  // A reference into the fake feature, which hands out a copy on each getVideoStatistics() call: a
  // change made here shows only from the next poll on.
  gn::ViE::Statistics& stats() { return videoSession->feature->statistics; }
  // The feature records start, stop and capture calls in the same list, so the prefix picks out
  // "overuse on" and "overuse off".
  std::vector<std::string> overuseCalls() const {
    std::vector<std::string> out;
    for (const auto& c : videoSession->feature->calls)
      if (c.rfind("overuse", 0) == 0) out.push_back(c);
    return out;
  }
};

// Send layers 0, 1 and 2 end up in out720, out360 and out180, and a receive stream keeps its index
// in incoming. Only some records are filled, so the untouched ones show what an empty record
// gives.
TEST_F(StatisticControllerTest, APollTurnsTheRecordsIntoTextsAndSumsTheTraffic) {
  auto statistic = entered();
  ASSERT_TRUE(statistic);
  ASSERT_EQ(statistic->incoming.size(), 25u);
  gn::ViE::SendLayerStats& layer = stats().send[0];
  layer.totalBitrate = 524288;
  layer.transmittedBytes = 1536;
  layer.transmittedPackets = 1234;
  layer.width = 1280;
  layer.height = 720;
  layer.encodeFps = 30;
  layer.captureRate = 25;
  layer.jitter = 12;
  stats().send[1].totalBitrate = 1000;
  stats().send[1].width = 0;
  stats().send[1].height = 360;
  gn::ViE::ReceiveStreamStats& in = stats().receive[24];
  in.bitrate = 2000;
  in.bytesReceived = 2048;
  in.packetsLost = 1999;
  in.bss = 1;
  // Positional: source width and height, scaled width and height, then the source, pre-encode and
  // post-encode rates.
  stats().capture = {1280, 720, 640, 720, 30, 29, 28};
  videoSession->feature->sharingStatistics = {100, 200, 3000, 4000};

  statistic->start();
  EXPECT_TRUE(statistic->shown);
  // start() itself posts one change before any poll has run; the poll adds the second.
  EXPECT_EQ(posted(), 1u);
  // The first poll a second after the task list took the task up.
  runFor(1200);
  EXPECT_EQ(posted(), 2u);
  // A stream's own bit rate is whole units of 1024, unlike formatBitrate: 524288 / 1024 = 512,
  // where formatBitrate would give "524.3Kb/s".
  EXPECT_EQ(statistic->out720.bitrate, "512Kb/s");
  EXPECT_EQ(statistic->out720.txBytes, "1.5KB");
  EXPECT_EQ(statistic->out720.txPackets, "1.2K");
  EXPECT_EQ(statistic->out720.resolution, "1280x720");
  // For a sent layer this text carries encodeFps, while fps carries captureRate.
  EXPECT_EQ(statistic->out720.framesDecoded, "30");
  EXPECT_EQ(statistic->out720.fps, "25");
  EXPECT_EQ(statistic->out720.jitter, "12");
  EXPECT_EQ(statistic->out720.rtxBytes, "");
  EXPECT_EQ(statistic->out720.keyFrames, "");
  EXPECT_FALSE(statistic->out720.blackStream);
  // A width of 0 leaves the resolution empty, whatever the height.
  EXPECT_EQ(statistic->out360.resolution, "");
  // 1000 / 1024 is cut to 0 but still shown, whereas a layer with no bit rate at all has an empty
  // text, as out180 does.
  EXPECT_EQ(statistic->out360.bitrate, "0Kb/s");
  EXPECT_EQ(statistic->out180, StatisticController::StreamStat{});
  EXPECT_EQ(statistic->incoming[24].txBytes, "2KB");
  EXPECT_EQ(statistic->incoming[24].cumulativeLost, "2K");
  EXPECT_TRUE(statistic->incoming[24].blackStream);
  EXPECT_EQ(statistic->incoming[0], StatisticController::StreamStat{});
  // Screen sharing: sent 100 B at 3000 b/s, received 200 B at 4000 b/s.
  EXPECT_EQ(statistic->ssOutBytes, "100B");
  EXPECT_EQ(statistic->ssInBytes, "200B");
  EXPECT_EQ(statistic->ssOutBitrate, "3Kb/s");
  EXPECT_EQ(statistic->ssInBitrate, "4Kb/s");
  // Totals add the raw numbers of screen sharing and all layers before formatting. The 1000 b/s
  // shown as "0Kb/s" above therefore still counts: 528288 gives "528.3Kb/s".
  EXPECT_EQ(statistic->totalOutBitrate, StatisticController::formatBitrate(3000 + 524288 + 1000));
  EXPECT_EQ(statistic->totalOutBytes, StatisticController::formatBytes(100 + 1536));
  EXPECT_EQ(statistic->totalInBitrate, "6Kb/s");
  EXPECT_EQ(statistic->totalInBytes, StatisticController::formatBytes(200 + 2048));
  EXPECT_EQ(statistic->sourceFrame, "1280x720");
  EXPECT_EQ(statistic->scaledFrame, "640x720");
  EXPECT_EQ(statistic->sourceRate, "30");
  EXPECT_EQ(statistic->postEncodedRate, "28");
  // Scaled in one dimension only: no overuse.
  EXPECT_FALSE(statistic->overuseEnabled);
  // Now 1280x720 is scaled to 640x360, smaller in both dimensions, which sets overuseEnabled at
  // the next poll. The rate of -1 in the same poll must give an empty text.
  stats().capture.scaledHeight = 360;
  stats().capture.pre_rate = -1;
  runFor(1100);
  EXPECT_TRUE(statistic->overuseEnabled);
  EXPECT_EQ(statistic->preEncodedRate, "");
  EXPECT_EQ(posted(), 3u);
}

TEST_F(StatisticControllerTest, StartAndStopActOnceTheTextsStayAndTheEndStopsThePoll) {
  auto statistic = entered();
  ASSERT_TRUE(statistic);
  // Stopping a poll that never started posts nothing.
  statistic->stop();
  EXPECT_EQ(posted(), 0u);
  statistic->start();
  statistic->start();
  EXPECT_EQ(posted(), 1u);
  // Set before the first poll so that a text exists whose survival after stop() can be checked.
  stats().send[2].transmittedPackets = 5;
  runFor(1200);
  EXPECT_EQ(posted(), 2u) << "one poll task";
  statistic->stop();
  EXPECT_FALSE(statistic->shown);
  EXPECT_EQ(posted(), 3u);
  // Long enough for several polls, so an unchanged count shows that the task is really gone.
  runFor(3000);
  EXPECT_EQ(posted(), 3u);
  EXPECT_EQ(statistic->out180.txPackets, "5");

  // Simulated overuse: the SDK hears of each change once.
  statistic->setSimulateOveruse(true);
  statistic->setSimulateOveruse(true);
  EXPECT_TRUE(statistic->simulateOveruse);
  EXPECT_EQ(overuseCalls(), std::vector<std::string>{"overuse on"});
  // One more than after stop(): the repeated call neither reaches the SDK nor posts.
  EXPECT_EQ(posted(), 4u);

  // The conference's end stops a running poll (the ended session takes the
  // simulation with it) and drops the controller.
  statistic->start();
  leave();
  // The test's own shared pointer keeps the controller readable after the meeting has let go of
  // it.
  EXPECT_FALSE(statistic->shown);
  EXPECT_EQ(overuseCalls(), std::vector<std::string>{"overuse on"});
  EXPECT_FALSE(Meeting::currentStatisticController());
}

TEST_F(StatisticControllerTest, WithoutAnActiveSessionThePollAndTheSimulationChangeNothing) {
  auto statistic = entered();
  ASSERT_TRUE(statistic);
  statistic->start();
  // Drops the change posted by start(), so any event counted below would come from the poll or the
  // simulation.
  events.clear();
  stats().send[0].totalBitrate = 2048;
  // The fixture makes session and videoSession the same object, so the statistics stay readable
  // through the feature. A poll that ignored the flag would show 2048 as "2Kb/s".
  session->active = false;
  runFor(2000);
  EXPECT_EQ(posted(), 0u);
  EXPECT_EQ(statistic->out720.bitrate, "");
  statistic->setSimulateOveruse(true);
  // The refused request is not remembered either: the flag stays false and the feature gets no
  // call.
  EXPECT_FALSE(statistic->simulateOveruse);
  EXPECT_TRUE(overuseCalls().empty());
  session->active = true;
  statistic->stop();
}

}  // namespace
}  // namespace qrv_test
