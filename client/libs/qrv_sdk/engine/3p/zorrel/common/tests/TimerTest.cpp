#include "common/Timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "common/Clock.h"
#include "common/EventLoop.h"

// The tests run the loop on their own thread: without an idle holder doLoop
// returns once no wait is pending, which is the proof that nothing more fires.
class TimerTest : public ::testing::Test {
 protected:
  ASIO::EventLoop loop{false};
  RefObj::Ptr timerRef = RefObj::Ptr::adopt(new ASIO::Timer(loop.m_ioService));
  ASIO::Timer& timer = *timerRef.as<ASIO::Timer>();
};

TEST_F(TimerTest, OneShotFiresOnce) {
  int calls = 0;
  const int64_t started = Utils::getUptimeMs();
  timer.start(20, [&] { ++calls; });
  EXPECT_TRUE(timer.active());
  loop.doLoop();
  EXPECT_EQ(calls, 1);
  EXPECT_GE(Utils::getUptimeMs() - started, 20);
  EXPECT_FALSE(timer.active());
}

TEST_F(TimerTest, PeriodicCountsEachPeriodFromTheCallbacksEnd) {
  std::vector<int64_t> at;
  timer.startPeriodic(20, [&] {
    at.push_back(Utils::getUptimeMs());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (at.size() == 4) timer.cancel();
  });
  loop.doLoop();
  ASSERT_EQ(at.size(), 4u);
  for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 30) << i;
}

TEST_F(TimerTest, RestartReplacesCallbackAndExpiry) {
  std::vector<std::string> calls;
  timer.start(10, [&] { calls.push_back("old"); });
  timer.start(30, [&] { calls.push_back("new"); });
  loop.doLoop();
  EXPECT_EQ(calls, std::vector<std::string>{"new"});
}

TEST_F(TimerTest, RestartAfterTheOldExpiryWasQueuedStillDropsIt) {
  // Both timers expire before the loop runs, so one reactor pass queues both
  // completions; the first one restarts the second, whose old completion is
  // then already on its way as a success. The restart must still win.
  RefObj::Ptr firstRef = RefObj::Ptr::adopt(new ASIO::Timer(loop.m_ioService));
  auto& first = *firstRef.as<ASIO::Timer>();
  std::vector<std::string> calls;
  int64_t restartedAt = 0, newAt = 0;
  first.start(1, [&] {
    restartedAt = Utils::getUptimeMs();
    timer.start(30, [&] {
      newAt = Utils::getUptimeMs();
      calls.push_back("new");
    });
  });
  timer.start(2, [&] { calls.push_back("old"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  loop.doLoop();
  EXPECT_EQ(calls, std::vector<std::string>{"new"});
  EXPECT_GE(newAt - restartedAt, 30);
}

TEST_F(TimerTest, CancelStopsAPendingWait) {
  bool fired = false;
  timer.start(10, [&] { fired = true; });
  timer.cancel();
  EXPECT_FALSE(timer.active());
  loop.doLoop();
  EXPECT_FALSE(fired);
}

TEST_F(TimerTest, CallbackMayRestartItsOwnTimer) {
  int calls = 0;
  std::function<void()> again = [&] {
    if (++calls < 3) timer.start(1, again);
  };
  timer.start(1, again);
  loop.doLoop();
  EXPECT_EQ(calls, 3);
}

TEST_F(TimerTest, CallbackExceptionsAreLogged) {
  struct Case {
    const char* label;
    ASIO::Timer::Callback callback;
    uint32_t level;
    const char* line;
  };
  const Case cases[] = {
      {"std", [] { throw std::runtime_error("cb failed"); }, Log::PNC,
       "Exception in timer callback: cb failed"},
      {"empty", nullptr, Log::PNC, "Exception in timer callback: bad_function_call"},
      {"other", [] { throw 1; }, Log::FLT, "Unknown exception in timer callback"},
  };
  for (const Case& c : cases) {
    qrv_test::ScopedCapture capture;
    timer.start(1, c.callback);
    loop.doLoop();
    bool found = false;
    for (auto& e : capture->entries()) found |= e.message == c.line && e.level == c.level;
    EXPECT_TRUE(found) << c.label;
  }
}

TEST_F(TimerTest, PendingWaitKeepsTheTimerAlive) {
  bool fired = false;
  timer.start(5, [&] { fired = true; });
  EXPECT_EQ(timer.refCount(), 2);
  timerRef.reset();  // the creator lets go; the wait still holds it
  loop.doLoop();
  EXPECT_TRUE(fired);
}
