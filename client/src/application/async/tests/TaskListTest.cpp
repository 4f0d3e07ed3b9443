#include "async/TaskList.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FakeClockFixture.h"
#include "async/CancellablePeriodicTask.h"
#include "async/ThrottleCallTask.h"
#include "LogCapture.h"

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

}  // namespace
