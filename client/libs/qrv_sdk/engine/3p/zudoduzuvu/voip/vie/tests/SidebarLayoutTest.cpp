// The sidebar view over a scripted relay on a test clock: its streams, the
// speaker check, rewinding heads, pins before and after rewinding, leaving
// sessions and the user presenting himself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RelayTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "voip/vie/SidebarLayout.h"

namespace {

using qrv_test::participant;
using qrv_test::TestRelay;

// The user (100) and sessions 1 to 8 without video: 1 is the primary
// presenter, five chain items show 2 to 6, and 7 and 8 wait in the stack.
class SidebarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    relay.updateSettings(0, 0, 6, false, false);
    relay.populate(1, 8);
    ASSERT_EQ(relay.primaryPresenter(), 1u);
    ASSERT_EQ(relay.streams(), "[0][2][3][4][5][6]");
    ASSERT_EQ(relay.stackText(), "[2][3][4][5][6][7][8]");
  }
  gn::ViE::SidebarLayout& sidebar() { return dynamic_cast<gn::ViE::SidebarLayout&>(relay.layout()); }
  static std::vector<std::string> rewindLines(qrv_test::ScopedCapture& capture) {
    std::vector<std::string> out;
    for (const auto& m : capture->messages())
      if (m.rfind("Full snapshot", 0) == 0 || m.rfind("Remained snapshot", 0) == 0 || m.rfind("Rewind head", 0) == 0 ||
          m.rfind("Updating", 0) == 0 || m.rfind("Shifted head", 0) == 0)
        out.push_back(m);
    return out;
  }

  TestRelay relay{100};
};

TEST_F(SidebarTest, SlotsAndConfiguration) {
  EXPECT_EQ(sidebar().slots().size(), 6u);
  EXPECT_EQ(relay.last().primarySessionId, 1u);
  EXPECT_EQ(relay.last().selfSessionId, 100u);
  // Unchanged settings change nothing.
  const size_t applied = relay.applied.size();
  EXPECT_FALSE(relay.updateSettings(0, 0, 6, false, false));
  EXPECT_EQ(relay.applied.size(), applied);
  EXPECT_EQ(relay.stackText(), "[2][3][4][5][6][7][8]");

  // A discarded primary stream is an ordinary tile and takes a stream more,
  // up to 25.
  EXPECT_TRUE(relay.updateSettings(0, 0, 6, true, false));
  EXPECT_EQ(sidebar().slots().size(), 7u);
  EXPECT_TRUE(relay.last().primaryDiscarded);
  EXPECT_EQ(relay.stack().indexOf(1), 0);
  EXPECT_EQ(relay.last().streams.front(), 0u);
  EXPECT_NE(relay.last().streamIndexOf(1), -1);
  EXPECT_TRUE(relay.updateSettings(0, 0, 25, true, false));
  EXPECT_EQ(sidebar().slots().size(), 25u);

  // Back: the primary presenter leaves the stack.
  EXPECT_TRUE(relay.updateSettings(0, 0, 6, false, false));
  EXPECT_EQ(sidebar().slots().size(), 6u);
  EXPECT_EQ(relay.stack().indexOf(1), -1);
  EXPECT_EQ(relay.last().streamIndexOf(1), -1);
}

TEST_F(SidebarTest, SpeakerCheck) {
  relay.selectPresenter(0, 1);  // the main stream is pinned
  EXPECT_EQ(relay.streams(), "[1][2][3][4][5][6]");
  relay.participants[8] = participant(8, true, 5);
  relay.updatePresenters(8);
  EXPECT_EQ(relay.streams(), "[1][2][3][4][5][6]");  // no free chain item
  ASSERT_EQ(sidebar().speakerCheckMs(), 3000);

  // The video-broadcasting speaker takes the oldest chain item at the check;
  // the next check is 3,000 ms later, and 2,000 ms after one that placed
  // nobody.
  std::vector<bool> placed;
  std::vector<int32_t> left;
  for (int i = 0; i < 8; ++i) {
    placed.push_back(relay.onTimer(1000));
    left.push_back(sidebar().speakerCheckMs());
  }
  EXPECT_EQ(placed, (std::vector<bool>{false, false, true, false, false, false, false, false}));
  EXPECT_EQ(left, (std::vector<int32_t>{2000, 1000, 3000, 2000, 1000, 2000, 1000, 2000}));
  EXPECT_EQ(relay.streams(), "[1][8][3][4][5][6]");
  EXPECT_EQ(relay.stackText(), "[8][3][4][5][6][2][7]");
}

TEST_F(SidebarTest, SpeakerWithoutVideoOrFreeItem) {
  relay.selectPresenter(0, 1);
  relay.participants[8] = participant(8, false, 5);
  relay.updatePresenters(8);
  relay.tick(3);
  EXPECT_EQ(sidebar().speakerCheckMs(), 2000);  // only video broadcasters pass
  EXPECT_EQ(relay.streams(), "[1][2][3][4][5][6]");

  // With an empty chain item nobody is placed: the next update fills it.
  TestRelay few(100);
  few.updateSettings(0, 0, 6, false, false);
  few.populate(1, 3);
  few.selectPresenter(0, 1);
  few.participants[3] = participant(3, true, 5);
  few.updatePresenters(3);
  EXPECT_EQ(few.streams(), "[1][2][3][0][0][0]");
  few.tick(3);
  EXPECT_EQ(dynamic_cast<gn::ViE::SidebarLayout&>(few.layout()).speakerCheckMs(), 2000);
}

TEST_F(SidebarTest, ForwardRewindHead) {
  qrv_test::ScopedCapture capture;
  relay.rewind(true, 2);
  EXPECT_EQ(rewindLines(capture),
            (std::vector<std::string>{"Full snapshot: [4][5][6][7][8]", "Remained snapshot: [7][8]",
                                      "Rewind head is set to source#0", "Updating source#0 with session=7",
                                      "Shifted head to 1", "Updating source#1 with session=8", "Shifted head to 2"}));
  EXPECT_EQ(sidebar().rewindHead(), 2);
  EXPECT_EQ(sidebar().rewindDirection(), 1);
  // The main stream stays on its session while rewinding.
  EXPECT_EQ(relay.streams(), "[1][7][8][4][5][6]");
  EXPECT_EQ(relay.selections(), (TestRelay::Selections{{0, 1}}));

  // The other way shifts the head once first.
  qrv_test::ScopedCapture back;
  relay.rewind(false, 1);
  EXPECT_EQ(rewindLines(back),
            (std::vector<std::string>{"Full snapshot: [3][4][5][6][7]", "Remained snapshot: [3]", "Shifted head to 1",
                                      "Updating source#1 with session=3", "Shifted head to 0"}));
  EXPECT_EQ(relay.streams(), "[1][7][3][4][5][6]");
}

TEST_F(SidebarTest, BackRewindHeadAndRemainders) {
  qrv_test::ScopedCapture capture;
  relay.rewind(false, 1);
  EXPECT_EQ(rewindLines(capture),
            (std::vector<std::string>{"Full snapshot: [8][2][3][4][5]", "Remained snapshot: [8]",
                                      "Rewind head is set to source#4", "Updating source#4 with session=8",
                                      "Shifted head to 3"}));
  EXPECT_EQ(relay.streams(), "[1][2][3][4][5][8]");

  // More positions than the chain holds: the head moves by the remainder
  // first. A new configuration starts a new rewind sequence.
  relay.updateSettings(0, 0, 6, false, true);
  EXPECT_EQ(sidebar().rewindHead(), -1);
  qrv_test::ScopedCapture more;
  relay.rewind(true, 7);
  const auto lines = rewindLines(more);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "Rewind head is set to source#0");
  EXPECT_EQ(lines[3], "Updating rewind head with offset of 2");
  EXPECT_EQ(sidebar().rewindHead(), 2);
}

TEST_F(SidebarTest, MainPinReturnsAfterRewinding) {
  relay.selectPresenter(2, 5);
  EXPECT_EQ(relay.streams(), "[0][2][5][4][3][6]");
  relay.selectPresenter(0, 3);
  // The pinned session is the main stream; the primary presenter it replaced
  // takes its chain item.
  EXPECT_EQ(relay.streams(), "[3][2][5][4][1][6]");
  EXPECT_EQ(relay.last().primarySessionId, 3u);

  relay.rewind(true, 1);
  EXPECT_EQ(relay.selections(), (TestRelay::Selections{{0, 3}}));
  relay.tick(3);
  EXPECT_FALSE(relay.isRewinding());
  EXPECT_EQ(relay.rewindsFinished, 1);
  EXPECT_EQ(relay.selections(), (TestRelay::Selections{{0, 3}}));
  EXPECT_EQ(relay.last().streams.front(), 3u);
}

TEST_F(SidebarTest, LeavingChainItemIsRefilled) {
  qrv_test::ScopedCapture capture;
  relay.participants.erase(4);
  relay.updatePresenters(0);
  EXPECT_TRUE(capture->contains("Removing session(4) from chain items"));
  EXPECT_EQ(relay.streams(), "[0][2][3][7][5][6]");
  EXPECT_EQ(relay.stack().indexOf(4), -1);

  // The primary presenter leaving leaves the main stream without a session.
  relay.participants.erase(1);
  relay.updatePresenters(0);
  EXPECT_EQ(relay.primaryPresenter(), 0u);
}

TEST(SidebarLayout, UserPresentingShowsASubstitute) {
  TestRelay relay(10);
  relay.updateSettings(0, 0, 6, false, false);
  relay.participants[10] = participant(10);
  relay.populate(11, 12);
  ASSERT_EQ(relay.primaryPresenter(), 10u);
  EXPECT_EQ(relay.last().substituteSessionId, 11u);
  EXPECT_EQ(relay.streams(), "[0][11][12][0][0][0]");

  // The substitute goes when it leaves; with a chain of one the chain items
  // are emptied.
  relay.participants.erase(11);
  relay.updatePresenters(0);
  EXPECT_EQ(relay.last().substituteSessionId, 12u);
  EXPECT_EQ(relay.streams(), "[0][0][0][0][0][0]");

  // Someone with a video entry is no substitute.
  TestRelay other(10);
  other.updateSettings(0, 0, 6, false, false);
  other.participants[10] = participant(10);
  other.participants[11] = participant(11);
  other.participants[11].mediaStates[4] = 0;
  other.updatePresenters(0);
  EXPECT_EQ(other.last().substituteSessionId, 0u);
  EXPECT_EQ(other.streams(), "[0][11][0][0][0][0]");
}

}  // namespace
