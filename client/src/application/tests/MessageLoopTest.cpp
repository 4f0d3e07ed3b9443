/*
 * Runs the real message loop and checks that callables run on the UI thread in the order each
 * poster sent them, that task list passes stay 120 ms apart even when nothing is posted, and that
 * a quit ends the loop with its code. UiThread makes the window, queues a PassProbe and runs the
 * loop on a thread of its own. A test posts a quit, joins, and only then reads the probe's
 * vectors, since the UI thread writes them without a lock; the atomic count may be polled earlier.
 */
#include "application/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "application/MessageWindow.h"
#include "async/TaskList.h"

namespace message_loop_test {

using Clock = std::chrono::steady_clock;

// Records when the task list passes, and on which thread; finishes on request.
class PassProbe : public async::job {
 public:
  std::vector<Clock::time_point> passes;
  std::thread::id thread;
  bool offThread = false;
  std::atomic<int> count{0};
  bool done = false;

 protected:
  // Each pass re-enters after the last yield, so one turn of the loop is one pass; once done is
  // set the body runs out and the job finishes.
  void run() override {
    BOOST_ASIO_CORO_REENTER(this) {
      while (!done) {
        passes.push_back(Clock::now());
        offThread |= std::this_thread::get_id() != thread;
        ++count;
        BOOST_ASIO_CORO_YIELD;
      }
    }
  }
};

// Runs the message loop on its own thread, with the window made there.
class UiThread {
 public:
  explicit UiThread(std::shared_ptr<PassProbe> probe) : probe_(std::move(probe)) {
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] {
      Application::MessageWindow window;
      id_ = std::this_thread::get_id();
      probe_->thread = id_;
      async::task_list::add(probe_);
      ready.set_value();
      exitCode_ = Application::runMessageLoop();
      // Set before the drain, so that a further step would end the job instead of recording
      // another pass.
      probe_->done = true;
      async::task_list::global().drain();
    });
    // Until the window exists a posted callable would be freed unrun, and id() would still be
    // empty, so the constructor holds the test back here.
    started.wait();
  }
  ~UiThread() {
    if (thread_.joinable()) thread_.join();
  }
  int join() {
    // Blocks until the loop has ended, so a quit has to be posted first; exitCode_ needs no lock
    // after the join.
    thread_.join();
    return exitCode_;
  }
  std::thread::id id() const { return id_; }

 private:
  std::shared_ptr<PassProbe> probe_;
  std::thread thread_;
  std::thread::id id_;
  int exitCode_ = -1000;
};

// Holds trivially for an empty list or a single pass, so callers check the number of passes as
// well.
void expectPassesAtLeast120msApart(const std::vector<Clock::time_point>& passes) {
  // The list's clock counts whole milliseconds, so a gap may measure 1 ms short.
  for (size_t i = 1; i < passes.size(); ++i)
    EXPECT_GE(passes[i] - passes[i - 1], std::chrono::milliseconds(119)) << "pass " << i;
}

TEST(MessageLoop, CallablesFromThreeThreadsRunOnceEachInPostingOrder) {
  constexpr int kThreads = 3;
  constexpr int kPerThread = 1000;
  auto probe = std::make_shared<PassProbe>();
  UiThread ui(probe);

  // Touched only on the UI thread while the loop runs.
  std::vector<std::vector<int>> seen(kThreads);
  int offThread = 0;

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        Application::runOnUIThread([&, t, i, uiId = ui.id()] {
          seen[t].push_back(i);
          offThread += std::this_thread::get_id() != uiId;
        });
        // Spread the posts over about a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  for (auto& p : posters) p.join();
  Application::postQuitMessage(42);
  EXPECT_EQ(ui.join(), 42);

  EXPECT_EQ(offThread, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread)) << "thread " << t;
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
  EXPECT_FALSE(probe->offThread);
  EXPECT_GE(probe->passes.size(), 2u);
  expectPassesAtLeast120msApart(probe->passes);
}

TEST(MessageLoop, TaskListIsSteppedWithoutAnyMessage) {
  auto probe = std::make_shared<PassProbe>();
  UiThread ui(probe);
  // Nothing is posted: only the loop's own timer can wake it.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (probe->count < 5 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Application::postQuitMessage(0);
  EXPECT_EQ(ui.join(), 0);
  ASSERT_GE(probe->passes.size(), 5u);
  expectPassesAtLeast120msApart(probe->passes);
}

TEST(MessageLoop, QuitEndsTheLoopAfterWhatWasPostedBeforeIt) {
  std::vector<const char*> ran;
  int code = 0;
  {
    // The window is made on the test thread, so everything below is queued before the loop starts
    // and the outcome depends on order alone.
    Application::MessageWindow window;
    Application::runOnUIThread([&] { ran.push_back("before"); });
    window.post(nullptr);  // skipped
    Application::runOnUIThread([&] { throw std::runtime_error("boom"); });
    Application::runOnUIThread([&] { ran.push_back("after a throw"); });
    Application::postQuitMessage(7);
    Application::runOnUIThread([&] { ran.push_back("after the quit"); });
    code = Application::runMessageLoop();
  }
  EXPECT_EQ(code, 7);
  EXPECT_EQ(ran, (std::vector<const char*>{"before", "after a throw"}));
}

TEST(MessageLoop, WithoutAWindowTheLoopDoesNotRun) {
  EXPECT_EQ(Application::runMessageLoop(), -1);
}

}  // namespace message_loop_test
