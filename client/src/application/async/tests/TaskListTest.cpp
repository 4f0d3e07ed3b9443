#include "async/TaskList.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "FakeClockFixture.h"
#include "async/CancellablePeriodicTask.h"
#include "async/CompletionCallbackTask.h"
#include "async/DeferTask.h"
#include "async/PeriodicTask.h"
#include "async/ThrottleCallTask.h"
#include "async/WaitForTask.h"
#include "async/WaitForWithTimeoutTask.h"
#include "qrv_test/LogCapture.h"
#include "qrv_test/UiLoop.h"

namespace {

// Finishes on its n-th step; records the list's generation at every step.
class ProbeJob : public async::job {
 public:
  explicit ProbeJob(int steps) : steps_(steps) {}
  std::vector<uint32_t> passes;
  std::vector<std::shared_ptr<async::job>> toAdd;

 protected:
  void run() override {
    BOOST_ASIO_CORO_REENTER(this) {
      for (;;) {
        passes.push_back(async::task_list::global().generation());
        for (auto& j : toAdd) async::task_list::add(j);
        toAdd.clear();
        if (static_cast<int>(passes.size()) == steps_) return;
        BOOST_ASIO_CORO_YIELD;
      }
    }
  }

 private:
  int steps_;
};

using TaskList = FakeClockTest;

TEST_F(TaskList, PassesAreAtLeast120msApartAndTheFirstStepPassesAtOnce) {
  async::task_list fresh;
  async::TickMs passAt[3] = {};
  int passes = 0;
  auto probe = std::make_shared<ProbeJob>(3);
  fresh.push(probe);
  for (int i = 0; i < 40 && passes < 3; ++i) {
    const uint32_t before = fresh.generation();
    fresh.step();
    if (fresh.generation() != before) passAt[passes++] = elapsed();
    advance(10);
  }
  ASSERT_EQ(passes, 3);
  EXPECT_EQ(passAt[0], 0u);
  EXPECT_EQ(passAt[1], 120u);
  EXPECT_EQ(passAt[2], 240u);
  EXPECT_EQ(probe->passes.size(), 3u);
  EXPECT_TRUE(probe->isFinished());
}

TEST_F(TaskList, JobAddedDuringAPassIsFirstSteppedByTheNextPass) {
  auto late = std::make_shared<ProbeJob>(1);
  auto adder = std::make_shared<ProbeJob>(2);
  adder->toAdd.push_back(late);
  async::task_list::add(adder);
  const uint32_t g = list().generation();

  runFor(120);  // one pass: the adder adds the late job
  ASSERT_EQ(adder->passes, (std::vector<uint32_t>{g}));
  EXPECT_TRUE(late->passes.empty());
  runFor(120);
  EXPECT_EQ(adder->passes, (std::vector<uint32_t>{g, g + 1}));
  EXPECT_EQ(late->passes, (std::vector<uint32_t>{g + 1}));
}

TEST_F(TaskList, FinishedJobsAreNotSteppedAgainAndAreReleased) {
  auto once = std::make_shared<ProbeJob>(1);
  std::weak_ptr<async::job> watch = once;
  async::task_list::add(once);
  runFor(360);
  EXPECT_EQ(once->passes.size(), 1u);
  EXPECT_EQ(list().size(), 0u);
  once.reset();
  EXPECT_TRUE(watch.expired());
}

TEST_F(TaskList, DrainReleasesWaitingJobsAndCountsThem) {
  // Two jobs that never finish, one that does.
  auto a = std::make_shared<ProbeJob>(1000);
  auto b = std::make_shared<ProbeJob>(1000);
  std::weak_ptr<async::job> wa = a, wb = b;
  async::task_list::add(a);
  async::task_list::add(b);
  async::task_list::add(std::make_shared<ProbeJob>(1));
  a.reset();
  b.reset();
  runFor(120);

  advance(1000);  // passes are due, so the drain's steps do run
  EXPECT_EQ(list().drain(), 2u);
  EXPECT_TRUE(wa.expired());
  EXPECT_TRUE(wb.expired());
  EXPECT_EQ(list().size(), 0u);
}

TEST_F(TaskList, DrainCountsNoJobThatFinishedSinceTheLastPass) {
  // Finished between passes (stepped by its owner), so still listed when the
  // application stops before the next pass is due.
  auto a = std::make_shared<ProbeJob>(2);
  auto waiting = std::make_shared<ProbeJob>(1000);
  async::task_list::add(a);
  async::task_list::add(waiting);
  runFor(120);
  EXPECT_TRUE(a->step());
  EXPECT_EQ(list().size(), 2u);
  qrv_test::ScopedCapture log;
  EXPECT_EQ(list().drain(), 1u);  // no pass was due: nothing stepped
  EXPECT_TRUE(log->contains("Incomplete tasks #1"));
  // Only the job left unfinished is named, by its class.
  EXPECT_TRUE(log->contains("Incomplete task: (anonymous namespace)::ProbeJob"));
  size_t named = 0;
  for (const auto& m : log->messages()) named += m.rfind("Incomplete task: ", 0) == 0;
  EXPECT_EQ(named, 1u);
  EXPECT_EQ(list().size(), 0u);
}

TEST_F(TaskList, DrainRightAfterACancelOrAStopCountsNothingLeft) {
  // Controllers cancel their periodic jobs and stop their throttles as the
  // application stops, usually between two passes: the drain that follows
  // steps nothing, and those jobs have nothing left to do.
  auto periodic = std::make_shared<async::cancellablePeriodicTask>(200, [] {});
  auto throttle = std::make_shared<async::throttleCallTask>(950, [] {}, false);
  async::task_list::add(periodic);
  async::task_list::add(throttle);
  runFor(120);
  throttle->request();  // a window open at the stop
  periodic->cancel();
  throttle->stop();
  qrv_test::ScopedCapture log;
  EXPECT_EQ(list().drain(), 0u);  // no pass was due: nothing stepped
  EXPECT_FALSE(log->contains("Incomplete tasks #1"));
  EXPECT_EQ(list().size(), 0u);
}

TEST_F(TaskList, DrainOfFinishedWorkReportsNothingLeft) {
  bool ran = false;
  async::defer([&] { ran = true; });
  advance(1000);
  EXPECT_EQ(list().drain(), 0u);
  EXPECT_TRUE(ran);
}

TEST_F(TaskList, StepOfAFinishedJobRunsNothing) {
  auto job = std::make_shared<ProbeJob>(1);
  EXPECT_TRUE(job->step());
  EXPECT_TRUE(job->step());
  EXPECT_EQ(job->passes.size(), 1u);
}

TEST_F(TaskList, IsDueAtTheEarliestDeadlineOfItsJobsButNoEarlierThanItsNextPass) {
  // Each job is first stepped by the pass at 120; the next pass may start at 240.
  using async::job;
  struct Row {
    const char* name;
    std::function<std::shared_ptr<job>()> make;
    async::TickMs dueAfterFirstPass;  // since the start; kDueNever as is
  };
  const auto nothing = [] {};
  const Row rows[] = {
      {"defer: its deadline", [&] { return std::make_shared<async::deferTask>(1000, nothing); },
       1120},
      {"defer before the next pass: the next pass",
       [&] { return std::make_shared<async::deferTask>(50, nothing); }, 240},
      {"periodic: its next call",
       [] { return std::make_shared<async::periodicTask>([] { return true; }, 5000); }, 5120},
      {"cancellable periodic: its next call",
       [&] { return std::make_shared<async::cancellablePeriodicTask>(3000, nothing); }, 3120},
      {"wait with a time limit, in its initial delay: the delay's end",
       [] {
         return std::make_shared<async::waitForWithTimeoutTask>([] { return false; },
                                                                [](bool) {}, 10000, 2000);
       },
       2120},
      {"wait with a time limit, polling: every pass",
       [] {
         return std::make_shared<async::waitForWithTimeoutTask>([] { return false; },
                                                                [](bool) {}, 10000, 0);
       },
       240},
      {"wait for a condition: every pass",
       [&] { return std::make_shared<async::waitForTask>([] { return false; }, nothing); }, 240},
      {"throttle without a request: never",
       [&] { return std::make_shared<async::throttleCallTask>(500, nothing, false); },
       job::kDueNever},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    const async::TickMs start = async::now();
    EXPECT_EQ(list().dueAt(), job::kDueNever) << "empty";
    auto j = row.make();
    list().push(j);
    // Only a throttle is never due before its first step: it has no request.
    EXPECT_EQ(list().dueAt(),
              row.dueAfterFirstPass == job::kDueNever ? job::kDueNever : start + 120)
        << "before its first step";
    runFor(120);
    const async::TickMs due = list().dueAt();
    EXPECT_EQ(due == job::kDueNever ? due : due - start, row.dueAfterFirstPass);
  }
}

TEST_F(TaskList, WorkGivenFromOutsideMakesTheListDueAgain) {
  using async::job;
  auto throttle = std::make_shared<async::throttleCallTask>(500, [] {}, false);
  auto deferred = std::make_shared<async::deferTask>(60000, [] {});
  list().push(throttle);
  list().push(deferred);
  runFor(120);
  const async::TickMs start = async::now() - 120;
  EXPECT_EQ(list().dueAt() - start, 60120u);
  throttle->request();  // at 120: its window ends at 620
  EXPECT_EQ(list().dueAt() - start, 620u);
  runFor(600);
  EXPECT_EQ(list().dueAt() - start, 60120u);
  // A cancelled job is due at once, so that the next pass lets it go.
  deferred->cancel();
  EXPECT_EQ(list().dueAt() - start, 840u);
  runFor(240);
  EXPECT_EQ(list().size(), 1u);
  throttle->stop();
  runFor(120);
  EXPECT_EQ(list().size(), 0u);
  EXPECT_EQ(list().dueAt(), job::kDueNever);
}

// Sends its request on its first step (keeping the waker the list gives it
// then) and finishes on the first step after the answer came.
class RequestJob : public async::job {
 public:
  int steps = 0;
  bool answered = false;
  async::waker request;

  void answer() {
    answered = true;
    request.wake();
  }

 protected:
  void run() override {
    ++steps;
    BOOST_ASIO_CORO_REENTER(this) {
      request = async::waker::current();
      while (!answered) BOOST_ASIO_CORO_YIELD;
    }
  }
};

// Dispatches what the main context has ready, idle sources among it; the
// task list itself is never stepped here.
void dispatch() { qrv_test::drainLoop(nullptr, 1000); }

// A job someone waits on goes on from the main context as soon as it is
// asked and as soon as its answer comes, and the callback waiting for it
// right after, without a pass; one nobody waits on keeps to the passes.
TEST_F(TaskList, AWaitedJobStepsAsSoonAsItsAnswerComesAndItsFollowerAfterIt) {
  const struct Case {
    const char* name;
    bool waited;
    int asks;  // soon steps asked before the main context runs
  } cases[] = {
      {"waited on", true, 1},
      {"asked twice", true, 2},
      {"nobody waits", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto j = std::make_shared<RequestJob>();
    int called = 0;
    list().push(j);
    for (int i = 0; i < c.asks; ++i) async::task_list::stepSoon(j);
    async::addCompletionCallback(j, [&called] { ++called; });
    const uint32_t passes = list().generation();
    dispatch();
    EXPECT_EQ(j->steps, c.waited ? 1 : 0);
    if (!c.waited) runFor(120);  // its request goes out in a pass
    ASSERT_EQ(j->steps, 1);
    j->answer();
    dispatch();
    EXPECT_EQ(j->isFinished(), c.waited);
    EXPECT_EQ(called, c.waited ? 1 : 0);
    if (c.waited) {
      EXPECT_EQ(list().generation(), passes);
    }
    // The passes still step it; a finished job and a called callback are
    // left alone by them, and by a late ask.
    async::task_list::stepSoon(j);
    runFor(240);
    dispatch();
    EXPECT_TRUE(j->isFinished());
    EXPECT_EQ(j->steps, 2);
    EXPECT_EQ(called, 1);
  }
}

// A job asked to step soon whose source never runs still moves with the
// passes, and an exit drain forgets what was asked.
TEST_F(TaskList, AWaitedJobStillMovesWithThePasses) {
  auto j = std::make_shared<RequestJob>();
  list().push(j);
  async::task_list::stepSoon(j);
  runFor(120);
  EXPECT_EQ(j->steps, 1);
  j->answered = true;
  runFor(120);
  EXPECT_TRUE(j->isFinished());
  auto left = std::make_shared<RequestJob>();
  async::task_list::stepSoon(left);
  list().drain();
  dispatch();
  EXPECT_EQ(left->steps, 0);
}

// A step that runs a nested main loop (a page's unload waits in one) is not
// stepped again from inside it, nor is any other job: what was asked
// meanwhile is stepped once the outer step has ended, a pass's or a soon
// one's.
TEST_F(TaskList, NoSoonStepRunsInsideAnotherStep) {
  struct NestingJob : async::job, std::enable_shared_from_this<NestingJob> {
    int steps = 0, depth = 0, deepest = 0, otherStepsInside = -1;
    std::shared_ptr<RequestJob> other;
    void run() override {
      ++steps;
      deepest = std::max(deepest, ++depth);
      if (steps == 1) {
        async::task_list::stepSoon(shared_from_this());
        other->answer();
        const int before = other->steps;
        dispatch();
        otherStepsInside = other->steps - before;
      }
      --depth;
      BOOST_ASIO_CORO_REENTER(this) {
        while (steps < 2) BOOST_ASIO_CORO_YIELD;
      }
    }
  };
  for (const bool inPass : {false, true}) {
    SCOPED_TRACE(inPass ? "in a pass" : "in a soon step");
    auto other = std::make_shared<RequestJob>();
    async::task_list::stepSoon(other);
    dispatch();
    ASSERT_EQ(other->steps, 1);
    auto nesting = std::make_shared<NestingJob>();
    nesting->other = other;
    if (inPass) {
      list().push(nesting);
      runFor(120);
    } else {
      async::task_list::stepSoon(nesting);
      dispatch();
    }
    EXPECT_EQ(nesting->deepest, 1);
    EXPECT_EQ(nesting->otherStepsInside, 0);
    dispatch();
    EXPECT_TRUE(nesting->isFinished());
    EXPECT_TRUE(other->isFinished());
  }
}

}  // namespace
