#include "common/Processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <system_error>

#include "qrv_test/LogCapture.h"
#include "common/Exception.h"
#include "common/Timer.h"

using qrv_test::ScopedCapture;

namespace processor_test {

// A worker whose hooks record what happened and can be told to fail.
class Worker : public ASIO::Processor {
 public:
  explicit Worker(const char* name) : Processor(name) {}
  std::function<void()> startHook;
  std::function<void()> stopHook;

 protected:
  void onStart() override {
    if (startHook) startHook();
  }
  void onStop() override {
    if (stopHook) stopHook();
  }
};

template <class F>
void runOn(ASIO::Processor& p, F f) {
  std::promise<void> done;
  boost::asio::post(p.m_ioService, [&] {
    f();
    done.set_value();
  });
  done.get_future().wait();
}

TEST(Processor, FailingStartHookStillStartsTheLoop) {
  struct Case {
    const char* label;
    std::function<void()> hook;
    const char* line;
  };
  const Case cases[] = {
      {"Exception", [] { Exception::raise("bad start"); },
       "Exception in Processor::onStart() - bad start"},
      {"std", [] { throw std::runtime_error("std start"); },
       "Error in Processor::onStart() - std start"},
      {"other", [] { throw 42; }, "Error in Processor::onStart() - UNKNOWN"},
  };
  for (const Case& c : cases) {
    ScopedCapture capture;
    Worker w("HOOKS");
    w.startHook = c.hook;
    w.start();
    w.waitStarted();
    int ran = 0;
    runOn(w, [&] { ++ran; });
    w.stop(true);
    EXPECT_EQ(ran, 1) << c.label;
    EXPECT_TRUE(capture->contains(c.line)) << c.label;
  }
}

TEST(Processor, FailingStopHookIsLoggedAndTheDrainGoesOn) {
  struct Case {
    const char* label;
    std::function<void()> hook;
    const char* line;
  };
  const Case cases[] = {
      {"Exception", [] { throw MemoryException(5); },
       "MemoryException in Processor::onStop() - Cannot allocate memmory (5 bytes)"},
      {"std", [] { throw std::runtime_error("std stop"); },
       "Error in Processor::onStop() - std stop"},
      {"other", [] { throw 42; }, "Error in Processor::onStop() - UNKNOWN"},
  };
  for (const Case& c : cases) {
    ScopedCapture capture;
    Worker w("HOOKS");
    w.stopHook = c.hook;
    w.start();
    w.waitStarted();
    w.stop(true);
    EXPECT_TRUE(capture->contains(c.line)) << c.label;
    EXPECT_TRUE(capture->contains("Processor::run - FINISHED.")) << c.label;
  }
}

TEST(Processor, WorkPostedBeforeAndDuringStopStillRuns) {
  ScopedCapture capture;
  Worker w("DRAIN");
  std::vector<std::string> order;  // touched only on the worker
  w.stopHook = [&] {
    order.push_back("onStop");
    boost::asio::post(w.m_ioService, [&] {
      order.push_back("posted by onStop");
      boost::asio::post(w.m_ioService, [&] { order.push_back("posted in turn"); });
    });
  };
  w.start();
  w.waitStarted();
  bool timerFired = false;
  RefObj::Ptr timer;
  std::promise<void> blocked;
  std::promise<void> release;
  runOn(w, [&] {
    timer = RefObj::Ptr::adopt(new ASIO::Timer(w.m_ioService));
    timer.as<ASIO::Timer>()->start(10000, [&] { timerFired = true; });
  });
  // Hold the worker in one handler while more work and the stop arrive.
  boost::asio::post(w.m_ioService, [&] {
    blocked.set_value();
    release.get_future().wait();
  });
  blocked.get_future().wait();
  for (int i = 0; i < 3; ++i)
    boost::asio::post(w.m_ioService, [&, i] { order.push_back("early " + std::to_string(i)); });
  w.stop(false);
  release.set_value();
  w.join();
  EXPECT_EQ(order, (std::vector<std::string>{"early 0", "early 1", "early 2", "onStop",
                                             "posted by onStop", "posted in turn"}));
  EXPECT_FALSE(timerFired);
  auto messages = capture->messages();
  auto finished = std::find(messages.begin(), messages.end(), "Processor::run - FINISHED.");
  EXPECT_NE(finished, messages.end());
  EXPECT_NE(std::find(messages.begin(), finished, "Process remain tasks"), finished);
}

TEST(Processor, StartsOnceAndCannotJoinItself) {
  Worker w("ONCE");
  w.start();
  w.waitStarted();
  std::string error;
  runOn(w, [&] {
    try {
      w.stop(true);
    } catch (const std::system_error& e) {
      error = e.what();
    }
  });
  EXPECT_EQ(error.rfind("boost thread: trying joining itself", 0), 0u) << error;
  EXPECT_FALSE(w.running());  // the loop was told to stop before the join failed
  w.join();
  try {
    w.start();
    FAIL() << "second start accepted";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "ASIO::Processor already started");
  }
}

TEST(Processor, StopDuringStartHookSkipsTheLoop) {
  ScopedCapture capture;
  Worker w("EARLY");
  // A timer armed by the hook fires only if the loop runs after all; it then
  // stops the worker itself, so a lost stop ends in a failure, not a hang.
  // The drain after the loop runs only handlers that are ready, and the
  // timer is far from due then.
  std::atomic<bool> fired{false};
  std::unique_ptr<boost::asio::steady_timer> timer;
  w.startHook = [&] {
    w.stop(false);
    timer = std::make_unique<boost::asio::steady_timer>(w.m_ioService, std::chrono::seconds(5));
    timer->async_wait([&](const boost::system::error_code& error) {
      if (error) return;
      fired = true;
      w.stop(false);
    });
  };
  w.start();
  w.waitStarted();
  w.join();
  EXPECT_FALSE(fired);
  EXPECT_FALSE(capture->contains("m_ioService.run ..."));
  EXPECT_TRUE(capture->contains("Processor::run - FINISHED."));
}

TEST(Processor, HandlerExceptionsAreLoggedAndTheWorkerGoesOn) {
  ScopedCapture capture;
  Worker w("THROWS");
  w.start();
  w.waitStarted();
  boost::asio::post(w.m_ioService, [] { Exception::raise("handler failed"); });
  boost::asio::post(w.m_ioService, [] { throw std::logic_error("logic"); });
  int after = 0;
  runOn(w, [&] { ++after; });
  w.stop(true);
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(capture->contains("Exception in EventLoop::doLoop() - handler failed"));
  EXPECT_TRUE(capture->contains("Error in EventLoop::doLoop() - logic"));
}

TEST(EventLoop, WithoutIdleHolderReturnsWhenWorkIsDone) {
  ASIO::EventLoop loop(false);
  int ran = 0;
  boost::asio::post(loop.m_ioService, [&] {
    ++ran;
    boost::asio::post(loop.m_ioService, [&] { ++ran; });
  });
  loop.doLoop();
  EXPECT_EQ(ran, 2);
  // poll and runOne answer whether something ran.
  EXPECT_FALSE(loop.poll(true));
  boost::asio::post(loop.m_ioService, [&] { ++ran; });
  EXPECT_TRUE(loop.runOne(true));
  EXPECT_EQ(ran, 3);
}

TEST(EventLoop, PollKeepsDrainingAfterAThrowingHandler) {
  ScopedCapture capture;
  ASIO::EventLoop loop(false);
  boost::asio::post(loop.m_ioService, [] { throw std::runtime_error("poll boom"); });
  EXPECT_TRUE(loop.poll(true));
  EXPECT_TRUE(capture->contains("Unhandled exception in IO Service: poll boom"));
}

}  // namespace processor_test
