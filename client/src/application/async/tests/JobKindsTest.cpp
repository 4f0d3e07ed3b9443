// Every job kind on the fake clock. The list passes at 120, 240, ... ms after
// the start of each test; a job added at 0 is first stepped at 120.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeClockFixture.h"

namespace {

using Events = std::vector<std::pair<std::string, async::TickMs>>;
using JobKinds = FakeClockTest;

TEST_F(JobKinds, DeferRunsOnTheFirstPassAfterItsDelay) {
  struct Row {
    const char* name;
    uint32_t delay;
    async::TickMs expectedAt;
  };
  const Row rows[] = {
      {"no delay: next pass", 0, 120},
      {"1 ms: the pass after the first step", 1, 240},
      {"1000 ms after the first step (120)", 1000, 1200},
      {"exactly on a pass", 1080, 1200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    events.clear();
    async::defer(note("run"), row.delay);
    runFor(3000);
    EXPECT_EQ(events, (Events{{"run", row.expectedAt}}));
    EXPECT_EQ(list().size(), 0u);
  }
}

TEST_F(JobKinds, DeferArgumentOrdersAreTheSame) {
  async::defer(note("callable first"), 200);
  async::defer(200, note("delay first"));
  async::defer(note("no delay"));
  list().push(std::make_shared<async::deferTask>(note("task, callable first"), 200));
  list().push(std::make_shared<async::deferTask>(200, note("task, delay first")));
  runFor(1000);
  EXPECT_EQ(events, (Events{{"no delay", 120},
                            {"callable first", 360},
                            {"delay first", 360},
                            {"task, callable first", 360},
                            {"task, delay first", 360}}));
}

TEST_F(JobKinds, CancelledDeferNeverCalls) {
  // Cancelled while waiting: finishes at once and the next pass drops it.
  auto waiting = std::make_shared<async::deferTask>(1000, note("waiting"));
  list().push(waiting);
  runFor(240);
  ASSERT_FALSE(waiting->isFinished());
  waiting->cancel();
  EXPECT_TRUE(waiting->isFinished());

  // Cancelled before its first step (an owner that cancels in the same pass
  // that queued it): finished at once too, so a drain at exit right after
  // counts nothing left.
  auto unstarted = std::make_shared<async::deferTask>(500, note("unstarted"));
  list().push(unstarted);
  unstarted->cancel();
  EXPECT_TRUE(unstarted->isFinished());
  EXPECT_EQ(list().drain(), 0u);

  runFor(2000);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(list().size(), 0u);
}

TEST_F(JobKinds, PeriodicCallsEveryIntervalUntilItsCallableSaysNo) {
  struct Row {
    const char* name;
    uint32_t interval;
    int answersTrue;  // calls that answer true before the one that answers false
    std::vector<async::TickMs> expectedCalls;
  };
  const Row rows[] = {
      {"false on the first call: called once", 300, 0, {480}},
      {"three times true, then false", 300, 3, {480, 840, 1200, 1560}},
      // Interval 0 is taken as 1 ms: once per pass, never a busy loop.
      {"interval 0", 0, 2, {240, 360, 480}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    std::vector<async::TickMs> calls;
    int left = row.answersTrue;
    auto task = std::make_shared<async::periodicTask>(
        [&] {
          calls.push_back(elapsed());
          return left-- > 0;
        },
        row.interval);
    list().push(task);
    runFor(3000);
    EXPECT_EQ(calls, row.expectedCalls);
    EXPECT_TRUE(task->isFinished());
    EXPECT_EQ(list().size(), 0u);
  }
}

TEST_F(JobKinds, CancellablePeriodicStopsWhenCancelled) {
  // Cancelled inside its own callable: not called again.
  std::shared_ptr<async::cancellablePeriodicTask> self;
  int selfCalls = 0;
  self = std::make_shared<async::cancellablePeriodicTask>(100, [&] {
    if (++selfCalls == 2) self->cancel();
  });
  list().push(self);

  // Cancelled by its owner between calls: finished at once, so a drain right
  // after the cancel counts nothing left; the list lets it go at its next pass.
  int ownerCalls = 0;
  auto owned = std::make_shared<async::cancellablePeriodicTask>(200, [&] { ++ownerCalls; });
  list().push(owned);

  runFor(500);
  EXPECT_EQ(ownerCalls, 1);  // first step at 120, called at 360
  owned->cancel();
  EXPECT_TRUE(owned->isFinished());
  runFor(120);
  runFor(2000);
  EXPECT_EQ(ownerCalls, 1);
  EXPECT_EQ(selfCalls, 2);
  EXPECT_TRUE(self->isFinished());
  EXPECT_EQ(list().size(), 0u);
  self.reset();  // the callable holds a reference to its own task
}

TEST_F(JobKinds, ThrottleTurnsABurstIntoOneCall) {
  struct Row {
    const char* name;
    bool leading;
    async::TickMs expectedCall;
  };
  const Row rows[] = {
      {"trailing: at the end of the window opened by the first request", false, 360},
      {"leading: at the first request", true, 50},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    events.clear();
    auto throttle = std::make_shared<async::throttleCallTask>(300, note("call"), row.leading);
    list().push(throttle);
    advance(50);
    for (int i = 0; i < 5; ++i) {
      throttle->request();
      runFor(40);
    }
    runFor(1000);
    EXPECT_EQ(events, (Events{{"call", row.expectedCall}}));
    EXPECT_FALSE(throttle->pending());

    // The window has ended: the next request opens a new one.
    events.clear();
    throttle->request();
    runFor(1000);
    EXPECT_EQ(events.size(), 1u);
  }
}

TEST_F(JobKinds, StoppedThrottleMakesNoFurtherCallAndIsFinishedAtOnce) {
  // A stopped throttle has no call left to make, so it does not wait out an
  // open window: it is finished at the stop (inside the window opened at
  // 120), and the list lets it go at its next pass.
  struct Row {
    const char* name;
    bool leading;
    bool openWindow;      // requested at 120, stopped at 220
    bool requestAfter;    // requested again right after the stop
    Events calls;
  };
  const Row rows[] = {
      {"trailing, inside its window", false, true, false, {}},
      {"leading, inside its window", true, true, false, {{"call", 120}}},
      {"trailing, inside its window, then requested", false, true, true, {}},
      {"idle", false, false, false, {}},
      {"idle, then requested", false, false, true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    events.clear();
    auto throttle = std::make_shared<async::throttleCallTask>(300, note("call"), row.leading);
    list().push(throttle);
    runFor(120);
    if (row.openWindow) throttle->request();
    runFor(100);
    throttle->stop();
    if (row.requestAfter) throttle->request();
    EXPECT_TRUE(throttle->isFinished());
    runFor(20);  // the pass at 240
    EXPECT_TRUE(throttle->isFinished());
    runFor(1000);
    EXPECT_EQ(events, row.calls);
    EXPECT_EQ(list().size(), 0u);
  }
}

TEST_F(JobKinds, CompletionCallbackRunsOnceTheJobHasFinished) {
  auto awaited = std::make_shared<async::deferTask>(500, note("awaited"));
  async::addCompletionCallback(awaited, note("callback"));
  runFor(1000);
  EXPECT_TRUE(events.empty());  // the awaited job is not on the list
  list().push(awaited);
  const async::TickMs addedAt = elapsed();
  runFor(1500);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "awaited");
  EXPECT_EQ(events[1].first, "callback");
  EXPECT_GE(events[0].second, addedAt + 500);
  EXPECT_EQ(events[1].second, events[0].second + 120);
  EXPECT_EQ(list().size(), 0u);
}

TEST_F(JobKinds, WaitForRunsItsActionOnceTheConditionHolds) {
  bool ready = true;
  async::waitFor([&] { return ready; }, note("already true"));
  int tries = 0;
  async::waitFor([&] { return ++tries == 3; }, note("third try"));
  runFor(1000);
  EXPECT_EQ(events, (Events{{"already true", 120}, {"third try", 360}}));
  EXPECT_EQ(tries, 3);
  EXPECT_EQ(list().size(), 0u);
}

TEST_F(JobKinds, WaitForWithTimeoutReportsOnce) {
  struct Row {
    const char* name;
    uint32_t limit;
    uint32_t initialDelay;
    int holdsOnTry;  // 0: never
    std::vector<async::TickMs> expectedTries;
    Events expectedResult;
  };
  const Row rows[] = {
      {"holds at once", 1000, 0, 1, {120}, {{"true", 120}}},
      {"holds on the third try", 1000, 0, 3, {120, 240, 360}, {{"true", 360}}},
      {"never holds: false once the limit has passed",
       300, 0, 0, {120, 240, 360, 480}, {{"false", 480}}},
      {"limit 0: one try", 0, 0, 0, {120}, {{"false", 120}}},
      // No try during the delay; false about limit + delay after the first step.
      {"initial delay 500, never holds", 300, 500, 0,
       {720, 840, 960, 1080}, {{"false", 1080}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    events.clear();
    std::vector<async::TickMs> tries;
    async::waitForWithTimeout(
        [&] {
          tries.push_back(elapsed());
          return static_cast<int>(tries.size()) == row.holdsOnTry;
        },
        [&](bool held) { note(held ? "true" : "false")(); }, row.limit, row.initialDelay);
    runFor(3000);
    EXPECT_EQ(tries, row.expectedTries);
    EXPECT_EQ(events, row.expectedResult);
    EXPECT_EQ(list().size(), 0u);
  }
}

TEST_F(JobKinds, WaitForWithTimeoutArgumentOrdersAreTheSame) {
  auto never = [] { return false; };
  auto report = [this](const char* form) {
    return [this, form](bool held) { note(std::string(form) + (held ? " true" : " false"))(); };
  };
  async::waitForWithTimeout(never, report("result first"), 300, 500);
  async::waitForWithTimeout(never, 300, 500, report("result last"));
  async::waitForWithTimeout(never, 300, report("no delay"));
  runFor(3000);
  EXPECT_EQ(events, (Events{{"no delay false", 480},
                            {"result first false", 1080},
                            {"result last false", 1080}}));
}

}  // namespace
