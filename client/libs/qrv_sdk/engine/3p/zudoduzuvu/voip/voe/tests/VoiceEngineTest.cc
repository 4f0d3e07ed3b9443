// The voice engine: its threads and start-up, activation, the channel
// registry, the settings, the codec list, devices and volumes over a private
// PulseAudio daemon, and a call made on the primary thread.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "EngineTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "qrv_test/PulseDaemon.h"
#include "adm/AudioLayer.h"
#include "api/audio_codecs/audio_format.h"
#include "call/call.h"
#include "modules/audio_mixer/audio_mixer_impl.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "rtc_base/thread.h"
#include "voe/DeviceManager.h"
#include "voe/VoiceEngine.h"

namespace {

using gn::VoE::CodecInfo;
using gn::VoE::Device;
using gn::VoE::VoiceEngine;
using gn::VoE::VQEConfig;
using qrv_test::Journal;
using qrv_test::ProbeChannel;
using qrv_test::waitFor;

// The messages of `all` that are in `wanted`, in log order.
std::vector<std::string> picked(const std::vector<std::string>& all,
                                const std::vector<std::string>& wanted) {
  std::vector<std::string> out;
  for (auto& m : all)
    if (std::find(wanted.begin(), wanted.end(), m) != wanted.end()) out.push_back(m);
  return out;
}

// Every engine test runs on the null sound layer unless it starts a daemon.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gn::VoE::AudioLayerSetting layer;
    layer.kind = gn::VoE::AudioLayerSetting::kNull;
    gn::VoE::setAudioLayer(layer);
  }
  void TearDown() override {
    if (engine) engine->stop();
    engine.reset();
    VoiceEngine::setProcessActivated(true);
    gn::VoE::setAudioLayer({});
  }

  // A started engine whose channels are probes writing into `journal`.
  void startEngine(VoiceEngine::Options options = {}) {
    options.channelFactory = [this](VoiceEngine& e, int32_t id) {
      auto ch = std::make_shared<ProbeChannel>(e, id, journal);
      probes.push_back(ch);
      return ch;
    };
    engine = VoiceEngine::make(options);
    engine->start();
    ASSERT_TRUE(engine->isStarted());
  }

  std::shared_ptr<ProbeChannel> newProbe() {
    return std::static_pointer_cast<ProbeChannel>(engine->createChannel());
  }

  Journal journal;
  std::vector<std::weak_ptr<ProbeChannel>> probes;
  std::shared_ptr<VoiceEngine> engine;
};

TEST_F(EngineTest, StartsAndStopsWithItsLogSequence) {
  qrv_test::ScopedCapture log;
  startEngine();
  engine->start();
  engine->stop();
  const std::vector<std::string> sequence = {"[VoE] Starting...",
                                             "Starting",
                                             "Started",
                                             "[VoE] Started",
                                             "[VoE] Already started",
                                             "[VoE] Stopping...",
                                             "Engine instance has been destroyed",
                                             "[VoE] Stopped"};
  auto seen = picked(log->messages(), sequence);
  // The second start only warns: one "[VoE] Starting..." per start call.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "[VoE] Starting...", "Starting", "Started", "[VoE] Started",
                      "[VoE] Starting...", "[VoE] Already started", "[VoE] Stopping...",
                      "Engine instance has been destroyed", "[VoE] Stopped"}));
  EXPECT_FALSE(engine->isStarted());
  EXPECT_TRUE(engine->getPlayoutDevices().empty());
  EXPECT_EQ(engine->currentPlayoutDevice(), -1);
  // A stopped engine starts again.
  engine->start();
  EXPECT_TRUE(engine->isStarted());
}

TEST_F(EngineTest, SlowStartupIsCoveredByTheBackupThreadUntilItCompletes) {
  qrv_test::ScopedCapture log;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> inHook{false};
  VoiceEngine::Options options;
  options.startupLimit = std::chrono::milliseconds(200);
  options.startupHook = [&, released] {
    inHook = true;
    released.wait();
  };
  engine = VoiceEngine::make(options);
  engine->start();  // returns after the limit
  EXPECT_TRUE(log->contains("[VoE] Starting timeout"));
  EXPECT_TRUE(inHook);
  EXPECT_FALSE(engine->isStarted());
  // Meanwhile the backup thread serves the loop; waited calls answer defaults.
  ASSERT_TRUE(waitFor([&] { return log->contains("Started backup thread"); }));
  std::atomic<bool> ran{false};
  engine->post([&] { ran = true; });
  ASSERT_TRUE(waitFor([&] { return ran.load(); }));
  EXPECT_EQ(engine->getVQEConfig(), VQEConfig());
  EXPECT_EQ(engine->currentRecordDevice(), -1);

  release.set_value();
  ASSERT_TRUE(waitFor([&] { return log->contains("Backup thread terminated"); }));
  EXPECT_TRUE(engine->isStarted());
  const std::vector<std::string> sequence = {
      "Interrupting backup thread...", "Backup thread is interrupted", "Interrupted backup thread",
      "Terminating backup thread...",  "Backup thread is stopped",     "Backup thread terminated"};
  std::vector<std::string> expected = {"[VoE] Starting timeout"};
  expected.insert(expected.end(), sequence.begin(), sequence.end());
  auto all = sequence;
  all.insert(all.begin(), "[VoE] Starting timeout");
  EXPECT_EQ(picked(log->messages(), all), expected);
  // The primary thread alone serves the engine now.
  std::atomic<bool> onPrimary{false};
  engine->post([&] { onPrimary = engine->onPrimaryThread(); });
  ASSERT_TRUE(waitFor([&] { return onPrimary.load(); }));
  engine->stop();
  EXPECT_TRUE(log->contains("[VoE] Stopped"));
}

TEST_F(EngineTest, StopDuringASlowStartupWaitsForBothThreads) {
  qrv_test::ScopedCapture log;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  VoiceEngine::Options options;
  options.startupLimit = std::chrono::milliseconds(100);
  options.startupHook = [released] { released.wait(); };
  engine = VoiceEngine::make(options);
  engine->start();
  ASSERT_TRUE(log->contains("[VoE] Starting timeout"));
  // The backup thread runs the stop handler and ends; stop waits on for the
  // primary thread, which finishes its start-up, sees the stop and ends.
  auto stopped = std::async(std::launch::async, [&] { engine->stop(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(log->contains("[VoE] Stopped"));
  EXPECT_FALSE(engine->isStarted());
  // No thread holds the engine any more.
  std::weak_ptr<VoiceEngine> weak = engine;
  engine.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(log->contains("[VoE] Already started"));
}

TEST_F(EngineTest, DeactivatedEngineAnswersDefaultsAndMakesNoChannel) {
  int made = 0;
  VoiceEngine::Options options;
  options.channelFactory = [&](VoiceEngine& e, int32_t id) {
    ++made;
    return std::make_shared<ProbeChannel>(e, id, journal);
  };
  VoiceEngine::install(options);
  gn::VoE::Engine::create();
  auto instance = gn::VoE::Engine::instance();
  ASSERT_TRUE(instance);
  ASSERT_TRUE(instance->isStarted());
  VQEConfig changed;
  changed.agc.enabled = !changed.agc.enabled;
  instance->setVQEConfig(changed);
  ASSERT_EQ(instance->getVQEConfig(), changed);

  {
    qrv_test::ScopedCapture log;
    instance->setActivated(false);
    EXPECT_TRUE(log->contains("Engine was deactivated"));
    // Restarted: running, but with no media objects behind it.
    EXPECT_TRUE(log->contains("Engine instance has been destroyed"));
    EXPECT_TRUE(instance->isStarted());
    EXPECT_EQ(instance->getVQEConfig(), VQEConfig());
    instance->setVQEConfig(changed);
    EXPECT_EQ(instance->getVQEConfig(), VQEConfig());
    EXPECT_TRUE(instance->getPlayoutDevices().empty());
    EXPECT_TRUE(instance->getRecordDevices().empty());
    EXPECT_EQ(instance->getDefaultPlayoutDeviceIndex(), -1);
    EXPECT_EQ(instance->currentRecordDevice(), -1);
    EXPECT_EQ(instance->getSpeakerVolume(), 0u);
    EXPECT_EQ(instance->getMicVolume(), 0u);
    EXPECT_EQ(instance->createChannel(), nullptr);
    EXPECT_EQ(made, 0);
    for (auto& m : log->messages())
      EXPECT_EQ(m.find("Failed to create a channel"), std::string::npos) << m;
  }
  {
    qrv_test::ScopedCapture log;
    instance->setActivated(false);
    EXPECT_TRUE(log->messages().empty());
    instance->setActivated(true);
    EXPECT_TRUE(log->contains("Engine was activated"));
  }
  auto channel = instance->createChannel();
  EXPECT_TRUE(channel);
  channel.reset();
  gn::VoE::Engine::destroy();
  gn::VoE::Engine::setFactory(nullptr);
  EXPECT_FALSE(gn::VoE::Engine::instance());
}

TEST_F(EngineTest, ChannelIdsAreNotReusedAndUnknownIdsAreLogged) {
  startEngine();
  auto c1 = newProbe();
  auto c2 = newProbe();
  ASSERT_TRUE(c1 && c2);
  EXPECT_EQ(c1->id(), 1);
  EXPECT_EQ(c2->id(), 2);
  c1.reset();
  auto c3 = newProbe();
  EXPECT_EQ(c3->id(), 3);

  qrv_test::ScopedCapture log;
  engine->destroyChannel(99);
  EXPECT_TRUE(log->contains("Channel with ID=99 doesn't exist"));
  // The engine's own channel takes itself out of the registry when it goes.
  auto own = VoiceEngine::make();
  own->start();
  auto skeleton = own->createChannel();
  ASSERT_TRUE(skeleton);
  EXPECT_EQ(skeleton->id(), 1);
  skeleton.reset();
  own->destroyChannel(1);
  EXPECT_TRUE(log->contains("Channel with ID=1 doesn't exist"));
  own->stop();
}

TEST_F(EngineTest, EndedFileSourceIsDetachedByItsChannelOnly) {
  startEngine();
  auto c1 = newProbe();
  auto c2 = newProbe();
  engine->onFileSourceEnded(2, nullptr);
  engine->onFileSourceEnded(7, nullptr);  // no such channel: ignored
  ASSERT_TRUE(waitFor([&] { return journal.count("detach 2 none") == 1; }));
  engine->getVQEConfig();  // every handler posted before has run
  EXPECT_EQ(journal.lines(), std::vector<std::string>{"detach 2 none"});
}

TEST_F(EngineTest, HousekeepingGoesOnPastAChannelThatThrows) {
  startEngine();
  qrv_test::ScopedCapture log;
  auto bad = newProbe();
  bad->failTimer = true;
  auto good = newProbe();
  ASSERT_TRUE(waitFor([&] { return journal.count("timer 2") >= 2; }));
  EXPECT_TRUE(log->contains("Channel's(id=1) timer event failure: boom"));
}

// The engine's thread pumps WebRTC's messages only while it has a channel
// or something is queued, so what WebRTC posts to it must still arrive: a
// task posted to the resting engine wakes the pump (the housekeeping tick is
// an hour away and rests besides), and with a channel a delayed task runs
// when it is due.
TEST_F(EngineTest, WebRtcTasksPostedToTheEngineThreadRunWithOrWithoutAChannel) {
  VoiceEngine::Options options;
  options.housekeepingPeriod = std::chrono::hours(1);
  startEngine(options);
  std::promise<rtc::Thread*> found;
  engine->post([&] { found.set_value(rtc::Thread::Current()); });
  rtc::Thread* thread = found.get_future().get();
  ASSERT_NE(thread, nullptr);

  std::atomic<int> ran{0};
  // Several pump periods with no channel: the pump is resting.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  thread->PostTask([&] { ran |= 1; });
  ASSERT_TRUE(waitFor([&] { return (ran & 1) != 0; }));

  auto channel = newProbe();
  thread->PostDelayedTask([&] { ran |= 2; }, webrtc::TimeDelta::Millis(300));
  ASSERT_TRUE(waitFor([&] { return (ran & 2) != 0; }));
}

// The housekeeping timer ticks only while the engine has a channel: it
// rests once there is none, starts again with the next one and rests again
// when that one goes.
TEST_F(EngineTest, HousekeepingRestsWithoutAChannelAndStartsAgainWithOne) {
  qrv_test::ScopedCapture log;
  VoiceEngine::Options options;
  options.housekeepingPeriod = std::chrono::milliseconds(20);
  startEngine(options);
  const std::vector<std::string> turns = {"Housekeeping rests: no channel", "Housekeeping resumes"};
  auto seen = [&] { return picked(log->messages(), turns).size(); };
  ASSERT_TRUE(waitFor([&] { return seen() == 1; }));
  auto channel = newProbe();
  ASSERT_TRUE(waitFor([&] { return journal.count("timer 1") >= 2; }));
  EXPECT_EQ(seen(), 2u);
  channel.reset();
  ASSERT_TRUE(waitFor([&] { return seen() == 3; }));
  auto again = newProbe();
  ASSERT_TRUE(waitFor([&] { return journal.count("timer 2") >= 1; }));
  EXPECT_EQ(picked(log->messages(), turns),
            (std::vector<std::string>{turns[0], turns[1], turns[0], turns[1]}));
}

TEST(CodecRule, MapsFormatNamesAndRatesToPayloadTypes) {
  struct Case {
    const char* name;
    int32_t rate;
    int32_t payload;  // -1: left out
  };
  const Case cases[] = {{"opus", 48000, 120}, {"ISAC", 16000, 103}, {"ISAC", 32000, 104},
                        {"ISAC", 48000, -1},  {"G722", 8000, 9},    {"PCMA", 8000, 8},
                        {"PCMU", 8000, 0},    {"isac", 16000, -1},  {"L16", 8000, -1},
                        {"Opus", 48000, -1},  {"ILBC", 8000, -1}};
  for (const Case& c : cases) {
    CodecInfo info;
    bool kept = VoiceEngine::codecFor(c.name, c.rate, 1, info);
    EXPECT_EQ(kept, c.payload >= 0) << c.name << "/" << c.rate;
    if (kept) {
      EXPECT_EQ(info.payloadType, c.payload) << c.name;
      EXPECT_EQ(info.clockRate, c.rate);
      EXPECT_EQ(info.name, c.name);
    }
  }
}

TEST_F(EngineTest, CodecListFollowsTheRuleOverTheRealFactories) {
  startEngine();
  auto codecs = engine->codecInfos();
  ASSERT_FALSE(codecs.empty());
  std::set<std::pair<std::string, int32_t>> seen;
  bool opus = false;
  for (const auto& c : codecs) {
    CodecInfo expected;
    ASSERT_TRUE(VoiceEngine::codecFor(c.name, c.clockRate, c.channels, expected)) << c.name;
    EXPECT_EQ(c.payloadType, expected.payloadType) << c.name;
    EXPECT_TRUE(seen.insert({c.name, c.clockRate}).second) << "twice: " << c.name;
    // Every entry comes from the encoder factory and can be decoded.
    webrtc::SdpAudioFormat enc = engine->findEncoderFormat(c);
    EXPECT_EQ(enc.name, c.name);
    EXPECT_EQ(enc.clockrate_hz, c.clockRate);
    EXPECT_EQ(static_cast<int32_t>(enc.num_channels), c.channels);
    EXPECT_EQ(engine->findDecoderFormat(c).name, c.name);
    opus = opus || c.payloadType == 120;
  }
  EXPECT_TRUE(opus);
  EXPECT_EQ(engine->getCodecs().size(), codecs.size());
  // Names match exactly.
  webrtc::SdpAudioFormat lower = engine->findEncoderFormat({103, 16000, "isac", 1});
  EXPECT_EQ(lower.name, "");
  EXPECT_EQ(lower.clockrate_hz, 0);
  EXPECT_EQ(lower.num_channels, 0u);
  engine->stop();
  EXPECT_TRUE(engine->getCodecs().empty());
}

TEST_F(EngineTest, SettingsAreAppliedToChannelsWithModulesOnlyWhenTheyChange) {
  startEngine();
  auto failing = newProbe();
  failing->failApply = true;
  auto plain = newProbe();
  plain->withApm = false;
  auto third = newProbe();

  VQEConfig current = engine->getVQEConfig();
  {
    qrv_test::ScopedCapture log;
    engine->setVQEConfig(current);
    for (auto& m : log->messages()) {
      EXPECT_EQ(m.find("VQE config"), std::string::npos) << m;
    }
    EXPECT_EQ(journal.count("vqe 3"), 0u);
  }
  {
    qrv_test::ScopedCapture log;
    VQEConfig changed = current;
    changed.ec.enabled = !changed.ec.enabled;
    engine->setVQEConfig(changed);
    EXPECT_EQ(engine->getVQEConfig(), changed);
    EXPECT_TRUE(
        log->contains("Updated VQE config: " + current.toString() + " -> " + changed.toString()));
    EXPECT_TRUE(log->contains("Channel's(id=1) VQE configuring error: bad module"));
    EXPECT_EQ(journal.count("vqe 2"), 0u);
    EXPECT_EQ(journal.count("vqe 3"), 1u);
  }
  {
    ::setenv("ZV_VOE_NS_DISABLE", "1", 1);
    qrv_test::ScopedCapture log;
    VQEConfig wantsNs = engine->getVQEConfig();
    wantsNs.ns.enabled = true;
    engine->setVQEConfig(wantsNs);
    ::unsetenv("ZV_VOE_NS_DISABLE");
    VQEConfig stored = engine->getVQEConfig();
    EXPECT_FALSE(stored.ns.enabled);
    VQEConfig effective = wantsNs;
    effective.ns.enabled = false;
    EXPECT_TRUE(log->contains("Had to change VQE config: " + wantsNs.toString() + " -> " +
                              effective.toString()));
  }
}

TEST_F(EngineTest, CallIsMadeOnThePrimaryThreadWithTheSettingsApplied) {
  startEngine();
  EXPECT_THROW(engine->createCall(nullptr, nullptr, {}), std::runtime_error);
  std::promise<std::string> outcome;
  engine->post([&] {
    try {
      rtc::scoped_refptr<webrtc::AudioProcessing> apm = webrtc::AudioProcessingBuilder().Create();
      gn::VoE::DeviceManager devices;
      webrtc::AudioState::Config config;
      config.audio_mixer = webrtc::AudioMixerImpl::Create();
      config.audio_processing = apm;
      config.audio_device_module = devices.module();
      auto state = webrtc::AudioState::Create(config);
      std::unique_ptr<webrtc::Call> call(engine->createCall(nullptr, apm.get(), state));
      std::string result = call ? "call" : "none";
      // The engine's default settings reached the module.
      if (apm->GetConfig().echo_canceller.enabled != VQEConfig().ec.enabled)
        result += " without settings";
      call.reset();
      outcome.set_value(result);
    } catch (const std::exception& e) {
      outcome.set_value(e.what());
    }
  });
  auto future = outcome.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(future.get(), "call");
}

// Devices and volumes over a private daemon with two null sinks.
class PulseEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    gn::VoE::setAudioLayer({});
    daemon = std::make_unique<qrv_test::PulseDaemon>(
        std::vector<qrv_test::PulseDaemon::Sink>{{"out_a", "Out-A"}, {"out_b", "Out-B"}}, 1);
    ASSERT_TRUE(daemon->error().empty()) << daemon->error();
  }
  void TearDown() override {
    EngineTest::TearDown();
    daemon.reset();
  }
  std::unique_ptr<qrv_test::PulseDaemon> daemon;
};

TEST_F(PulseEngineTest, ListsDefaultFirstAndTellsChannelsOfSelections) {
  // The journal is compared whole: no housekeeping ticks on a slow machine.
  VoiceEngine::Options options;
  options.housekeepingPeriod = std::chrono::hours(1);
  startEngine(options);
  EXPECT_EQ(engine->getPlayoutDevices(),
            (std::vector<Device>{{"Out-B", "out_b"}, {"Out-A", "out_a"}}));
  EXPECT_EQ(engine->getRecordDevices(),
            (std::vector<Device>{{"Out-B-Mic", "out_b_mic"}, {"Out-A-Mic", "out_a_mic"}}));
  EXPECT_EQ(engine->getDefaultPlayoutDeviceIndex(), 0);
  EXPECT_EQ(engine->getDefaultRecordDeviceIndex(), 0);
  // Start-up selected the defaults.
  EXPECT_EQ(engine->currentPlayoutDevice(), 0);
  EXPECT_EQ(engine->currentRecordDevice(), 0);

  auto c1 = newProbe();
  auto c2 = newProbe();
  engine->selectPlayoutDevice(1, 1, false);
  engine->selectRecordDevice(1, 0, false);  // no notification
  EXPECT_EQ(engine->currentPlayoutDevice(), 1);
  EXPECT_EQ(engine->currentRecordDevice(), 1);
  // What a channel started later takes, readable without the engine's thread.
  EXPECT_EQ(engine->selectedPlayoutDevice(), 1);
  EXPECT_EQ(engine->selectedRecordDevice(), 1);
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{"1 playout 1", "2 playout 1"}));

  qrv_test::ScopedCapture log;
  struct Case {
    int32_t index;
    const char* message;
  };
  const Case cases[] = {{5, "Failed to set playout device: playout device(id=5) is out of range"},
                        {-1, "Failed to set playout device: playout device(id=-1) is out of range"},
                        {2, "Failed to set playout device: playout device(id=2) is out of range"}};
  for (const Case& c : cases) {
    engine->selectPlayoutDevice(c.index, 1, false);
    EXPECT_EQ(engine->currentPlayoutDevice(), 1);  // unchanged
    EXPECT_EQ(engine->selectedPlayoutDevice(), 1);
    EXPECT_TRUE(log->contains(c.message)) << c.message;
  }
  // The device monitor may apply the current device again when the daemon
  // reports a change late; a refused index must never reach a channel.
  const auto onlyCurrentDevice = [&] {
    for (const std::string& line : journal.lines())
      EXPECT_TRUE(line == "1 playout 1" || line == "2 playout 1") << line;
  };
  onlyCurrentDevice();

  // A channel that throws stops the notification at itself.
  c1->failDevice = true;
  engine->selectPlayoutDevice(0, 1, false);
  EXPECT_EQ(engine->currentPlayoutDevice(), 0);
  EXPECT_TRUE(log->contains("Failed to set playout device: device refused"));
  onlyCurrentDevice();
}

TEST_F(PulseEngineTest, VolumesGoThroughTheDeviceManagerScale) {
  startEngine();
  engine->setSpeakerVolume(255);
  EXPECT_EQ(engine->getSpeakerVolume(), 255u);
  engine->setSpeakerVolume(128);
  EXPECT_NEAR(static_cast<int>(engine->getSpeakerVolume()), 128, 1);
  engine->setMicVolume(64);
  EXPECT_NEAR(static_cast<int>(engine->getMicVolume()), 64, 1);
  // A list change rebuilds the device manager; the volume stays the device's.
  engine->onDevicesChanged();
  EXPECT_EQ(engine->getPlayoutDevices().size(), 2u);
  EXPECT_NEAR(static_cast<int>(engine->getMicVolume()), 64, 1);
}

}  // namespace
