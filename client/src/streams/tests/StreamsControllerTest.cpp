#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "FakeVideoFeature.h"
#include "qrv_test/LogCapture.h"
#include "application/MessageWindow.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "streams/PeerVideoStream.h"
#include "streams/RenderDestination.h"
#include "streams/StreamsController.h"
#include "streams/VideoFeatureSource.h"
#include "qrv_test/UiLoop.h"

namespace {

using qrv_test::FakeVideoFeature;
using qrv_test::solidI420;

// Records each picture it is given, with the first pixel and the thread.
class RecordingDestination : public Streams::RenderDestination {
 public:
  struct Picture {
    int32_t width, height;
    uint32_t byteSize;
    uint8_t bgra[4];
  };
  bool isAlive() override { return alive; }
  void renderFrame(int32_t w, int32_t h, const uint8_t* data, uint32_t size, int32_t) override {
    renderFrame(w, h, data, size);
  }
  void renderFrame(int32_t w, int32_t h, const uint8_t* data, uint32_t size) override {
    std::lock_guard<std::mutex> guard(lock);
    Picture p{w, h, size, {}};
    std::memcpy(p.bgra, data, 4);
    pictures.push_back(p);
  }
  void postCursorPosition(int32_t, int32_t) override {}
  void postCursorImage(const std::vector<uint8_t>&, int32_t, int32_t) override {}
  std::vector<Picture> taken() {
    std::lock_guard<std::mutex> guard(lock);
    return pictures;
  }
  std::atomic<bool> alive{true};
  std::mutex lock;
  std::vector<Picture> pictures;
};

class StreamsControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Streams::setClock([this] { return clockNs.load(); });
    Streams::setVideoFeatureLookup([this](bool selfView) {
      (selfView ? selfLookups : meetingLookups)++;
      return withFeature ? std::shared_ptr<tb::meeting::MeetingVideoFeature>(feature) : nullptr;
    });
    controller = std::make_shared<Streams::StreamsController>();
    controller->start();
    controller->streamingStarted.connect([this](int32_t n) { record("streaming " + std::to_string(n)); });
    controller->streamStopped.connect([this](int32_t n) { record("stopped " + std::to_string(n)); });
    controller->blackScreenChanged.connect(
        [this](int32_t n, bool on) { record("black " + std::to_string(n) + (on ? " on" : " off")); });
  }
  void TearDown() override {
    if (controller) controller->stop();
    Streams::setVideoFeatureLookup(nullptr);
    Streams::setClock(nullptr);
  }
  void record(const std::string& what) {
    EXPECT_EQ(std::this_thread::get_id(), uiThread);
    signals.push_back(what);
  }
  void setMs(int64_t ms) { clockNs = ms * 1000000; }
  // Runs the UI thread until the condition holds (20 s at most), then
  // whatever is already queued.
  bool pumpUntil(const std::function<bool()>& condition) {
    auto* context = qrv_test::contextOf(window);
    if (!qrv_test::runLoopUntil(context, condition, std::chrono::seconds(20))) return false;
    qrv_test::drainLoop(context);
    return true;
  }
  void pump() {
    pumpUntil([] { return true; });
  }
  // Delivers the frames to stream `index` on a thread of its own.
  void deliverOnThread(uint32_t index, std::vector<std::shared_ptr<gn::ViE::Frame>> frames) {
    std::thread sdk([&] {
      for (auto& f : frames) feature->deliver(index, f);
    });
    sdk.join();
  }
  // Steps the UI thread's task list on its own clock, 200 ms a pass, until
  // the condition holds (n passes at most).
  bool stepTaskList(int n, const std::function<bool()>& condition) {
    auto previous = async::setClock([this] { return tick; });
    bool held = condition();
    for (int i = 0; i < n && !held; ++i) {
      tick += 200;
      async::task_list::global().step();
      held = condition();
    }
    async::setClock(previous);
    return held;
  }
  std::shared_ptr<Streams::PeerVideoStream> peer(int32_t n) {
    return std::dynamic_pointer_cast<Streams::PeerVideoStream>(controller->getStream(n));
  }

  Application::MessageWindow window;
  const std::thread::id uiThread = std::this_thread::get_id();
  std::atomic<int64_t> clockNs{5'000'000'000};
  // Goes on from test to test: the list's next pass is due on this clock.
  static inline async::TickMs tick = 1'000'000;
  std::shared_ptr<FakeVideoFeature> feature = std::make_shared<FakeVideoFeature>();
  bool withFeature = true;
  int selfLookups = 0;
  int meetingLookups = 0;
  std::shared_ptr<Streams::StreamsController> controller;
  std::vector<std::string> signals;
};

TEST_F(StreamsControllerTest, TheTableHoldsEachKnownNumberAndNothingElse) {
  for (int32_t n : {0, 24, 256, 300, 350, 359, 400, 500}) EXPECT_NE(controller->getStream(n), nullptr) << n;
  for (int32_t n : {-1, 25, 123, 255, 257, 349, 360, 401, 501}) EXPECT_EQ(controller->getStream(n), nullptr) << n;
  EXPECT_NE(peer(3), nullptr);
  EXPECT_NE(peer(256), nullptr);

  qrv_test::ScopedCapture log;
  RecordingDestination d;
  controller->registerStream(123, &d);
  controller->unregisterStream(-3, &d);
  EXPECT_TRUE(log->contains("[streams] Cannot register unknown streamId: 123"));
  EXPECT_TRUE(log->contains("[streams] Cannot unregister unknown streamId: -3"));
}

TEST_F(StreamsControllerTest, FramesFromTheSdkThreadArriveAsBgraOfEachSize) {
  RecordingDestination d;
  controller->registerStream(3, &d);
  controller->registerStream(3, &d);  // held once
  controller->startPeerStreams();
  EXPECT_EQ(feature->rendererCount(), 26u);
  EXPECT_EQ(selfLookups, 1);
  EXPECT_EQ(meetingLookups, 25);

  deliverOnThread(3, {solidI420(640, 360, 120, 100, 160), solidI420(320, 180, 81, 90, 240),
                      solidI420(320, 180, 235, 128, 128)});
  auto pictures = d.taken();
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(peer(3)->bufferCapacity(), 921600u);
  struct Expected {
    int32_t w, h;
    uint32_t bytes;
    int b, g, r;
  };
  const Expected expected[] = {{640, 360, 921600, 65, 106, 172}, {320, 180, 230400, 0, 0, 254},
                               {320, 180, 230400, 255, 255, 255}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pictures[i].width, expected[i].w);
    EXPECT_EQ(pictures[i].height, expected[i].h);
    EXPECT_EQ(pictures[i].byteSize, expected[i].bytes);
    EXPECT_NEAR(pictures[i].bgra[0], expected[i].b, 2);
    EXPECT_NEAR(pictures[i].bgra[1], expected[i].g, 2);
    EXPECT_NEAR(pictures[i].bgra[2], expected[i].r, 2);
    EXPECT_EQ(pictures[i].bgra[3], 255);
  }
  auto geometry = peer(3)->getGeometry();
  EXPECT_EQ(geometry.width, 320);
  EXPECT_EQ(geometry.rect, (tb::types::Rect{0, 0, 320, 180}));
  EXPECT_EQ(feature->lent.load(), 0);
  controller->unregisterStream(3, &d);
}

TEST_F(StreamsControllerTest, BlackAndStreamingReportsReachTheUiThreadInReportOrder) {
  RecordingDestination d;
  controller->registerStream(5, &d);
  controller->startPeerStreams();
  auto black = solidI420(64, 36, 16, 128, 128);
  black->black = true;
  deliverOnThread(5, {solidI420(64, 36, 120, 100, 160), black, black, solidI420(64, 36, 120, 100, 160)});
  ASSERT_TRUE(pumpUntil([&] { return signals.size() >= 3; }));
  EXPECT_EQ(signals, (std::vector<std::string>{"streaming 5", "black 5 on", "black 5 off"}));
  // The black frames were not drawn.
  EXPECT_EQ(d.taken().size(), 2u);
  controller->unregisterStream(5, &d);
}

TEST_F(StreamsControllerTest, DestinationsThatAreNotAliveOrAbsentGetNothing) {
  RecordingDestination dead;
  dead.alive = false;
  controller->registerStream(7, &dead);
  controller->startPeerStreams();
  deliverOnThread(7, {solidI420(64, 36, 120, 100, 160)});
  EXPECT_TRUE(dead.taken().empty());
  controller->unregisterStream(7, &dead);
  // Without a destination the frame still counts: streaming started, no
  // conversion, no geometry.
  deliverOnThread(8, {solidI420(64, 36, 120, 100, 160)});
  EXPECT_TRUE(peer(8)->isStreaming());
  EXPECT_EQ(peer(8)->getGeometry().width, 0);
  EXPECT_EQ(peer(8)->bufferCapacity(), 0u);
}

TEST_F(StreamsControllerTest, WithoutFramesAStartedPeerStreamTurnsBlackOnceAfter1500Ms) {
  controller->startPeerStreams();
  setMs(10000);
  deliverOnThread(3, {solidI420(64, 36, 120, 100, 160)});
  qrv_test::ScopedCapture log;
  const std::string line = "[streams][3] no frames received, switching to black screen";
  auto count = [&] {
    int n = 0;
    for (auto& m : log->messages()) n += m == line;
    return n;
  };
  setMs(11500);
  controller->checkStreams();
  EXPECT_EQ(count(), 0);
  EXPECT_FALSE(peer(3)->isBlack());
  setMs(11501);
  controller->checkStreams();
  EXPECT_EQ(count(), 1);
  setMs(15000);
  controller->checkStreams();
  EXPECT_EQ(count(), 1);
  // Streams that never had a frame were black at the first run.
  EXPECT_TRUE(peer(0)->isBlack());
  EXPECT_TRUE(peer(256)->isBlack());
  // Streams that were never started are not watched.
  EXPECT_FALSE(controller->getStream(300)->isBlack());

  pump();
  EXPECT_EQ(std::count(signals.begin(), signals.end(), "black 3 on"), 1);
  // A stop clears black without reporting it off; a new frame after a new
  // start reports it off.
  peer(3)->stop();
  EXPECT_FALSE(peer(3)->isBlack());
  peer(3)->start();
  setMs(20000);
  controller->checkStreams();
  EXPECT_TRUE(peer(3)->isBlack());
  deliverOnThread(3, {solidI420(64, 36, 120, 100, 160)});
  EXPECT_FALSE(peer(3)->isBlack());
  pump();
  EXPECT_EQ(std::count(signals.begin(), signals.end(), "black 3 off"), 1);
}

TEST_F(StreamsControllerTest, TheFrameWatchIsInTheTaskListOnlyWhileAWatchedStreamIsStarted) {
  auto& tasks = async::task_list::global();
  // A pass first lets go what earlier tests finished.
  stepTaskList(1, [] { return false; });
  const size_t others = tasks.size();
  EXPECT_FALSE(controller->watchingFrames()) << "nothing started yet";
  controller->startPeerStreams();
  EXPECT_TRUE(controller->watchingFrames());
  controller->stopAllStreams();
  // The next run finds nothing to watch; the pass after it lets the task go.
  EXPECT_TRUE(stepTaskList(30, [&] { return !controller->watchingFrames(); }));
  EXPECT_TRUE(stepTaskList(30, [&] { return tasks.size() == others; }));
  // One stream started on its own brings it back, through its report.
  peer(5)->start();
  EXPECT_TRUE(pumpUntil([&] { return controller->watchingFrames(); }));
  EXPECT_EQ(tasks.size(), others + 1);
  // A started stream that is not watched (the shared screen) does not.
  peer(5)->stop();
  EXPECT_TRUE(stepTaskList(30, [&] { return tasks.size() == others; }));
  controller->getStream(300)->start();
  pump();
  EXPECT_FALSE(controller->watchingFrames());
  controller->getStream(300)->stop();
}

TEST_F(StreamsControllerTest, TheFrameWatchRunsFromTheTaskListEverySecond) {
  controller->startPeerStreams();
  qrv_test::ScopedCapture log;
  setMs(100000);
  EXPECT_TRUE(stepTaskList(30, [&] { return peer(4)->isBlack(); }));
  EXPECT_TRUE(log->contains("[streams][4] no frames received, switching to black screen"));
}

TEST_F(StreamsControllerTest, StopAllStopsEveryStreamAndLateFramesOfAStoppedStreamAreIgnored) {
  RecordingDestination d;
  controller->registerStream(2, &d);
  controller->startPeerStreams();
  auto renderer = std::static_pointer_cast<tb::VideoRenderer>(peer(2));
  controller->stopAllStreams();
  EXPECT_EQ(feature->rendererCount(), 0u);
  // The engine still had the renderer's removal queued.
  std::thread sdk([&] { feature->deliverTo(renderer, solidI420(64, 36, 120, 100, 160)); });
  sdk.join();
  EXPECT_TRUE(d.taken().empty());
  EXPECT_FALSE(peer(2)->isStreaming());
  ASSERT_TRUE(pumpUntil([&] { return signals.size() >= 39; }));
  EXPECT_EQ(std::count_if(signals.begin(), signals.end(), [](auto& s) { return s.rfind("stopped ", 0) == 0; }), 39);
  EXPECT_EQ(std::count(signals.begin(), signals.end(), "streaming 2"), 0);
  controller->unregisterStream(2, &d);
}

TEST_F(StreamsControllerTest, WithoutAFeatureStreamsStillStartAndReportsOutliveTheRegistry) {
  withFeature = false;
  controller->startPeerStreams();
  EXPECT_TRUE(peer(1)->isStarted());
  EXPECT_EQ(feature->added, 0);
  // A report posted while the registry goes away finds nothing to emit on.
  peer(1)->stop();
  std::weak_ptr<Streams::StreamsController> weak = controller;
  controller->stop();
  controller.reset();
  // The cancelled watch lets the registry go at the task list's next passes.
  ASSERT_TRUE(stepTaskList(10, [&] { return weak.expired(); }));
  pump();
  EXPECT_TRUE(signals.empty());
}

}  // namespace
