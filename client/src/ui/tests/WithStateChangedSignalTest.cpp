#include "ui/WithStateChangedSignal.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/UIEvents.h"

namespace with_state_changed_signal_test {

// Records what reaches the UI host's side, and what the native listeners saw
// at that moment, so that the order of signal and event shows.
class UIEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value& value) {
      posted.push_back({name, value, signalCount});
    });
  }
  void TearDown() override { Controllers::setUIEventSink(nullptr); }

  struct Posted {
    std::string name;
    uie::Value value;
    int signalsBefore;
  };
  std::vector<Posted> posted;
  int signalCount = 0;
};

TEST_F(UIEventsTest, NotifyEmitsTheSignalBeforePostingTheEvent) {
  Controllers::WithStateChangedSignal controller("screen-change");
  controller.stateChanged.connect([this] { ++signalCount; });

  controller.notifyStateChanged();
  controller.notifyStateChanged();

  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, "screen-change");
  EXPECT_TRUE(posted[0].value.isUndefined());
  EXPECT_EQ(posted[0].signalsBefore, 1);
  EXPECT_EQ(posted[1].signalsBefore, 2);
}

TEST_F(UIEventsTest, EmptyEventNameOnlyEmitsTheSignal) {
  Controllers::WithStateChangedSignal controller("");
  controller.stateChanged.connect([this] { ++signalCount; });

  controller.notifyStateChanged();

  EXPECT_EQ(signalCount, 1);
  EXPECT_TRUE(posted.empty());
}

TEST_F(UIEventsTest, PostingCarriesTheValueGiven) {
  uie::Value map = uie::Value::map();
  map.set("id", uie::Value("main"));

  postUIEvent("meeting-changed");
  postUIEventInt("room-change", -7);
  postUIEventValue("window-opened", map);

  ASSERT_EQ(posted.size(), 3u);
  EXPECT_TRUE(posted[0].value.isUndefined());
  EXPECT_EQ(posted[1].name, "room-change");
  EXPECT_EQ(posted[1].value.intReading(), -7);
  EXPECT_EQ(posted[2].value, map);
}

TEST_F(UIEventsTest, WithoutAUIHostNothingIsPostedButListenersStillHear) {
  Controllers::setUIEventSink(nullptr);
  Controllers::WithStateChangedSignal controller("audio-devices-change");
  controller.stateChanged.connect([this] { ++signalCount; });

  controller.notifyStateChanged();
  postUIEventInt("x-change", 1);

  EXPECT_EQ(signalCount, 1);
  EXPECT_TRUE(posted.empty());
  EXPECT_FALSE(Controllers::hasUIEventSink());
}

// The UI host may go away from inside a delivery (the last window closing);
// the call in progress must not run a destroyed sink.
TEST_F(UIEventsTest, SinkClearedWhilePostingFinishesTheCall) {
  int calls = 0;
  Controllers::setUIEventSink([&calls](const std::string&, const uie::Value&) {
    Controllers::setUIEventSink(nullptr);
    ++calls;
  });

  postUIEvent("a-change");
  postUIEvent("b-change");

  EXPECT_EQ(calls, 1);
}

}  // namespace with_state_changed_signal_test
