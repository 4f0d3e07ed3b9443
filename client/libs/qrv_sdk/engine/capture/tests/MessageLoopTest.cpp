#include "capture/MessageLoop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Exception.h"
#include "qrv_test/LogCapture.h"

namespace {

// A started thread that is stopped and released at the end of the test.
struct RunningThread {
  explicit RunningThread(MessageThread* thread, bool start = true) : thread(thread) {
    if (start) thread->start(true);
  }
  ~RunningThread() {
    thread->stop(true);
    thread->release();
  }
  MessageThread* operator->() { return thread; }
  MessageThread* thread;
};

// Waits for a condition set by the loop's thread, with a generous limit.
class Flag {
 public:
  void set() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_set = true;
    m_cond.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_cond.wait_for(lock, std::chrono::seconds(30), [this] { return m_set; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cond;
  bool m_set = false;
};

TEST(MessageLoop, TimerIdsComeFromTheTopOfEachBlockOfSixteen) {
  RunningThread loop(new MessageThread("timers"));
  std::vector<uint32_t> ids;
  ASSERT_TRUE(loop->syncCall([&] {
    for (int i = 0; i < 17; ++i) ids.push_back(loop->addTimer(3600 * 1000, [] {}));
  }));
  ASSERT_EQ(ids.size(), 17u);
  EXPECT_EQ(ids[0], 15u);
  EXPECT_EQ(ids[1], 14u);
  EXPECT_EQ(ids[2], 13u);
  EXPECT_EQ(ids[15], 0u);
  EXPECT_EQ(ids[16], 31u);

  // Killed ids are handed out again, the highest first.
  ids.clear();
  ASSERT_TRUE(loop->syncCall([&] {
    loop->killAllTimers();
    ids.push_back(loop->addTimer(3600 * 1000, [] {}));
  }));
  EXPECT_EQ(ids, std::vector<uint32_t>{31u});
}

TEST(MessageLoop, TimerRunsItsCallableAndUnknownIdsAreLogged) {
  qrv_test::ScopedCapture log;
  RunningThread loop(new MessageThread("timers"));
  Flag fired;
  std::atomic<int> count{0};
  loop->syncCall([&] {
    loop->addTimer(1, [&] {
      if (++count == 2) fired.set();
    });
  });
  ASSERT_TRUE(fired.wait());
  loop->syncCall([&] { loop->onTimer(99); });
  EXPECT_TRUE(log->contains("MessageLoop receive WM_TIMER event but timer 99 not found"));
}

TEST(MessageLoop, ThrowingPostedCallIsLoggedAndTheNextRunsInTheSameWakeUp) {
  qrv_test::ScopedCapture log;
  RunningThread loop(new MessageThread("posts"));
  std::vector<std::string> ran;
  Flag done;
  // Posted while the loop is busy with the synchronous call: one wake-up
  // takes them all.
  loop->syncCall([&] {
    loop->postCall([&] { ran.push_back("first"); });
    loop->postCall([] { throw std::runtime_error("broken call"); });
    loop->postCall([&] { ran.push_back("after"); });
    loop->postCall(nullptr);
    loop->postCall([&] {
      ran.push_back("last");
      done.set();
    });
  });
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "after", "last"}));
  EXPECT_TRUE(log->contains("Exception MessageLoop PostCall handler: broken call"));
  EXPECT_TRUE(log->contains("Exception MessageLoop PostCall handler: bad_function_call"));
}

TEST(MessageLoop, CallsPostedBeforeTheStartRunWhenItStartsInOrder) {
  RunningThread loop(new MessageThread("early"), false);
  std::vector<int> ran;
  Flag done;
  loop->postCall([&] { ran.push_back(1); });
  loop->postCall([&] {
    ran.push_back(2);
    done.set();
  });
  loop->start(true);
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(MessageLoop, SyncCallRunsOnTheLoopAndLogsItsException) {
  qrv_test::ScopedCapture log;
  auto* thread = new MessageThread("sync");
  // Not running yet: nothing runs.
  bool ran = false;
  EXPECT_FALSE(thread->syncCall([&] { ran = true; }));
  EXPECT_FALSE(ran);
  {
    RunningThread loop(thread);
    std::thread::id where;
    EXPECT_TRUE(loop->syncCall([&] { where = std::this_thread::get_id(); }));
    EXPECT_NE(where, std::this_thread::get_id());
    EXPECT_TRUE(loop->syncCall([] { throw std::runtime_error("sync broke"); }));
    EXPECT_TRUE(log->contains("Exception MessageLoop SyncCall handler: sync broke"));
    thread->addRef();
  }
  // Stopped: synchronous calls answer false at once.
  EXPECT_FALSE(thread->syncCall([&] { ran = true; }));
  EXPECT_FALSE(ran);
  thread->release();
}

TEST(MessageThread, SecondStartThrowsWithTheThreadName) {
  qrv_test::ScopedCapture log;
  RunningThread loop(new MessageThread("GNDCT"));
  // The thread logs under its name.
  bool named = false;
  for (const qrv_test::LogEntry& e : log->entries())
    if (e.message == "Starting message thread ...") named = e.formatted.find("GNDCT") != std::string::npos;
  EXPECT_TRUE(named);

  try {
    loop->start(true);
    FAIL() << "a second start must throw";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "MessageThread[GNDCT]::start() - thread already exists");
  }
  // The first thread still serves calls.
  EXPECT_TRUE(loop->syncCall([] {}));
}

TEST(MessageThread, FailedStartIsLoggedAndTheWaitingCallerReturns) {
  // The loop cannot be made ready: start(true) must not wait forever.
  class FailingThread : public MessageThread {
   public:
    using MessageThread::MessageThread;

   protected:
    void init() override { throw std::runtime_error("no display"); }
  };
  qrv_test::ScopedCapture log;
  RunningThread loop(new FailingThread("failing"));
  EXPECT_TRUE(log->contains("Exception when starting MessageLoop: no display"));
  EXPECT_FALSE(loop->syncCall([] {}));
}

TEST(MessageThread, StopFromItsOwnThreadCannotJoin) {
  RunningThread loop(new MessageThread("self"));
  bool threw = false;
  loop->syncCall([&] {
    try {
      loop->stop(true);
    } catch (const std::system_error&) {
      threw = true;
    }
  });
  EXPECT_TRUE(threw);
}

TEST(TopWindowSizing, KeepsTheAspectRatioOfTheDraggedEdge) {
  struct Case {
    const char* label;
    int sizingMode;
    TopWindowSizing::Edge edge;
    SizingRect proposed;
    SizingRect expected;
  };
  const Case cases[] = {
      {"right edge, width decides", 1, TopWindowSizing::Right, {0, 0, 800, 300}, {0, 0, 800, 450}},
      {"bottom edge, height decides", 1, TopWindowSizing::Bottom, {0, 0, 500, 900}, {0, 0, 1600, 900}},
      {"left edge moves the left side", 1, TopWindowSizing::Left, {200, 0, 1000, 300}, {200, 0, 1000, 450}},
      {"top edge moves the top", 1, TopWindowSizing::Top, {0, 100, 500, 1000}, {0, 100, 1600, 1000}},
      {"top-left corner moves both", 1, TopWindowSizing::TopLeft, {100, 100, 900, 1000}, {100, 550, 900, 1000}},
      {"already 16:9 stays", 1, TopWindowSizing::Right, {0, 0, 1600, 900}, {0, 0, 1600, 900}},
      // Client sizes: a 10 by 40 frame is kept out of the ratio.
      {"client sizes", 2, TopWindowSizing::Right, {0, 0, 810, 100}, {0, 0, 810, 490}},
  };
  for (const Case& c : cases) {
    TopWindowSizing sizing;
    sizing.sizingMode = c.sizingMode;
    sizing.aspectWidth = 16;
    sizing.aspectHeight = 9;
    sizing.frameWidth = 10;
    sizing.frameHeight = 40;
    SizingRect rect = c.proposed;
    EXPECT_TRUE(sizing.onSizing(c.edge, rect)) << c.label;
    EXPECT_EQ(rect.left, c.expected.left) << c.label;
    EXPECT_EQ(rect.top, c.expected.top) << c.label;
    EXPECT_EQ(rect.right, c.expected.right) << c.label;
    EXPECT_EQ(rect.bottom, c.expected.bottom) << c.label;
  }

  TopWindowSizing off;
  off.aspectWidth = 16;
  off.aspectHeight = 9;
  SizingRect rect{0, 0, 800, 300};
  EXPECT_FALSE(off.onSizing(TopWindowSizing::Right, rect));
  EXPECT_EQ(rect.bottom, 300);
}

TEST(TopWindowSizing, LimitsAddTheFrameForClientSizes) {
  TopWindowSizing sizing;
  sizing.sizingMode = 2;
  sizing.minWidth = 320;
  sizing.minHeight = 200;
  sizing.frameWidth = 10;
  sizing.frameHeight = 40;
  MinMaxInfo info;
  ASSERT_TRUE(sizing.onGetMinMaxInfo(info));
  EXPECT_EQ(info.minTrackWidth, 330);
  EXPECT_EQ(info.minTrackHeight, 240);
  // No maximum: the limits are left alone.
  EXPECT_EQ(info.maxTrackWidth, 0);

  sizing.maxWidth = 1000;
  ASSERT_TRUE(sizing.onGetMinMaxInfo(info));
  EXPECT_EQ(info.maxTrackWidth, 1010);
  EXPECT_EQ(info.maxTrackHeight, TopWindowSizing::kNoMaximum);
}

}  // namespace
