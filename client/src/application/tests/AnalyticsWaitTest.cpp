// The close's wait for the analytics events still being sent.
#include <gtest/gtest.h>
#include <glib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../../../libs/qrv_sdk/engine/3p/zorrel/common/tests/LogCapture.h"
#include "analytics/AnalyticsController.h"
#include "application/MessageWindow.h"
#include "async/Clock.h"
#include "async/TaskList.h"

namespace {

class AnalyticsWait : public ::testing::Test {
 protected:
  void SetUp() override {
    async::setClock([this] { return now_; });
    // Later than every pass of an earlier test, so a pass is due at once.
    now_ = base_ += 10000000;
    async::task_list::global().step();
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
  void drainPosted() {
    while (g_main_context_iteration(static_cast<GMainContext*>(window_.context()), FALSE)) {
    }
  }

  Application::MessageWindow window_;
  async::TickMs now_ = 0;
  static inline async::TickMs base_ = 0;
  std::shared_ptr<Controllers::AnalyticsController> analytics_ =
      std::make_shared<Controllers::AnalyticsController>();
  std::vector<std::string> ran_;
};

TEST_F(AnalyticsWait, NothingPendingRunsAtOnce) {
  analytics_->waitForComplete([&] { ran_.push_back("now"); });
  EXPECT_EQ(ran_, std::vector<std::string>{"now"});
}

// No dispatcher is built: events are reported as not sent, and the close
// neither waits for them nor reports them as completed.
TEST_F(AnalyticsWait, EventsWithoutADispatcherAreReportedAsNotSent) {
  qrv_test::ScopedCapture log;
  analytics_->postAppEvent("app_close", "", "app_initiation", "");
  analytics_->postAppEvent("meeting_join", "", "meeting", "");
  EXPECT_EQ(analytics_->pendingEvents(), 0u);
  analytics_->waitForComplete([&] { ran_.push_back("quit"); });
  EXPECT_EQ(ran_, std::vector<std::string>{"quit"});
  drainPosted();
  runFor(3500);
  EXPECT_TRUE(log->contains("[analytics] Couldn't send event - no dispatcher"));
  EXPECT_TRUE(log->contains("[analytics] Couldn't post event - no dispatcher"));
  for (const auto& m : log->messages()) EXPECT_EQ(m.rfind("[analytics] Completed.", 0), std::string::npos) << m;
}

TEST_F(AnalyticsWait, CallablesJoinOneWaitThatEndsWhenTheEventsAreHandled) {
  qrv_test::ScopedCapture log;
  std::function<void()> completion = analytics_->makeSendCompletion();
  EXPECT_EQ(analytics_->pendingEvents(), 1u);
  analytics_->waitForComplete([&] { ran_.push_back("first"); });
  analytics_->waitForComplete([&] { ran_.push_back("second"); });
  runFor(500);
  EXPECT_TRUE(ran_.empty());
  completion();   // the back-end's report, on whichever thread it comes
  drainPosted();  // the handled event lowers the count on the UI thread
  runFor(200);
  EXPECT_EQ(ran_, (std::vector<std::string>{"first", "second"}));
  int waits = 0;
  for (const auto& m : log->messages()) waits += m == "[analytics] Wait for complete";
  EXPECT_EQ(waits, 1);
  EXPECT_TRUE(log->contains("[analytics] Completed. Success=yes"));
}

TEST_F(AnalyticsWait, GivesUpAfterTheTimeLimit) {
  qrv_test::ScopedCapture log;
  const std::function<void()> neverCalled = analytics_->makeSendCompletion();
  analytics_->waitForComplete([&] { ran_.push_back("quit"); });
  runFor(2900);
  EXPECT_TRUE(ran_.empty());
  runFor(300);
  EXPECT_EQ(ran_, std::vector<std::string>{"quit"});
  EXPECT_TRUE(log->contains("[analytics] Completed. Success=no"));
  drainPosted();
}

}  // namespace
