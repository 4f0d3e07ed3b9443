// The attention count: the dock's badge and the main window's flag for ten
// seconds on each change to a count other than zero.
#include <gtest/gtest.h>

#include "MeetingFixture.h"
#include "meeting/attention/AttentionController.h"

namespace qrv_test {
namespace {

class AttentionControllerTest : public MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    attention = std::make_shared<AttentionController::AttentionController>();
    attention->setActions({[this](uint32_t n) { calls.push_back("badge " + std::to_string(n)); },
                           [this](int kind) { calls.push_back("flash " + std::to_string(kind)); }});
  }
  std::shared_ptr<AttentionController::AttentionController> attention;
  std::vector<std::string> calls;
};

TEST_F(AttentionControllerTest, ACountShowsOnTheBadgeAndFlagsTheWindowForTenSeconds) {
  const struct Step {
    uint32_t count;
    async::TickMs after;  // ms run after the step
    std::vector<std::string> calls;
  } steps[] = {
      {1, 9900, {"badge 1", "flash 1"}},
      {1, 0, {"flash 0"}},  // the same count: only the flag goes
      // The first count's stop, queued ten seconds before, comes first.
      {3, 10200, {"badge 3", "flash 1", "flash 0", "flash 0"}},
      {0, 0, {"badge 0", "flash 0"}},
      {0, 0, {"flash 0"}},
  };
  for (const Step& s : steps) {
    calls.clear();
    attention->setAttention(s.count);
    runFor(s.after);
    EXPECT_EQ(calls, s.calls) << s.count;
    EXPECT_EQ(attention->attention(), s.count);
  }
  // Each change queues its own stop, ten seconds after it.
  calls.clear();
  attention->setAttention(2);
  runFor(5000);
  attention->setAttention(4);
  runFor(5300);
  EXPECT_EQ(calls, (std::vector<std::string>{"badge 2", "flash 1", "badge 4", "flash 1", "flash 0"}));
}

TEST_F(AttentionControllerTest, OutsideAMeetingTheTotalCountsAndWindowsWithoutSmsChangeNothing) {
  attention->setAttention(5);
  calls.clear();
  attention->onWindowOpened("main");
  EXPECT_TRUE(calls.empty()) << "no SMS: the window's opening changes nothing";
  // Out of a meeting the total unread count (none here) is shown.
  attention->onMeetingStateChanged(false);
  EXPECT_EQ(attention->attention(), 0u);
  // A meeting starts: its own chat has nothing unread yet.
  attention->setAttention(5);
  attention->onMeetingStateChanged(true);
  EXPECT_EQ(attention->attention(), 0u);
  // A chat's count outside a meeting, or of no chat, is not the meeting's.
  attention->onChatUnreadChanged(nullptr, 7);
  EXPECT_EQ(attention->attention(), 0u);
}

TEST_F(AttentionControllerTest, SigningOutOrAMeetingChangeShowsWhatTheChatsReport) {
  // No one is signed in: a home-screen change shows the total (none here).
  attention->setAttention(5);
  attention->onHomeScreenChanged();
  EXPECT_EQ(attention->attention(), 0u);
  // No meeting: a meeting change shows the total, not a meeting chat's count.
  attention->setAttention(3);
  attention->onMeetingChanged();
  EXPECT_EQ(attention->attention(), 0u);
}

}  // namespace
}  // namespace qrv_test
