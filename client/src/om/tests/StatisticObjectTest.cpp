// The video-statistics window's script object, reached as the page reaches
// it through the meeting object: undefined and inert outside a conference;
// in one, the poll opened and closed, the state's keys and its 25 incoming
// rows, and the overuse switch read from the value's integer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VideoFixture.h"
#include "meeting/statistic/StatisticController.h"
#include "om/meeting/Meeting.h"
#include "ui/engine/Binding.h"

namespace qrv_test {
namespace {

using uie::Value;

class StatisticObjectTest : public VideoMeetingFixture {
 protected:
  void SetUp() override {
    VideoMeetingFixture::SetUp();
    object.reset(new OM::Meeting(meeting));
  }
  void TearDown() override {
    object.reset(nullptr);
    VideoMeetingFixture::TearDown();
  }
  Value statistic(const char* method, std::vector<Value> args = {}) {
    return uie::callMethod(uie::getProperty(object.get(), "statistic").assetValue(), method, args);
  }
  uie::AssetHolder<OM::Meeting> object;
};

TEST_F(StatisticObjectTest, OutsideAConferenceTheStateIsUndefinedAndTheCallsDoNothing) {
  EXPECT_TRUE(statistic("getState").isUndefined());
  EXPECT_TRUE(statistic("show").isUndefined());
  EXPECT_TRUE(statistic("close").isUndefined());
  EXPECT_TRUE(statistic("setSimulateOveruse", {Value(1)}).isUndefined());
}

TEST_F(StatisticObjectTest, TheStateFollowsTheConferencesPollAndTheOveruseSwitch) {
  enter();
  Value state = statistic("getState");
  ASSERT_TRUE(state.isMap());
  EXPECT_EQ(mapKeys(state),
            (std::vector<std::string>{"shown", "statsOut720", "statsOut360", "statsOut180", "statsIn", "statsSS",
                                      "totalInBitrate", "totalOutBitrate", "totalInBytes", "totalOutBytes",
                                      "sourceFrame", "scaledFrame", "sourceRate", "preEncodedRate", "postEncodedRate",
                                      "overuseEnabled", "simulateOveruse", "p2pEnabled"}));
  EXPECT_EQ(mapKeys(state.getOr("statsOut720")),
            (std::vector<std::string>{"bitrate", "txBytes", "txPackets", "rtxBytes", "rtxPackets", "resolution",
                                      "framesDecoded", "fps", "keyFrames", "deltaFrames", "fractionLost",
                                      "cumulativeLost", "jitter", "nackPackets", "nackRequests", "blackStream"}));
  EXPECT_EQ(mapKeys(state.getOr("statsSS")), (std::vector<std::string>{"inBytes", "outBytes", "inBitrate", "outBitrate"}));
  ASSERT_EQ(state.getOr("statsIn").length(), 25u);
  EXPECT_EQ(state.getOr("statsIn").at(24).getOr("resolution").toUtf8(), "");
  EXPECT_FALSE(state.getOr("shown").boolValue());

  // Right after show, before the first poll: shown, with the empty texts of
  // a new conference.
  statistic("show");
  state = statistic("getState");
  EXPECT_TRUE(state.getOr("shown").boolValue());
  EXPECT_EQ(state.getOr("totalInBitrate").toUtf8(), "");
  videoSession->feature->statistics.receive[3].width = 640;
  videoSession->feature->statistics.receive[3].height = 360;
  runFor(1200);
  EXPECT_EQ(statistic("getState").getOr("statsIn").at(3).getOr("resolution").toUtf8(), "640x360");

  // The switch reads the value's integer: true and 2 turn it on, a text
  // (no integer) and 0 turn it off.
  for (const auto& [value, on] : std::vector<std::pair<Value, bool>>{
           {Value(true), true}, {Value("yes"), false}, {Value(2), true}, {Value(0), false}}) {
    statistic("setSimulateOveruse", {value});
    EXPECT_EQ(statistic("getState").getOr("simulateOveruse").boolValue(), on) << value.toUtf8();
  }
  statistic("close");
  EXPECT_FALSE(statistic("getState").getOr("shown").boolValue());
  EXPECT_EQ(std::count(events.begin(), events.end(), "meeting-statistic-change"), 7);
}

}  // namespace
}  // namespace qrv_test
