#include "capture/DesktopCaptureThread.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CaptureFakes.h"
#include "capture/X11CapturePlatform.h"
#include "common/AppDebug.h"
#include "common/Buffer.h"
#include "common/SOM.h"
#include "qrv_test/LogCapture.h"
#include "qrv_test/Eventually.h"

using namespace capture_test;

namespace {

bool waitFor(const std::function<bool()>& condition) { return qrv_test::eventually(condition, std::chrono::seconds(60)); }

// Records what the thread hands it; wants a frame while `wanted` is set.
class Recorder : public GNDesktopCaptureThread::Listener {
 public:
  using Listener::Listener;
  bool isCaptureRequired() override { return wanted; }
  void onAttached() override { ++added; }
  void onDetached() override { ++removed; }
  void onBeforeCapture() override { ++before; }
  void onFrame(CaptureFrame* frame, uint32_t) override {
    std::lock_guard<std::mutex> guard(lock);
    frames.push_back(frame);
  }
  std::vector<CaptureFrame*> received() {
    std::lock_guard<std::mutex> guard(lock);
    return frames;
  }

  std::atomic<bool> wanted{true};
  std::atomic<int> added{0}, removed{0}, before{0};
  std::mutex lock;
  std::vector<CaptureFrame*> frames;
};

constexpr uint32_t kNoTimerTicks = 3600 * 1000;

// A thread over the fake platform that ticks only when the test asks.
struct ThreadFixture {
  explicit ThreadFixture(std::function<Answer()> answer = [] { return Answer::Frame; })
      : platform(std::make_shared<FakePlatform>()) {
    platform->monitorScript = {monitor(1, 0, 0, 1920, 1080)};
    platform->behaviour[IGNCapture::MAG] = [this, answer] {
      ++captures;
      return answer();
    };
    thread = GNDesktopCaptureThread::create(nullptr, kNoTimerTicks, platform, [this] { return now.load(); });
  }
  ~ThreadFixture() {
    thread->stop();
    GNDesktopCaptureThread::release(thread);
  }
  // One tick, run to its end.
  void tick() {
    const int32_t before = GNDesktopCaptureThread::statistics().totalTicks.load();
    thread->engine().wakeUp();
    ASSERT_TRUE(waitFor([&] { return GNDesktopCaptureThread::statistics().totalTicks.load() > before; }));
    // The tick ends before a call posted after it runs.
    std::atomic<bool> done{false};
    thread->post([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
  }
  void settle() {
    std::atomic<bool> done{false};
    thread->post([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
  }

  std::shared_ptr<FakePlatform> platform;
  std::atomic<int> captures{0};
  std::atomic<int64_t> now{0};
  GNDesktopCaptureThread* thread;
};

TEST(DesktopCaptureThread, OneCapturePerRunOfListenersOfOneConfiguration) {
  ThreadFixture f;
  f.thread->start();
  SILConfig* other = f.thread->engine().newConfig();
  // The set is ordered by address: the array keeps the order the test wants.
  struct Case {
    const char* name;
    bool otherInMiddle;
    int captures;
  };
  for (const Case& c : {Case{"adjacent", false, 2}, Case{"another between", true, 3}}) {
    Recorder r[3] = {Recorder(nullptr), Recorder(c.otherInMiddle ? other : nullptr),
                     Recorder(c.otherInMiddle ? nullptr : other)};
    for (int i = 0; i < 3; ++i) f.thread->addListener(&r[i]);
    f.settle();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i].added.load(), 1);
    const int before = f.captures.load();
    const int32_t successes = GNDesktopCaptureThread::statistics().successes.load();
    f.tick();
    EXPECT_EQ(f.captures.load() - before, c.captures) << c.name;
    EXPECT_EQ(GNDesktopCaptureThread::statistics().successes.load() - successes, 3) << c.name;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(r[i].received().size(), 1u) << c.name;
    EXPECT_NE(r[0].received()[0], nullptr);
    if (!c.otherInMiddle) {
      EXPECT_EQ(r[0].received()[0], r[1].received()[0]) << "one frame for the run";
    }
    // onBeforeCapture reaches every listener before each capture of a tick
    // that had no frame in hand: once here.
    EXPECT_EQ(r[0].before.load(), 1) << c.name;
    for (int i = 0; i < 3; ++i) f.thread->removeListener(&r[i]);
    f.settle();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r[i].removed.load(), 1);
  }
  other->release();
}

TEST(DesktopCaptureThread, FailedCaptureIsDeliveredAsNullAndCounted) {
  ThreadFixture f([] { return Answer::Miss; });
  f.thread->start();
  Recorder r;
  f.thread->addListener(&r);
  const int32_t failures = GNDesktopCaptureThread::statistics().failures.load();
  f.tick();
  ASSERT_EQ(r.received().size(), 1u);
  EXPECT_EQ(r.received()[0], nullptr);
  EXPECT_EQ(GNDesktopCaptureThread::statistics().failures.load() - failures, 1);
  f.thread->removeListener(&r);
  f.settle();
}

TEST(DesktopCaptureThread, IdleTicksReleaseTheMethodAfterFourHundred) {
  ThreadFixture f;
  f.thread->start();
  Recorder r;
  f.thread->addListener(&r);
  f.tick();
  ASSERT_EQ(f.platform->alive, 1) << "a method was made";
  r.wanted = false;
  qrv_test::ScopedCapture log(Log::DBG);
  auto resets = [&] {
    int n = 0;
    for (const auto& m : log->messages()) n += m == "GNDCT reset capture engine by idle ...";
    return n;
  };
  const int32_t idle = GNDesktopCaptureThread::statistics().idleTickCount.load();
  const int beforeCalls = r.before.load();
  for (int i = 0; i < 400; ++i) f.tick();
  EXPECT_EQ(resets(), 0);
  EXPECT_EQ(f.platform->alive, 1);
  f.tick();
  EXPECT_EQ(resets(), 1);
  EXPECT_EQ(f.platform->alive, 0) << "the method was released";
  EXPECT_EQ(r.before.load(), beforeCalls) << "idle ticks capture nothing";
  EXPECT_EQ(GNDesktopCaptureThread::statistics().idleTickCount.load() - idle, 401);
  f.thread->removeListener(&r);
  f.settle();
}

TEST(DesktopCaptureThread, TicksOnlyWhileItHasListenersAndReleasesTheMethodWithTheLast) {
  auto platform = std::make_shared<FakePlatform>();
  platform->monitorScript = {monitor(1, 0, 0, 1920, 1080)};
  platform->behaviour[IGNCapture::MAG] = [] { return Answer::Frame; };
  constexpr uint32_t kPeriodMs = 2;
  GNDesktopCaptureThread* thread = GNDesktopCaptureThread::create(nullptr, kPeriodMs, platform);
  auto& stats = GNDesktopCaptureThread::statistics();
  auto settle = [&] {
    std::atomic<bool> done{false};
    thread->post([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
  };
  // A while of fifty periods without a tick (a busy machine only makes a
  // tick less likely, never more).
  auto rests = [&] {
    const int32_t before = stats.totalTicks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(kPeriodMs * 50));
    settle();
    return stats.totalTicks.load() == before;
  };
  thread->start();
  settle();
  EXPECT_TRUE(rests()) << "no listener: no ticks";
  Recorder r;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const size_t frames = r.received().size();
    thread->addListener(&r);
    ASSERT_TRUE(waitFor([&] { return r.received().size() >= frames + 3; })) << "ticks with a listener";
    EXPECT_EQ(platform->alive, 1);
    thread->removeListener(&r);
    settle();
    EXPECT_EQ(platform->alive, 0) << "the method goes with the last listener";
    EXPECT_TRUE(rests());
  }
  thread->stop();
  GNDesktopCaptureThread::release(thread);
}

TEST(DesktopCaptureThread, StatisticsAreLoggedEveryThirtySecondsOfTheClock) {
  ThreadFixture f;
  f.thread->start();
  Recorder r;
  f.thread->addListener(&r);
  qrv_test::ScopedCapture log(Log::EVT);
  auto statLogs = [&] {
    int n = 0;
    for (const auto& m : log->messages()) n += m.rfind("GN capture stats: \r\n", 0) == 0;
    return n;
  };
  // The clock runs from far beyond any earlier log of the process.
  const int64_t base = GNDesktopCaptureThread::statistics().lastStatsLog.load() + 1000000;
  f.now = base;
  f.tick();
  EXPECT_EQ(statLogs(), 1);
  f.now = base + 29999;
  f.tick();
  EXPECT_EQ(statLogs(), 1);
  f.now = base + 30000;
  f.tick();
  EXPECT_EQ(statLogs(), 2);
  std::string last;
  for (const auto& m : log->messages())
    if (m.rfind("GN capture stats: ", 0) == 0) last = m;
  EXPECT_NE(last.find("\r\n    Glintor DCT snapshot time [min/avg/max, last] ms: "),
            std::string::npos)
      << last;
  f.thread->removeListener(&r);
  f.settle();
}

TEST(DesktopCaptureThread, SnapshotTimesAverageTheLastHundred) {
  GNDesktopCaptureThread::Statistics s;
  for (uint32_t d = 1; d <= 100; ++d) s.recordCapture(d);
  EXPECT_EQ(s.min.load(), 1u);
  EXPECT_EQ(s.max.load(), 100u);
  EXPECT_EQ(s.avg.load(), 50u);  // 5050 / 100
  s.recordCapture(201);          // replaces the 1
  EXPECT_EQ(s.avg.load(), (5050u - 1u + 201u) / 100u);
  EXPECT_EQ(s.last.load(), 201u);
  EXPECT_EQ(s.max.load(), 201u);
}

TEST(DesktopCaptureThread, ConsoleAnswersExactlyGndctStat) {
  // The plug-in is made with the other library objects.
  Utils::SOM::instance().createAll();
  static std::string sent;
  Protocols::AppDebug::setReplySender([](ASIO::IOStream&, Utils::IBuffer* buffer) {
    sent.assign(reinterpret_cast<const char*>(buffer->data()), buffer->size());
    buffer->release();
  });
  // The sender never touches the stream; any address stands in for one.
  alignas(16) char standIn[64];
  auto& stream = *reinterpret_cast<ASIO::IOStream*>(standIn);
  auto& list = Protocols::AppDebug::plugins();
  std::vector<Protocols::AppDebug::IPlugin*> plugins;
  {
    std::lock_guard<std::mutex> guard(list.lock);
    plugins = list.items;
  }
  struct Case {
    const char* word;
    bool handled;
  };
  for (const Case& c : {Case{"gndct_stat", true}, Case{"gndct_sta", false}, Case{"gndct_statx", false}}) {
    sent.clear();
    int handled = 0;
    for (auto* p : plugins) handled += p->onCommand(stream, c.word, {});
    EXPECT_EQ(handled, c.handled ? 1 : 0) << c.word;
    if (c.handled) {
      EXPECT_EQ(sent.rfind("Glintor DCT total ticks                        : ", 0), 0u) << sent;
      EXPECT_NE(sent.find("\r\nGlintor DCT snapshot parts (grab, map, clip) us: "), std::string::npos);
    }
  }
  sent.clear();
  for (auto* p : plugins) p->help(stream);
  Protocols::AppDebug::setReplySender(nullptr);
}

TEST(DesktopCaptureThread, GlobalReferenceOutlivesTheOwnersRelease) {
  GNDesktopCaptureThread* made =
      GNDesktopCaptureThread::create(nullptr, kNoTimerTicks, std::make_shared<FakePlatform>());
  GNDesktopCaptureThread::setGlobal(made);
  GNDesktopCaptureThread::Ref user = GNDesktopCaptureThread::global();
  ASSERT_EQ(user, made);
  // The owner lets go; the user's reference keeps the thread.
  GNDesktopCaptureThread::setGlobal(nullptr);
  GNDesktopCaptureThread::release(made);
  EXPECT_FALSE(GNDesktopCaptureThread::global());
  EXPECT_EQ(user->periodMs(), kNoTimerTicks);
  user->start();
  EXPECT_TRUE(user->isRunning());
  user->stop();
  EXPECT_FALSE(user->isRunning());
}

TEST(DesktopCaptureThread, WithoutADisplayTheThreadRunsAndCapturesAnswerNull) {
  auto platform = std::make_shared<X11CapturePlatform>(":65001");
  GNDesktopCaptureThread* thread = GNDesktopCaptureThread::create(nullptr, kNoTimerTicks, platform);
  thread->start();
  Recorder r;
  thread->addListener(&r);
  thread->engine().wakeUp();
  ASSERT_TRUE(waitFor([&] { return !r.received().empty(); }));
  EXPECT_EQ(r.received()[0], nullptr);
  CursorPosition p{7, 8, true};
  thread->getCursorPosition(p);
  EXPECT_EQ(p.x, 7) << "no display: the position is left as it was";
  thread->removeListener(&r);
  std::atomic<bool> done{false};
  thread->post([&] { done = true; });
  ASSERT_TRUE(waitFor([&] { return done.load(); }));
  thread->stop();
  GNDesktopCaptureThread::release(thread);
}

}  // namespace
