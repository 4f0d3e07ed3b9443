// UI timers: the wait runs on the library's processor, the expiry on the
// test's own thread standing in for the UI thread.
#include <gtest/gtest.h>

#include <future>

#include "CallTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "ServiceTestSupport.h"
#include "common/Processor.h"
#include "spc/UITimer.h"

namespace {

using spc_test::EventClient;

class UITimers : public ::testing::Test {
 protected:
  void SetUp() override {
    processor.start();
    processor.waitStarted();
  }
  // Waits until everything posted to the processor so far has run.
  void drainProcessor() {
    std::promise<void> done;
    processor.post([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  RefObj::Ptr timer(std::function<bool()> fn, bool oneShot) {
    return RefObj::Ptr::adopt(new SPC::UICallTimer(client.netClient(), std::move(fn), oneShot));
  }

  ASIO::Processor processor{"PHONE"};
  EventClient client{processor};
};

TEST_F(UITimers, OneShotFiresOnceAndPeriodicUntilItAnswersFalse) {
  int shots = 0;
  RefObj::Ptr oneShot = timer([&] { return ++shots > 0; }, true);
  oneShot.as<SPC::UITimer>()->start(1);
  ASSERT_TRUE(client.pumpUntil([&] { return shots == 1; }));
  EXPECT_TRUE(oneShot.as<SPC::UITimer>()->running()) << "a true answer keeps it marked running";
  drainProcessor();
  client.turn();
  EXPECT_EQ(shots, 1);

  int ticks = 0;
  RefObj::Ptr periodic = timer([&] { return ++ticks < 3; }, false);
  periodic.as<SPC::UITimer>()->start(1);
  ASSERT_TRUE(client.pumpUntil([&] { return ticks == 3; }));
  EXPECT_FALSE(periodic.as<SPC::UITimer>()->running());
  // Expiries of the re-armed wait that were already on their way are dropped.
  for (int i = 0; i < 5; ++i) {
    drainProcessor();
    client.turn();
  }
  EXPECT_EQ(ticks, 3);
}

TEST_F(UITimers, StopDropsAnExpiryAlreadyQueued) {
  int ticks = 0;
  RefObj::Ptr t = timer([&] { return ++ticks > 0; }, false);
  t.as<SPC::UITimer>()->start(1);
  ASSERT_TRUE(spc_test::waitFor([&] { return client.queued() > 0; }));
  t.as<SPC::UITimer>()->stop();
  drainProcessor();
  client.turn();
  client.turn();
  EXPECT_EQ(ticks, 0);
}

TEST_F(UITimers, EmptyCallableStopsWithALogLine) {
  qrv_test::ScopedCapture log;
  RefObj::Ptr t = timer(nullptr, true);
  t.as<SPC::UITimer>()->start(1);
  ASSERT_TRUE(client.pumpUntil([&] { return !t.as<SPC::UITimer>()->running(); }));
  char line[96];
  std::snprintf(line, sizeof line, "SPC::UICallTimer[%p] expired without a callable, stop", t.get());
  EXPECT_TRUE(log->contains(line));
}

TEST_F(UITimers, NothingArrivesOnceTheClientLetTheNetworkSideGo) {
  int ticks = 0;
  RefObj::Ptr t = timer([&] { return ++ticks > 0; }, false);
  t.as<SPC::UITimer>()->start(1);
  ASSERT_TRUE(spc_test::waitFor([&] { return client.queued() > 0; }));
  client.shutdown();
  drainProcessor();
  client.turn();
  EXPECT_EQ(ticks, 0);
  // Its wait is let go only by a stop (a wait still armed when the processor
  // ends would keep the timer).
  t.as<SPC::UITimer>()->stop();
  drainProcessor();
}

}  // namespace
