// An idle UI thread sleeps: with no job in the task list the message loop
// arms no timer, and it wakes only for what is posted; a job added from a
// dispatch brings the 120 ms passes back until it finishes, while jobs that
// wait for a distant deadline or for a request leave the loop asleep.
#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "async/DeferTask.h"
#include "async/TaskList.h"
#include "async/ThrottleCallTask.h"

namespace message_loop_idle_test {

using Clock = std::chrono::steady_clock;

// Polls of the UI thread's context that returned: its wake-ups.
std::atomic<int> g_wakes{0};

gint countingPoll(GPollFD* fds, guint count, gint timeout) {
  gint r = g_poll(fds, count, timeout);
  ++g_wakes;
  return r;
}

// Stepped by the task list until told to finish.
class Probe : public async::job {
 public:
  std::vector<Clock::time_point> passes;
  std::atomic<int> count{0};
  bool done = false;  // UI thread only

 protected:
  void run() override {
    BOOST_ASIO_CORO_REENTER(this) {
      while (!done) {
        passes.push_back(Clock::now());
        ++count;
        BOOST_ASIO_CORO_YIELD;
      }
    }
  }
};

// Runs a callable on the UI thread and waits for it.
template <class F>
auto onUi(F f) {
  std::promise<decltype(f())> result;
  auto answer = result.get_future();
  Application::runOnUIThread([&] {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      result.set_value();
    } else {
      result.set_value(f());
    }
  });
  return answer.get();
}

template <class Condition>
bool waitFor(Condition done) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!done() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// Wake-ups over a window in which the old loop woke about six times.
int wakesOverQuietWindow() {
  const int before = g_wakes;
  std::this_thread::sleep_for(std::chrono::milliseconds(750));
  return g_wakes - before;
}

TEST(MessageLoopIdle, SleepsWithoutJobsAndPassesWhileOneIsQueued) {
  std::promise<void> ready;
  auto started = ready.get_future();
  int exitCode = -1000;
  std::thread ui([&] {
    Application::MessageWindow window;
    g_main_context_set_poll_func(static_cast<GMainContext*>(window.context()), countingPoll);
    ready.set_value();
    exitCode = Application::runMessageLoop();
    async::task_list::global().drain();
  });
  started.wait();

  // Once what was posted has run, nothing wakes the loop.
  EXPECT_EQ(onUi([] { return async::task_list::global().size(); }), 0u);
  EXPECT_EQ(wakesOverQuietWindow(), 0);

  // A job added from a dispatch is stepped at once and then every 120 ms.
  auto probe = std::make_shared<Probe>();
  onUi([&] { async::task_list::add(probe); });
  ASSERT_TRUE(waitFor([&] { return probe->count >= 4; }));
  onUi([&] { probe->done = true; });
  ASSERT_TRUE(waitFor([] { return onUi([] { return async::task_list::global().size(); }) == 0; }));
  const auto passes = onUi([&] { return probe->passes; });
  for (size_t i = 1; i < passes.size(); ++i)
    EXPECT_GE(passes[i] - passes[i - 1], std::chrono::milliseconds(119)) << "pass " << i;

  // With the list empty again the loop sleeps again.
  EXPECT_EQ(wakesOverQuietWindow(), 0);

  // Jobs that wait for a distant deadline or for a call from outside do not
  // wake it either; the loop wakes for the deadline they are given.
  auto distant = std::make_shared<async::deferTask>(3600 * 1000, [] {});
  std::atomic<bool> throttled{false};
  auto throttle = std::make_shared<async::throttleCallTask>(200, [&] { throttled = true; }, false);
  onUi([&] {
    async::task_list::add(distant);
    async::task_list::add(throttle);
  });
  // Once a pass has stepped them: the deferred call then has its deadline.
  ASSERT_TRUE(waitFor([&] { return onUi([&] { return distant->dueAt() != async::job::kDueNow; }); }));
  EXPECT_EQ(wakesOverQuietWindow(), 0);
  onUi([&] { throttle->request(); });
  EXPECT_TRUE(waitFor([&] { return throttled.load(); }));
  onUi([&] {
    distant->cancel();
    throttle->stop();
  });
  ASSERT_TRUE(waitFor([] { return onUi([] { return async::task_list::global().size(); }) == 0; }));

  Application::postQuitMessage(3);
  ui.join();
  EXPECT_EQ(exitCode, 3);
}

}  // namespace message_loop_idle_test
