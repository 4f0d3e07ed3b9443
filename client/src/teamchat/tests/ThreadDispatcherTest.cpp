// The thread dispatcher: the holder and its one implementation, and tasks
// that reach the UI loop from a worker and from the UI thread itself.
#include "teamchat/ThreadDispatcher.h"

#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "qrv_test/LogCapture.h"

namespace thread_dispatcher_test {

long count(const std::vector<std::string>& lines, const std::string& text) {
  return std::count(lines.begin(), lines.end(), text);
}

TEST(ThreadDispatcher, OneHolderAndOneImplementationUntilTheTeardown) {
  qrv_test::ScopedCapture log;
  ThreadDispatcher* holder = ThreadDispatcher::instance();
  EXPECT_EQ(ThreadDispatcher::instance(), holder);
  EXPECT_EQ(holder->impl(), nullptr) << "the holder never makes the implementation itself";
  IThreadDispatcher* first = ThreadDispatcher::install();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ThreadDispatcher::install(), first) << "a second install keeps the first";
  EXPECT_EQ(count(log->messages(), "ThreadDispatcher::ThreadDispatcher()"), 1);

  ThreadDispatcher::destroy();
  EXPECT_FALSE(ThreadDispatcher::exists());
  EXPECT_EQ(count(log->messages(), "ThreadDispatcher::~ThreadDispatcher()"), 1);
  ThreadDispatcher::destroy();  // nothing left: nothing logged
  EXPECT_EQ(count(log->messages(), "ThreadDispatcher::~ThreadDispatcher()"), 1);
  EXPECT_EQ(ThreadDispatcher::instance()->impl(), nullptr) << "a new, empty holder";
  ThreadDispatcher::destroy();
}

TEST(ThreadDispatcher, TasksRunOnTheUiLoopInPostingOrderNeverInsideDispatch) {
  Application::MessageWindow window;
  IThreadDispatcher* dispatcher = ThreadDispatcher::install();
  const std::thread::id ui = std::this_thread::get_id();
  std::vector<std::string> ran;  // UI thread only
  bool wrongThread = false;

  // From the UI thread: nothing runs before dispatch returns.
  EXPECT_TRUE(dispatcher->dispatch([&] { ran.push_back("ui"); }));
  EXPECT_TRUE(ran.empty());
  // From a worker, several in a row; and an empty task, which is skipped.
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i)
      dispatcher->dispatch([&, i] {
        wrongThread = wrongThread || std::this_thread::get_id() != ui;
        ran.push_back("worker " + std::to_string(i));
      });
    dispatcher->dispatch(IThreadDispatcher::Task());
  });
  worker.join();
  Application::postQuitMessage(0);
  EXPECT_EQ(Application::runMessageLoop(), 0);
  EXPECT_FALSE(wrongThread);
  EXPECT_EQ(ran, (std::vector<std::string>{"ui", "worker 0", "worker 1", "worker 2", "worker 3", "worker 4"}));
  ThreadDispatcher::destroy();
}

TEST(ThreadDispatcher, DroppedTasksLetGoOfWhatTheyHoldAtOnceAndNeverRun) {
  Application::MessageWindow window;
  IThreadDispatcher* dispatcher = ThreadDispatcher::install();
  auto held = std::make_shared<int>(1);
  bool ran = false;
  dispatcher->dispatch([held, &ran] { ran = true; });
  dispatcher->dispatch([held, &ran] { ran = true; });
  EXPECT_EQ(held.use_count(), 3);
  ThreadDispatcher::dropPending();
  EXPECT_EQ(held.use_count(), 1);
  // A task posted afterwards still runs.
  bool later = false;
  dispatcher->dispatch([&later] { later = true; });
  Application::postQuitMessage(0);
  Application::runMessageLoop();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(later);
  ThreadDispatcher::destroy();
}

}  // namespace thread_dispatcher_test
