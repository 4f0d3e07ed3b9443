// The video engine's core: its threads and start-up with the backup thread,
// the channel table and its once-a-second pass, the calls' bit-rate bounds,
// the camera queries on the engine's loop and the confirmed capture
// settings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "call/call.h"
#include "qrv_test/LogCapture.h"
#include "modules/video_capture/video_capture_defines.h"
#include "rtc_base/thread.h"
#include "RenderTestSupport.h"
#include "voip/src/MediaEngine.h"
#include "voip/vie/CaptureFactory.h"
#include "voip/vie/EngineCore.h"
#include "voip/vie/MFCapture.h"
#include "voip/vie/ViEChannel.h"

namespace {

using gn::ViE::EngineCore;
using render_test::waitFor;

// The messages of `all` that are in `wanted`, in log order.
std::vector<std::string> pickedLines(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
  std::vector<std::string> out;
  for (auto& m : all)
    if (std::find(wanted.begin(), wanted.end(), m) != wanted.end()) out.push_back(m);
  return out;
}

// A channel that notes its statistics passes and leaves the table when it
// goes, as the engine's channels do.
class CoreProbeChannel : public gn::MediaEngine, public gn::ViE::Channel {
 public:
  CoreProbeChannel(EngineCore& engine, uint32_t id)
      : gn::MediaEngine(8), m_engine(engine.shared_from_this()), m_id(id) {}
  ~CoreProbeChannel() override {
    if (auto engine = m_engine.lock()) engine->destroyChannel(m_id);
  }
  void setup(const gn::ViE::VideoStartParams&) override {}
  void updatePresenters(const gn::ParticipantInfo&) override {}
  int32_t renderedStreams(gn::ViE::Streams&) override { return 0; }
  uint32_t channelId() const override { return m_id; }
  void collectStatistics() override {
    if (failing) throw std::runtime_error("boom");
    auto engine = m_engine.lock();
    if (engine && !engine->onPrimaryThread()) offPrimary = true;
    ++passes;
  }

  std::atomic<int> passes{0};
  std::atomic<bool> offPrimary{false};
  std::atomic<bool> failing{false};

 private:
  std::weak_ptr<EngineCore> m_engine;
  uint32_t m_id;
};

EngineCore::Options coreProbeOptions() {
  EngineCore::Options options;
  options.timerPeriod = std::chrono::milliseconds(20);
  options.channelFactory = [](EngineCore& engine, uint32_t id) { return std::make_shared<CoreProbeChannel>(engine, id); };
  return options;
}

std::shared_ptr<CoreProbeChannel> newCoreProbe(EngineCore& engine) {
  return std::dynamic_pointer_cast<CoreProbeChannel>(engine.createChannel());
}

// Runs `f` on the engine's loop and waits for its answer.
template <class R>
R onLoop(EngineCore& engine, std::function<R()> f) {
  auto promise = std::make_shared<std::promise<R>>();
  engine.postJob([promise, f] { promise->set_value(f()); });
  auto future = promise->get_future();
  EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return future.get();
}

TEST(EngineCore, StartsAndStopsWithItsLogSequence) {
  qrv_test::ScopedCapture log;
  auto engine = EngineCore::make();
  EXPECT_FALSE(engine->isStarted());
  engine->start();
  EXPECT_TRUE(engine->isStarted());
  engine->start();
  // The loop runs on "  VIE  ", which the media engine knows as its thread.
  EXPECT_TRUE(onLoop<bool>(*engine, [&] { return engine->onPrimaryThread() && rtc::Thread::Current() != nullptr; }));
  engine->stop();
  EXPECT_FALSE(engine->isStarted());
  engine->stop();
  const std::vector<std::string> lines = {"[ViE] Starting...", "Starting",         "[ViE] Started",
                                          "[ViE] Already started", "[ViE] Stopping...", "[ViE] Stopped"};
  EXPECT_EQ(pickedLines(log->messages(), lines),
            (std::vector<std::string>{"[ViE] Starting...", "Starting", "[ViE] Started", "[ViE] Starting...",
                                      "[ViE] Already started", "[ViE] Stopping...", "[ViE] Stopped",
                                      "[ViE] Stopping...", "[ViE] Stopped"}));
  // Stopped, the queries answer empty and nothing waits.
  EXPECT_TRUE(engine->getDevices().empty());
  // A stopped engine starts again.
  engine->start();
  EXPECT_TRUE(engine->isStarted());
  engine->stop();
}

TEST(EngineCore, SlowStartupIsCoveredByTheBackupThreadUntilItCompletes) {
  qrv_test::ScopedCapture log;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto options = coreProbeOptions();
  options.startupLimit = std::chrono::milliseconds(200);
  options.startupHook = [released] { released.wait(); };
  auto engine = EngineCore::make(options);
  engine->start();  // returns after the limit
  EXPECT_TRUE(log->contains("[ViE] Starting timeout"));
  EXPECT_FALSE(engine->isStarted());
  // Meanwhile the backup thread serves posted jobs; waited calls answer
  // their defaults.
  EXPECT_TRUE(onLoop<bool>(*engine, [&] { return engine->onEngineThread() && !engine->onPrimaryThread(); }));
  EXPECT_TRUE(engine->getDevices().empty());
  EXPECT_TRUE(log->contains("Started backup thread"));

  release.set_value();
  ASSERT_TRUE(waitFor([&] { return log->contains("Backup thread terminated"); }));
  EXPECT_TRUE(engine->isStarted());
  const std::vector<std::string> sequence = {"[ViE] Starting timeout",       "Interrupting backup thread...",
                                             "Backup thread is interrupted", "Interrupted backup thread",
                                             "Terminating backup thread...", "Backup thread is stopped",
                                             "Backup thread terminated"};
  EXPECT_EQ(pickedLines(log->messages(), sequence), sequence);
  // The primary thread alone serves the engine now, the channels' pass
  // included.
  EXPECT_TRUE(onLoop<bool>(*engine, [&] { return engine->onPrimaryThread(); }));
  auto probe = newCoreProbe(*engine);
  ASSERT_TRUE(probe);
  ASSERT_TRUE(waitFor([&] { return probe->passes >= 3; }));
  EXPECT_FALSE(probe->offPrimary);
  engine->stop();
  EXPECT_TRUE(log->contains("[ViE] Stopped"));
}

TEST(EngineCore, StopDuringASlowStartupWaitsForBothThreads) {
  qrv_test::ScopedCapture log;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  EngineCore::Options options;
  options.startupLimit = std::chrono::milliseconds(100);
  options.startupHook = [released] { released.wait(); };
  auto engine = EngineCore::make(options);
  engine->start();
  ASSERT_TRUE(log->contains("[ViE] Starting timeout"));
  // The backup thread runs the stop job and ends; stop waits on for the
  // primary thread, which ends once its start-up returns.
  auto stopped = std::async(std::launch::async, [&] { engine->stop(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(log->contains("[ViE] Stopped"));
  EXPECT_FALSE(engine->isStarted());
  std::weak_ptr<EngineCore> weak = engine;
  engine.reset();
  EXPECT_TRUE(weak.expired());
}

TEST(EngineCore, ChannelIdsCountUpAndTheTableFollowsTheChannels) {
  auto engine = EngineCore::make(coreProbeOptions());
  engine->start();
  auto c1 = newCoreProbe(*engine);
  auto c2 = newCoreProbe(*engine);
  ASSERT_TRUE(c1 && c2);
  EXPECT_EQ(c1->channelId(), 1u);
  EXPECT_EQ(c2->channelId(), 2u);
  EXPECT_EQ(engine->channelCount(), 2u);
  c1.reset();
  EXPECT_EQ(engine->channelCount(), 1u);
  auto c3 = newCoreProbe(*engine);
  EXPECT_EQ(c3->channelId(), 3u);

  qrv_test::ScopedCapture log;
  engine->destroyChannel(7);
  EXPECT_TRUE(log->contains("Channel with ID=7 doesn't exist"));
  // A channel that throws in its pass does not keep the next one from its.
  c2->failing = true;
  const int before = c3->passes;
  ASSERT_TRUE(waitFor([&] { return c3->passes >= before + 2; }));
  EXPECT_TRUE(log->contains("Channel's(id=2) timer event failure: boom"));
  engine->stop();

  // Without a kind of channel to make, nothing is made.
  auto bare = EngineCore::make();
  bare->start();
  EXPECT_EQ(bare->createChannel(), nullptr);
  EXPECT_TRUE(log->contains("Failed to create a channel: No video channel kind"));
  bare->stop();
}

TEST(EngineCore, TheChannelTimerRestsWithoutChannelsAndANewChannelWakesIt) {
  auto engine = EngineCore::make(coreProbeOptions());
  engine->start();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Made while the timer rests (from the second round on), after the
    // last channel went: still timed.
    auto channel = newCoreProbe(*engine);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(waitFor([&] { return channel->passes >= 2; }));
    channel.reset();
    // A pass of the timer that was running may still hold it for a moment.
    EXPECT_TRUE(waitFor([&] { return engine->channelCount() == 0u; }));
    // Twenty periods: the timer's pass after the channel went lets it rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
  engine->stop();
}

TEST(EngineCore, CallsTakeTheSummedLayerRatesAndLiveOnThePrimaryThread) {
  for (const char* name : {"ZV_BITRATE_180P", "ZV_BITRATE_360P", "ZV_BITRATE_720P", "ZV_BITRATE_1080P"})
    ::unsetenv(name);
  const auto bitrates = EngineCore::callBitrates();
  EXPECT_EQ(bitrates.minimum, 957000u);
  EXPECT_EQ(bitrates.start, 1608000u);
  EXPECT_EQ(bitrates.maximum, 1608000u);
  // A layer setting moves them: 720p at 1000 kbit/s both ways.
  ::setenv("ZV_BITRATE_720P", "1000", 1);
  const auto forced = EngineCore::callBitrates();
  ::unsetenv("ZV_BITRATE_720P");
  EXPECT_EQ(forced.minimum, 1507000u);  // (1000 + 250 + 120) x 1.1
  EXPECT_EQ(forced.maximum, 1968000u);  // (1000 + 400 + 240) x 1.2

  auto engine = EngineCore::make();
  engine->start();
  EXPECT_THROW(engine->createCall(), std::runtime_error);
  const std::string made = onLoop<std::string>(*engine, [&]() -> std::string {
    try {
      std::unique_ptr<webrtc::Call> call(engine->createCall());
      return call ? "call" : "none";
    } catch (const std::exception& error) {
      return error.what();
    }
  });
  EXPECT_EQ(made, "call");
  engine->stop();
}

// The media engine's tasks for the primary thread run once posted, also
// while the engine has no channel and its pump rests (a timer period of an
// hour): posted from another thread or from a task of their own, after a
// zero delay, and a blocking call from another thread comes back.
TEST(EngineCore, TasksPostedToTheMediaEnginesThreadRunWithoutWaitingForThePump) {
  EngineCore::Options options;
  options.timerPeriod = std::chrono::hours(1);
  auto engine = EngineCore::make(options);
  engine->start();
  rtc::Thread* thread = onLoop<rtc::Thread*>(*engine, [] { return rtc::Thread::Current(); });
  ASSERT_NE(thread, nullptr);
  std::atomic<int> ran{0};
  std::atomic<bool> offPrimary{false};
  auto note = [&] {
    if (!engine->onPrimaryThread()) offPrimary = true;
    ++ran;
  };
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    thread->PostTask(note);
    thread->PostTask([thread, note] { thread->PostTask(note); });
    thread->PostDelayedTask(note, webrtc::TimeDelta::Zero());
    EXPECT_TRUE(waitFor([&] { return ran == 3 * round; }));
    EXPECT_TRUE(thread->BlockingCall([&] { return engine->onPrimaryThread(); }));
  }
  EXPECT_FALSE(offPrimary);
  engine->stop();
}

// A waited call from the engine's own thread would wait for itself.
TEST(EngineCore, AWaitedCallOnTheEnginesThreadAnswersItsDefault) {
  qrv_test::ScopedCapture log;
  auto engine = EngineCore::make();
  engine->start();
  EXPECT_TRUE(onLoop<bool>(*engine, [&] { return engine->getDevices().empty(); }));
  EXPECT_TRUE(log->contains("[ViE] The device list waited for on the engine's own thread answers its default"));
  onLoop<bool>(*engine, [&] {
    engine->onDevicesChanged();
    return true;
  });
  EXPECT_TRUE(log->contains("[ViE] A device change waited for on the engine's own thread answers its default"));
  EXPECT_FALSE(log->contains("New video devices has been found"));
  engine->stop();
}

webrtc::VideoCaptureCapability cameraCapability(int w, int h) {
  webrtc::VideoCaptureCapability c;
  c.width = w;
  c.height = h;
  c.maxFPS = 30;
  c.videoType = webrtc::VideoType::kI420;
  return c;
}

// The engine made as the VoIP service makes it, with two synthetic cameras
// of which one is excluded.
class InstalledEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("ZV_VIE_CAPTURE_ENGINE");
    gn::ViE::Engine::destroy();
    gn::ViE::CaptureFactory::resetState();
    gn::ViE::setSyntheticCameras({{"Front", "synthetic:front", {cameraCapability(1280, 720), cameraCapability(640, 360)}},
                                  {"Hidden cam", "synthetic:hidden", {cameraCapability(640, 360)}}});
    EngineCore::install();
    gn::ViE::Engine::create({"Hidden cam"});
    engine = gn::ViE::Engine::instance();
    ASSERT_TRUE(engine);
  }
  void TearDown() override {
    engine.reset();
    gn::ViE::Engine::destroy();
    gn::ViE::Engine::setFactory(nullptr);
    gn::ViE::setSyntheticCameras({});
    gn::ViE::CaptureFactory::shutdown();
    gn::ViE::CaptureFactory::resetState();
  }
  std::shared_ptr<gn::ViE::Engine> engine;
};

TEST_F(InstalledEngine, ListsCamerasAndCapabilitiesButNotExcludedOnes) {
  qrv_test::ScopedCapture log;
  EXPECT_TRUE(engine->isStarted());
  auto devices = engine->getDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "Front");
  auto capabilities = engine->getDeviceCapabilities(devices[0]);
  ASSERT_EQ(capabilities.size(), 2u);
  EXPECT_EQ(capabilities[0].width, 1280);
  EXPECT_EQ(capabilities[1].height, 360);
  // An invalid device is answered without the loop.
  EXPECT_TRUE(engine->getDeviceCapabilities(gn::ViE::Device()).empty());
  engine->onDevicesChanged();
  EXPECT_TRUE(log->contains("New video devices has been found"));
  EXPECT_EQ(engine->getDevices().size(), 1u);
}

TEST_F(InstalledEngine, ConfirmedCaptureSettingsAreLoggedOnlyWhenTheyChange) {
  qrv_test::ScopedCapture log;
  EXPECT_FALSE(engine->hasConfirmedCaptureSettings());
  auto* core = dynamic_cast<EngineCore*>(engine.get());
  ASSERT_NE(core, nullptr);
  const std::string line = std::string("Updating confimed capture settings: (-1,") +
                           gn::ViE::pixelFormatName(gn::ViE::PixelFormat::Unknown) + ") => (0," +
                           gn::ViE::pixelFormatName(gn::ViE::PixelFormat::I420) + ")";
  engine->confirmCaptureSettings(0, 0);
  engine->confirmCaptureSettings(0, 0);
  // Both confirmations have run once a later job has.
  onLoop<bool>(*core, [] { return true; });
  EXPECT_TRUE(engine->hasConfirmedCaptureSettings());
  size_t updates = 0;
  for (const auto& m : log->messages()) updates += m.rfind("Updating confimed capture settings:", 0) == 0;
  EXPECT_EQ(updates, 1u);
  EXPECT_TRUE(log->contains(line));
  // A stopped engine ignores them.
  core->stop();
  engine->confirmCaptureSettings(1, 2);
  core->start();
  EXPECT_FALSE(engine->hasConfirmedCaptureSettings());
}

}  // namespace
