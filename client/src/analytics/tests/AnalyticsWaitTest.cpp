// The close's wait for the analytics events still being sent.
#include <gtest/gtest.h>
#include <glib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeTicks.h"
#include "qrv_test/LogCapture.h"
#include "analytics/AnalyticsController.h"
#include "application/MessageWindow.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "qrv_test/UiLoop.h"

namespace {

class AnalyticsWait : public ::testing::Test {
 protected:
  void SetUp() override {
    async::setClock([this] { return now_; });
    now_ = analytics_test::nextTestTicks();
    async::task_list::global().step();
    // No application here: no preferences.
    Controllers::AnalyticsController::Neighbours n;
    n.preferences = []() -> const Controllers::Preferences* { return nullptr; };
    analytics_->setNeighbours(std::move(n));
  }
  void TearDown() override {
    async::task_list::global().drain();
    async::setClock(nullptr);
  }
  // Steps the task list every 10 ms of fake time.
  void runFor(async::TickMs ms) {
    for (const async::TickMs end = now_ + ms; now_ < end;) {
      now_ += 10;
      async::task_list::global().step();
    }
  }
  // Runs what was posted to the UI thread.
  void drainPosted() { qrv_test::drainLoop(qrv_test::contextOf(window_)); }

  Application::MessageWindow window_;
  async::TickMs now_ = 0;
  std::shared_ptr<Controllers::AnalyticsController> analytics_ =
      std::make_shared<Controllers::AnalyticsController>();
  std::vector<std::string> ran_;
};

TEST_F(AnalyticsWait, NothingPendingRunsAtOnce) {
  qrv_test::ScopedCapture log;
  analytics_->waitForComplete([&](bool flag) { ran_.push_back(flag ? "now(true)" : "now"); });
  EXPECT_EQ(ran_, std::vector<std::string>{"now"});
  runFor(3500);
  int lines = 0;
  for (const auto& m : log->messages()) lines += m.rfind("[analytics] ", 0) == 0;
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(log->contains("[analytics] Wait for complete"));
}

// Before start no dispatcher exists: events are reported as not sent, and an
// event sent at once is never reported, so the close waits out its limit.
TEST_F(AnalyticsWait, EventsWithoutADispatcherAreReportedAsNotSent) {
  qrv_test::ScopedCapture log;
  analytics_->postAppEvent("app_close", "", "");
  analytics_->postInMeetingEvent("record_on", "");
  EXPECT_EQ(analytics_->pendingSends(), 1u);
  analytics_->waitForComplete([&](bool) { ran_.push_back("quit"); });
  EXPECT_TRUE(ran_.empty());
  drainPosted();
  runFor(3500);
  EXPECT_EQ(ran_, std::vector<std::string>{"quit"});
  EXPECT_TRUE(log->contains("[analytics] Couldn't send event - no dispatcher"));
  EXPECT_TRUE(log->contains("[analytics] Couldn't post event - no dispatcher"));
  EXPECT_TRUE(log->contains("[analytics] Completed. Success=no"));
}

TEST_F(AnalyticsWait, CallablesJoinOneWaitThatEndsWhenTheEventsAreHandled) {
  qrv_test::ScopedCapture log;
  auto completion = analytics_->makeSendCompletion();
  EXPECT_EQ(analytics_->pendingSends(), 1u);
  analytics_->waitForComplete([&](bool) { ran_.push_back("first"); });
  analytics_->waitForComplete([&](bool) { ran_.push_back("second"); });
  runFor(500);
  EXPECT_TRUE(ran_.empty());
  completion(true);  // the back-end's report, on whichever thread it comes
  drainPosted();  // the handled event lowers the count on the UI thread
  runFor(200);
  EXPECT_EQ(ran_, (std::vector<std::string>{"first", "second"}));
  // One timed wait ends them both.
  int ends = 0;
  for (const auto& m : log->messages()) ends += m.rfind("[analytics] Completed.", 0) == 0;
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(log->contains("[analytics] Completed. Success=yes"));
  // The count never goes below zero.
  completion(false);
  drainPosted();
  EXPECT_EQ(analytics_->pendingSends(), 0u);
}

TEST_F(AnalyticsWait, GivesUpAfterTheTimeLimit) {
  qrv_test::ScopedCapture log;
  const auto neverCalled = analytics_->makeSendCompletion();
  analytics_->waitForComplete([&](bool) { ran_.push_back("quit"); });
  runFor(2900);
  EXPECT_TRUE(ran_.empty());
  runFor(300);
  EXPECT_EQ(ran_, std::vector<std::string>{"quit"});
  EXPECT_TRUE(log->contains("[analytics] Completed. Success=no"));
  drainPosted();
}

}  // namespace
