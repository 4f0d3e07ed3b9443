// Task threads: wakes, failing tasks, dropped work on stop, and sync's bounds.
#include "libglintor/GlintorTaskThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "GlintorTestSupport.h"
#include "capture/DesktopCaptureThread.h"
#include "capture/tests/CaptureFakes.h"
#include "qrv_test/LogCapture.h"

using namespace std::chrono_literals;
using glintor_test::eventually;

namespace glintor_task_thread_test {

size_t countOf(qrv_test::ScopedCapture& log, const std::string& text) {
  size_t n = 0;
  for (const auto& m : log->messages())
    if (m == text) ++n;
  return n;
}

// A queue that the test runs by hand and that counts its wakes.
class ManualQueue : public Glintor::ATaskThread {
 public:
  std::atomic<int> wakes{0};

 protected:
  void wake() override { ++wakes; }
  bool queueRunning() override { return true; }
};

struct Latch {
  std::promise<void> opened;
  std::shared_future<void> gate{opened.get_future().share()};
  void open() { opened.set_value(); }
  void wait() const { gate.wait(); }
};

TEST(TaskThread, PostingToAnEmptyQueueWakesOnceAndFailingTasksDoNotStopTheQueue) {
  qrv_test::ScopedCapture log;
  RefObj::Ptr holder = RefObj::Ptr::adopt(new ManualQueue);
  auto& queue = *holder.as<ManualQueue>();
  std::vector<std::string> ran;
  queue.post([&] { ran.push_back("first"); });
  queue.post([&] { throw std::runtime_error("bad block"); });
  EXPECT_EQ(queue.wakes.load(), 1) << "the second post found the queue busy";
  queue.post(nullptr);  // an empty callable fails like a throwing one
  queue.post([&] {
    ran.push_back("second");
    // Work added while the queue runs runs in the same pass.
    queue.post([&] { ran.push_back("third"); });
  });
  queue.processQueue();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_TRUE(log->contains("Exception in DEC task: bad block"));
  EXPECT_TRUE(log->contains("Exception in DEC task: bad_function_call"));
  EXPECT_EQ(queue.queued(), 0u);
  queue.post([] {});
  EXPECT_EQ(queue.wakes.load(), 2) << "empty again: the next post wakes";
}

TEST(TaskThread, StoppingAStandardThreadDropsWhatIsStillQueued) {
  qrv_test::ScopedCapture log;
  RefObj::Ptr holder = RefObj::Ptr::adopt(new Glintor::StdTaskThread("GNT"));
  auto& thread = *holder.as<Glintor::StdTaskThread>();
  thread.start();
  Latch started, go;
  std::atomic<int> ran{0};
  thread.post([&] {
    started.open();
    go.wait();
  });
  started.wait();
  for (int i = 0; i < 3; ++i) thread.post([&] { ++ran; });
  thread.stop(false);
  go.open();
  thread.stop(true);
  EXPECT_EQ(ran.load(), 0);
  // One line per dropped task; the logger folds the repeats.
  EXPECT_EQ(countOf(log, "Tasks queue is not empty"), 1u);
  EXPECT_TRUE(log->contains("The previous message repeated 2 times"));
  EXPECT_TRUE(log->contains("Finished"));
}

TEST(TaskThread, SyncWaitsForEarlierWorkAndIsBoundedEverywhereElse) {
  qrv_test::ScopedCapture log;
  RefObj::Ptr holder = RefObj::Ptr::adopt(new Glintor::StdTaskThread("GNT"));
  auto& thread = *holder.as<Glintor::StdTaskThread>();

  thread.sync();  // not started: nothing to wait for
  thread.start();

  std::atomic<bool> earlier{false};
  thread.post([&] {
    std::this_thread::sleep_for(20ms);
    earlier = true;
  });
  thread.sync();
  EXPECT_TRUE(earlier.load()) << "sync returned before the earlier task ran";

  // On the queue's own thread sync would wait for itself.
  std::atomic<bool> inner{false};
  thread.post([&] {
    thread.sync();
    inner = true;
  });
  ASSERT_TRUE(eventually([&] { return inner.load(); }));

  // A queue held up longer than the limit: sync gives up and says so.
  Latch go;
  thread.post([&] { go.wait(); });
  thread.setSyncLimit(50ms);
  thread.sync();
  go.open();
  thread.setSyncLimit(Glintor::ATaskThread::kDefaultSyncLimit);
  thread.sync();
  thread.stop(true);
  thread.sync();  // stopped

  size_t skippedNotRunning = 0, skippedOwn = 0, late = 0;
  for (const auto& m : log->messages()) {
    if (m.find("sync() - the queue's thread does not run, skipped") != std::string::npos) ++skippedNotRunning;
    if (m.find("sync() - called on the queue's own thread, skipped") != std::string::npos) ++skippedOwn;
    if (m.find("sync() - queue not reached in 50 ms, go on") != std::string::npos) ++late;
  }
  EXPECT_EQ(skippedNotRunning, 2u);
  EXPECT_EQ(skippedOwn, 1u);
  EXPECT_EQ(late, 1u);
}

TEST(TaskThread, CaptureTaskThreadRunsOnTheCaptureThreadAndSkipsSyncWhenItIsStopped) {
  qrv_test::ScopedCapture log;
  RefObj::Ptr holder = RefObj::Ptr::adopt(new Glintor::DCTaskThread(&GNDesktopCaptureThread::global));
  auto& tasks = *holder.as<Glintor::DCTaskThread>();

  // No capture thread: the task waits and sync does not hang.
  std::atomic<int> ran{0};
  std::atomic<std::thread::id> where{};
  tasks.post([&] { ++ran; });
  tasks.sync();
  EXPECT_EQ(ran.load(), 0);

  auto platform = std::make_shared<capture_test::FakePlatform>();
  platform->monitorScript = {capture_test::monitor(1, 0, 0, 640, 480)};
  GNDesktopCaptureThread* capture = GNDesktopCaptureThread::create(nullptr, 3600 * 1000, platform, [] { return 0; });
  GNDesktopCaptureThread::setGlobal(capture);
  capture->start();
  ASSERT_TRUE(eventually([&] { return capture->isRunning(); }));
  tasks.post([&] {
    where = std::this_thread::get_id();
    ++ran;
  });
  tasks.sync();
  EXPECT_EQ(ran.load(), 2) << "the missed wake is made up by the next post";
  EXPECT_NE(where.load(), std::this_thread::get_id());

  capture->stop();
  tasks.sync();
  GNDesktopCaptureThread::setGlobal(nullptr);
  GNDesktopCaptureThread::release(capture);
  size_t skipped = 0;
  for (const auto& m : log->messages())
    if (m.find("sync() - the queue's thread does not run, skipped") != std::string::npos) ++skipped;
  EXPECT_EQ(skipped, 2u) << "before the capture thread ran and after it stopped";
}

}  // namespace glintor_task_thread_test
