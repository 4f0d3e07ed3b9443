// The threads of a media engine's loop: a prompt start-up on the primary
// thread, a late one covered by the backup thread until it is interrupted
// and joined, and a stop while the start-up still runs, which waits for both
// threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "common/Logger.h"
#include "voip/src/EngineThreads.h"
#include "qrv_test/Eventually.h"

namespace engine_threads_test {

using gn::EngineThreads;

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  return qrv_test::eventually(done, limit);
}

// The messages of `all` that are in `wanted`, in log order.
std::vector<std::string> picked(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
  std::vector<std::string> out;
  for (auto& m : all)
    if (std::find(wanted.begin(), wanted.end(), m) != wanted.end()) out.push_back(m);
  return out;
}

enum class Served { Primary, Backup };

// An engine with nothing but its loop and its threads; the hooks count what
// they are asked to do.
struct TestEngine {
  explicit TestEngine(std::chrono::milliseconds limit) : threads(io, options(limit), hooks()) {}

  EngineThreads::Options options(std::chrono::milliseconds limit) {
    EngineThreads::Options o;
    o.primaryName = "  TST  ";
    o.backupName = " TST#2 ";
    o.logTag = "[TST]";
    o.startupLimit = limit;
    return o;
  }
  EngineThreads::Hooks hooks() {
    EngineThreads::Hooks h;
    h.enterThread = [this] { ++entered; };
    h.leaveThread = [this] { ++left; };
    h.startup = [this] {
      LOG_EVT("Starting");
      if (slowStartup) released.wait();
    };
    h.startupAborted = [this] { ++aborted; };
    h.stopped = [this] { ++stopJobs; };
    return h;
  }

  // Which thread serves a posted job (waits for it).
  Served servedBy() {
    std::promise<Served> answer;
    boost::asio::post(io, [&] {
      EXPECT_TRUE(threads.onEngineThread());
      answer.set_value(threads.onPrimaryThread() ? Served::Primary : Served::Backup);
    });
    auto future = answer.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
  }

  boost::asio::io_context io;
  bool slowStartup = false;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> entered{0};
  std::atomic<int> left{0};
  std::atomic<int> aborted{0};
  std::atomic<int> stopJobs{0};
  std::shared_ptr<int> owner = std::make_shared<int>(0);
  EngineThreads threads;
};

enum class Then {
  Stop,            // stop at once after start
  Release,         // let the start-up finish, then stop
  BusyBackup,      // the backup runs a long job when the start-up finishes
  StopWhileSlow,   // stop while the start-up still runs, release later
};

struct Case {
  const char* label;
  bool slowStartup;
  Then then;
  Served servedAfterStart;
  bool startedAtEnd;  // before the final stop
  int threads;        // that entered and left
  int aborted;
  std::vector<std::string> lines;  // in this order among kWatched
};

const std::vector<std::string> kWatched = {
    "[TST] Starting timeout",       "Starting",
    "Interrupting backup thread...", "Backup thread is interrupted",
    "Interrupted backup thread",     "Terminating backup thread...",
    "Backup thread is stopped",      "Backup thread terminated",
    "[TST] Stopping...",             "[TST] Stopped"};

const std::vector<std::string> kHandover = {
    "Interrupting backup thread...", "Backup thread is interrupted", "Interrupted backup thread",
    "Terminating backup thread...",  "Backup thread is stopped",     "Backup thread terminated"};

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class EngineThreadsTest : public ::testing::TestWithParam<Case> {};

TEST_P(EngineThreadsTest, StartAndStop) {
  const Case& c = GetParam();
  qrv_test::ScopedCapture log;
  TestEngine engine(c.slowStartup ? std::chrono::milliseconds(100) : std::chrono::milliseconds(30000));
  engine.slowStartup = c.slowStartup;

  engine.threads.start(engine.owner);
  EXPECT_EQ(engine.threads.started(), !c.slowStartup);
  EXPECT_EQ(engine.servedBy(), c.servedAfterStart);
  // While the start-up runs, a waited job answers its default at once.
  EXPECT_EQ(engine.threads.waited<int>(engine.owner, "A probe", -1, [] { return 1; }), c.slowStartup ? -1 : 1);

  switch (c.then) {
    case Then::Stop:
      break;
    case Then::Release:
      engine.release.set_value();
      ASSERT_TRUE(waitFor([&] { return log->contains("Backup thread terminated"); }));
      EXPECT_EQ(engine.servedBy(), Served::Primary);
      break;
    case Then::BusyBackup: {
      // A job the backup runs is not cut short by the handover.
      std::promise<void> inJob;
      std::atomic<bool> jobDone{false};
      std::promise<void> finishJob;
      boost::asio::post(engine.io, [&] {
        inJob.set_value();
        finishJob.get_future().wait();
        jobDone = true;
      });
      inJob.get_future().wait();
      engine.release.set_value();
      ASSERT_TRUE(waitFor([&] { return log->contains("Interrupting backup thread..."); }));
      EXPECT_FALSE(engine.threads.started());
      finishJob.set_value();
      ASSERT_TRUE(waitFor([&] { return log->contains("Backup thread terminated"); }));
      EXPECT_TRUE(jobDone);
      EXPECT_EQ(engine.servedBy(), Served::Primary);
      break;
    }
    case Then::StopWhileSlow: {
      auto stopped = std::async(std::launch::async, [&] { engine.threads.stop(engine.owner); });
      // Stop waits for the primary thread, still inside the start-up.
      EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
      engine.release.set_value();
      ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
      break;
    }
  }
  EXPECT_EQ(engine.threads.started(), c.startedAtEnd);
  engine.threads.stop(engine.owner);
  EXPECT_FALSE(engine.threads.started());
  EXPECT_FALSE(engine.threads.running());

  // Every thread has ended: none holds the owner, each left as it entered.
  EXPECT_EQ(engine.owner.use_count(), 1);
  EXPECT_EQ(engine.entered, c.threads);
  EXPECT_EQ(engine.left, c.threads);
  EXPECT_EQ(engine.aborted, c.aborted);
  EXPECT_EQ(engine.stopJobs, 1);
  EXPECT_EQ(picked(log->messages(), kWatched), c.lines);

  // A stopped engine starts again, promptly now.
  engine.slowStartup = false;
  engine.threads.start(engine.owner);
  EXPECT_TRUE(engine.threads.started());
  EXPECT_EQ(engine.servedBy(), Served::Primary);
  engine.threads.stop(engine.owner);
  EXPECT_EQ(engine.owner.use_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineThreadsTest,
    ::testing::Values(
        Case{"PromptStart", false, Then::Stop, Served::Primary, true, 1, 0,
             {"Starting", "[TST] Stopping...", "[TST] Stopped"}},
        Case{"LatePrimaryHandsOverFromTheBackup", true, Then::Release, Served::Backup, true, 2, 0,
             concat({{"Starting", "[TST] Starting timeout"}, kHandover, {"[TST] Stopping...", "[TST] Stopped"}})},
        Case{"BackupInterruptedAfterItsRunningJob", true, Then::BusyBackup, Served::Backup, true, 2, 0,
             concat({{"Starting", "[TST] Starting timeout"}, kHandover, {"[TST] Stopping...", "[TST] Stopped"}})},
        Case{"StopWhileStartingWaitsForBothThreads", true, Then::StopWhileSlow, Served::Backup, false, 2, 1,
             {"Starting", "[TST] Starting timeout", "[TST] Stopping...", "[TST] Stopped", "[TST] Stopping...",
              "[TST] Stopped"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

}  // namespace engine_threads_test
