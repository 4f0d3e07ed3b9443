// The device manager over our PulseAudio module (against a private daemon
// with null sinks), over a fake module for the edge cases, and over the null
// and WAV-file layers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "qrv_test/PulseDaemon.h"
#include "qrv_test/Tone.h"
#include "adm/AudioDeviceFactory.h"
#include "adm/AudioLayer.h"
#include "api/make_ref_counted.h"
#include "common_audio/wav_file.h"
#include "modules/audio_device/include/audio_device_default.h"
#include "voe/DeviceManager.h"

namespace {

using gn::VoE::Device;
using gn::VoE::DeviceManager;

const std::vector<qrv_test::PulseDaemon::Sink> kSinks = {
    {"spk_a", "Speaker-A"}, {"spk_b", "Speaker-B"}, {"spk_c", "Speaker-C"}};
constexpr size_t kDefaultSink = 1;  // spk_b and spk_b_mic are the server's defaults

void writeWav(const std::string& path, const std::vector<int16_t>& pcm, int rate) {
  webrtc::WavWriter w(path, rate, 1);
  w.WriteSamples(pcm.data(), pcm.size());
}

std::vector<int16_t> readWav(const std::string& path) {
  webrtc::WavReader r(path);
  std::vector<int16_t> pcm(r.num_samples());
  pcm.resize(r.ReadSamples(pcm.size(), pcm.data()));
  return pcm;
}

// Plays a mono WAV file (silence after its end) and keeps what is recorded.
class LoopTransport : public webrtc::AudioTransport {
 public:
  explicit LoopTransport(std::vector<int16_t> play) : m_play(std::move(play)) {}

  int32_t NeedMorePlayData(size_t frames, size_t, size_t channels, uint32_t, void* audio,
                           size_t& framesOut, int64_t*, int64_t*) override {
    auto* out = static_cast<int16_t*>(audio);
    for (size_t i = 0; i < frames; ++i) {
      int16_t v = m_next < m_play.size() ? m_play[m_next++] : 0;
      for (size_t c = 0; c < channels; ++c) out[i * channels + c] = v;
    }
    framesOut = frames;
    return 0;
  }

  int32_t RecordedDataIsAvailable(const void* audio, size_t frames, size_t, size_t channels,
                                  uint32_t rate, uint32_t, int32_t, uint32_t, bool,
                                  uint32_t&) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_rate = rate;
    auto* in = static_cast<const int16_t*>(audio);
    std::vector<int16_t> block;
    for (size_t i = 0; i < frames; ++i) block.push_back(in[i * channels]);
    // The tone starts when a block is loud; from there everything is kept.
    if (m_recorded.empty() && qrv_test::rms(block, 1) < 1000) return 0;
    m_recorded.insert(m_recorded.end(), block.begin(), block.end());
    m_changed.notify_all();
    return 0;
  }

  void PullRenderData(int, int, size_t, size_t, void*, int64_t*, int64_t*) override {}

  // Waits until `frames` frames from the tone's start are recorded.
  std::vector<int16_t> waitRecorded(size_t frames, uint32_t* rate) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_recorded.size() >= frames; });
    *rate = m_rate;
    return m_recorded;
  }

 private:
  std::vector<int16_t> m_play;
  size_t m_next = 0;  // playout thread only
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<int16_t> m_recorded;  // guarded by m_lock
  uint32_t m_rate = 0;
};

class PulseDeviceManager : public ::testing::Test {
 protected:
  void SetUp() override {
    gn::VoE::setAudioLayer({});
    daemon = std::make_unique<qrv_test::PulseDaemon>(kSinks, kDefaultSink);
    ASSERT_TRUE(daemon->error().empty()) << daemon->error();
  }
  void TearDown() override { daemon.reset(); }

  std::unique_ptr<qrv_test::PulseDaemon> daemon;
};

TEST_F(PulseDeviceManager, ListsTheDefaultFirstAndTranslatesIndexes) {
  DeviceManager dm;
  ASSERT_TRUE(dm.module());
  EXPECT_EQ(dm.playoutDevices(),
            (std::vector<Device>{
                {"Speaker-B", "spk_b"}, {"Speaker-A", "spk_a"}, {"Speaker-C", "spk_c"}}));
  // Sinks' monitors are not microphones.
  EXPECT_EQ(dm.recordDevices(), (std::vector<Device>{{"Speaker-B-Mic", "spk_b_mic"},
                                                     {"Speaker-A-Mic", "spk_a_mic"},
                                                     {"Speaker-C-Mic", "spk_c_mic"}}));
  EXPECT_EQ(dm.defaultPlayoutDevice(), 0);
  EXPECT_EQ(dm.defaultRecordDevice(), 0);
  EXPECT_EQ(dm.playoutDevice(), -1);

  // The module's listing in one go names what its per-index names name.
  const auto* listing = dynamic_cast<const gn::VoE::DeviceListing*>(dm.module().get());
  ASSERT_TRUE(listing);
  for (const bool playout : {true, false}) {
    SCOPED_TRACE(playout ? "playout" : "record");
    auto name = [&](uint16_t index) -> std::optional<Device> {
      char n[webrtc::kAdmMaxDeviceNameSize] = {};
      char g[webrtc::kAdmMaxGuidSize] = {};
      const int32_t rc = playout ? dm.module()->PlayoutDeviceName(index, n, g)
                                 : dm.module()->RecordingDeviceName(index, n, g);
      if (rc != 0) return std::nullopt;
      return Device(n, g);
    };
    const gn::VoE::DeviceListing::Listing all = listing->listDevices(playout);
    const int16_t count = playout ? dm.module()->PlayoutDevices() : dm.module()->RecordingDevices();
    ASSERT_EQ(all.devices.size(), size_t(count));
    for (uint16_t i = 0; i < uint16_t(count); ++i)
      EXPECT_EQ(Device(all.devices[i].name, all.devices[i].guid), name(i)) << i;
    ASSERT_TRUE(all.byDefault);
    EXPECT_EQ(Device(all.byDefault->name, all.byDefault->guid), name(0xFFFF));
  }

  // List index selected, then the list index read back (module order in the
  // daemon: A 0, B 1, C 2) and the device the selection names.
  struct Case {
    int32_t select;
    int32_t readBack;
    const char* sink;
  };
  const Case cases[] = {{0, 0, "spk_b"}, {1, 1, "spk_a"}, {2, 2, "spk_c"}, {7, 0, "spk_b"}};
  for (const Case& c : cases) {
    dm.setPlayoutDevice(c.select, false);
    EXPECT_EQ(dm.playoutDevice(), c.readBack) << "playout " << c.select;
    EXPECT_EQ(dm.selectedPlayoutListIndex(), c.readBack) << "playout " << c.select;
    EXPECT_EQ(dm.selectedPlayoutDevice(), dm.playoutDevices()[size_t(c.readBack)]) << "playout " << c.select;
    EXPECT_EQ(dm.selectedPlayoutDevice().guid, c.sink) << "playout " << c.select;
    dm.setRecordDevice(c.select, false);
    EXPECT_EQ(dm.recordDevice(), c.readBack) << "record " << c.select;
    EXPECT_EQ(dm.selectedRecordListIndex(), c.readBack) << "record " << c.select;
    EXPECT_EQ(dm.selectedRecordDevice().guid, std::string(c.sink) + "_mic") << "record " << c.select;
  }
}

TEST_F(PulseDeviceManager, ScalesVolumesOfTheSelectedDeviceBothWays) {
  DeviceManager dm;
  ASSERT_TRUE(dm.module());
  dm.setPlayoutDevice(1, false);  // Speaker-A
  dm.setRecordDevice(2, false);   // Speaker-C-Mic
  uint32_t max = 0;
  ASSERT_EQ(dm.module()->MaxSpeakerVolume(&max), 0);
  ASSERT_EQ(max, 65536u);  // the normal volume

  struct Case {
    uint32_t set;
    uint32_t device;  // on the device's own scale
    uint32_t readBack;
  };
  const Case cases[] = {
      {0, 0, 0}, {1, 257, 1}, {128, 32897, 128}, {255, 65536, 255}, {300, 65536, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    uint32_t v = 0;
    dm.setSpeakerVolume(c.set);
    ASSERT_EQ(dm.module()->SpeakerVolume(&v), 0);
    EXPECT_EQ(v, c.device);
    EXPECT_EQ(dm.speakerVolume(), c.readBack);
    dm.setMicrophoneVolume(c.set);
    ASSERT_EQ(dm.module()->MicrophoneVolume(&v), 0);
    EXPECT_EQ(v, c.device);
    EXPECT_EQ(dm.microphoneVolume(), c.readBack);
  }
  // From the device's scale: half the normal volume is 127.5, rounded down.
  ASSERT_EQ(dm.module()->SetSpeakerVolume(32768), 0);
  EXPECT_EQ(dm.speakerVolume(), 127u);

  // The defaults kept their own volume.
  dm.setPlayoutDevice(0, false);
  dm.setRecordDevice(0, false);
  EXPECT_EQ(dm.speakerVolume(), 255u);
  EXPECT_EQ(dm.microphoneVolume(), 255u);
}

TEST_F(PulseDeviceManager, ToneThroughANullSinkComesBackFromItsMicrophone) {
  const int rate = 48000;
  std::vector<int16_t> wav = qrv_test::tone(1000, rate, 3 * rate, 1, 0.5);
  std::string path = daemon->folder() + "/tone.wav";
  writeWav(path, wav, rate);

  LoopTransport transport(readWav(path));
  {
    DeviceManager dm;
    ASSERT_TRUE(dm.module());
    dm.module()->RegisterAudioCallback(&transport);
    dm.setRecordDevice(1, true);   // Speaker-A-Mic
    dm.setPlayoutDevice(1, true);  // Speaker-A
    EXPECT_TRUE(dm.module()->Recording());
    EXPECT_TRUE(dm.module()->Playing());

    uint32_t recordedRate = 0;
    std::vector<int16_t> got = transport.waitRecorded(rate, &recordedRate);
    ASSERT_GE(got.size(), size_t(rate)) << "the tone did not come back";
    EXPECT_EQ(recordedRate, 48000u);
    // Half a second from the middle of the first second.
    std::vector<int16_t> part(got.begin() + rate / 4, got.begin() + 3 * rate / 4);
    EXPECT_TRUE(qrv_test::toneAt(part, 1, 1000, rate, {800, 900, 950, 1050, 1100, 2000}));
    EXPECT_NEAR(qrv_test::rms(part, 1), 0.5 * 32767 / std::sqrt(2.0), 0.5 * 32767 * 0.1);
  }  // the manager stops both directions and unregisters the transport
}

// Plays numbered 10 ms blocks (block n all at one level of its own) and
// reads back, from the sink's microphone, which blocks were played in what
// order.
class NumberedBlocks : public webrtc::AudioTransport {
 public:
  static constexpr int kNumbers = 90;
  static int16_t level(int n) { return static_cast<int16_t>(2000 + 300 * (n % kNumbers)); }

  int32_t NeedMorePlayData(size_t frames, size_t, size_t channels, uint32_t, void* audio,
                           size_t& framesOut, int64_t*, int64_t*) override {
    const int16_t v = level(m_asked++);
    std::fill_n(static_cast<int16_t*>(audio), frames * channels, v);
    framesOut = frames;
    return 0;
  }

  int32_t RecordedDataIsAvailable(const void* audio, size_t frames, size_t, size_t channels, uint32_t,
                                  uint32_t, int32_t, uint32_t, bool, uint32_t&) override {
    std::lock_guard<std::mutex> guard(m_lock);
    auto* in = static_cast<const int16_t*>(audio);
    for (size_t i = 0; i < frames; ++i) {
      const int n = static_cast<int>(std::lround((in[i * channels] - 2000) / 300.0));
      if (in[i * channels] < 1000 || n < 0 || n >= kNumbers) continue;  // silence before the first block
      if (m_played.empty() || m_played.back() != n) m_played.push_back(n);
    }
    m_changed.notify_all();
    return 0;
  }

  void PullRenderData(int, int, size_t, size_t, void*, int64_t*, int64_t*) override {}

  // The numbers heard so far, once at least `count` are.
  std::vector<int> waitPlayed(size_t count) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_played.size() >= count; });
    return m_played;
  }

 private:
  std::atomic<int> m_asked{0};
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<int> m_played;  // guarded by m_lock
};

// The steps from each block heard to the next (1: the next block).
std::vector<int> stepsOf(const std::vector<int>& played) {
  std::vector<int> steps;
  for (size_t i = 1; i < played.size(); ++i)
    steps.push_back((played[i] - played[i - 1] + NumberedBlocks::kNumbers) % NumberedBlocks::kNumbers);
  return steps;
}

// A call's first remote audio drops what the playout had queued ahead of
// the device: the sink goes on with a block asked for after the drop,
// skipping the queued ones, and plays on in order; without a drop every
// block is heard in turn. A drop while playout is stopped does nothing.
TEST_F(PulseDeviceManager, DroppingTheQueuedPlayoutSkipsToTheNextBlock) {
  NumberedBlocks transport;
  DeviceManager dm;
  ASSERT_TRUE(dm.module());
  auto* queue = dynamic_cast<gn::VoE::PlayoutQueue*>(dm.module().get());
  ASSERT_NE(queue, nullptr);
  queue->dropQueuedPlayout();  // nothing plays yet
  dm.module()->RegisterAudioCallback(&transport);
  dm.setRecordDevice(1, true);   // Speaker-A-Mic
  dm.setPlayoutDevice(1, true);  // Speaker-A

  const std::vector<int> before = transport.waitPlayed(20);
  ASSERT_GE(before.size(), 20u) << "the blocks were not heard";
  for (int step : stepsOf(before)) ASSERT_EQ(step, 1) << "a block was skipped without a drop";

  queue->dropQueuedPlayout();
  const std::vector<int> after = transport.waitPlayed(before.size() + 20);
  ASSERT_GE(after.size(), before.size() + 20) << "the playout stopped after the drop";
  std::vector<int> skips;
  for (int step : stepsOf(after))
    if (step != 1) skips.push_back(step);
  ASSERT_EQ(skips.size(), 1u) << "one skip, at the drop";
  EXPECT_GE(skips[0], 2) << "the queued blocks were played";
  EXPECT_LE(skips[0], 20) << "more than the queue went";
  dm.module()->StopPlayout();
  dm.module()->StopRecording();
  queue->dropQueuedPlayout();  // stopped: nothing to drop
  dm.module()->RegisterAudioCallback(nullptr);
}

// Counts the recorded blocks handed over.
class CountingTransport : public webrtc::AudioTransport {
 public:
  int32_t NeedMorePlayData(size_t frames, size_t, size_t, uint32_t, void*, size_t& framesOut,
                           int64_t*, int64_t*) override {
    framesOut = frames;
    return 0;
  }
  int32_t RecordedDataIsAvailable(const void*, size_t, size_t, size_t, uint32_t, uint32_t, int32_t,
                                  uint32_t, bool, uint32_t&) override {
    ++blocks;
    return 0;
  }
  void PullRenderData(int, int, size_t, size_t, void*, int64_t*, int64_t*) override {}
  std::atomic<int> blocks{0};
};

// The streams clients record from the server, as pactl lists them (the
// remap sources' own streams, which no client has, left out).
size_t recordingStreams() {
  FILE* out = ::popen("pactl list short source-outputs 2>/dev/null", "r");
  if (!out) return 0;
  size_t streams = 0;
  char line[512];
  while (std::fgets(line, sizeof line, out)) {
    char client[64] = "";
    if (std::sscanf(line, "%*s %*s %63s", client) == 1 && std::strcmp(client, "-") != 0) ++streams;
  }
  ::pclose(out);
  return streams;
}

template <class Condition>
bool eventually(Condition done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A call's end stops its recording and drops its device manager, before the
// next call's session may start. A microphone that delivers nothing (here a
// suspended source) holds up neither; the stopped streams hand nothing over
// once the source delivers again, and go; a recording started then runs.
TEST_F(PulseDeviceManager, AStopDoesNotWaitForAMicrophoneThatDeliversNothing) {
  CountingTransport transport;
  ASSERT_TRUE(daemon->pactl({"suspend-source spk_a_mic 1"}));
  auto manager = std::make_unique<DeviceManager>();
  ASSERT_TRUE(manager->module());
  manager->module()->RegisterAudioCallback(&transport);
  manager->setRecordDevice(1, true);  // Speaker-A-Mic
  ASSERT_TRUE(manager->module()->Recording());
  ASSERT_TRUE(eventually([] { return recordingStreams() == 1; }));
  auto stopped = std::async(std::launch::async, [&] {
    const int32_t stop = manager->module()->StopRecording();
    const bool recording = manager->module()->Recording();
    manager->module()->InitRecording();
    manager->module()->StartRecording();
    manager.reset();
    return stop == 0 && !recording;
  });
  const bool returned = stopped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Whatever came of it, the source delivers again (a stop still waiting
  // returns then).
  ASSERT_TRUE(daemon->pactl({"suspend-source spk_a_mic 0"}));
  ASSERT_TRUE(returned) << "the stop or the manager's end waited for the microphone";
  EXPECT_TRUE(stopped.get());
  EXPECT_TRUE(eventually([] { return recordingStreams() == 0; })) << "the stopped streams stay";
  EXPECT_EQ(transport.blocks.load(), 0) << "a stopped stream handed blocks over";

  DeviceManager again;
  ASSERT_TRUE(again.module());
  again.module()->RegisterAudioCallback(&transport);
  again.setRecordDevice(1, true);
  EXPECT_TRUE(eventually([&] { return transport.blocks.load() > 0; }));
  again.module()->StopRecording();
  again.module()->RegisterAudioCallback(nullptr);
}

// A start does not wait for the server to open its stream (the channel's
// start starts both directions and goes on at once): with the daemon
// stopped both starts return, and once it goes on the streams run. A
// stream that cannot be opened after all (its device went away after the
// choice) is logged, and the direction no longer counts as running.
TEST_F(PulseDeviceManager, AStartDoesNotWaitForItsStreamAndAFailedOpenEndsIt) {
  CountingTransport transport;
  {
    DeviceManager dm;
    ASSERT_TRUE(dm.module());
    dm.module()->RegisterAudioCallback(&transport);
    dm.setRecordDevice(1, false);  // Speaker-A-Mic, chosen and prepared only
    dm.setPlayoutDevice(1, false);
    ASSERT_FALSE(dm.module()->Recording());
    ASSERT_EQ(::kill(daemon->pid(), SIGSTOP), 0);
    auto started = std::async(std::launch::async, [&] {
      return dm.module()->StartRecording() == 0 && dm.module()->StartPlayout() == 0;
    });
    const bool returned = started.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    ASSERT_EQ(::kill(daemon->pid(), SIGCONT), 0);
    ASSERT_TRUE(returned) << "a start waited for the server";
    EXPECT_TRUE(started.get());
    EXPECT_TRUE(dm.module()->Recording());
    EXPECT_TRUE(dm.module()->Playing());
    EXPECT_TRUE(eventually([&] { return transport.blocks.load() > 0; })) << "the opened stream delivers nothing";
    dm.module()->StopRecording();
    dm.module()->StopPlayout();
    dm.module()->RegisterAudioCallback(nullptr);
  }

  qrv_test::ScopedCapture log(Log::FLT);
  DeviceManager dm;
  ASSERT_TRUE(dm.module());
  dm.setRecordDevice(1, false);
  ASSERT_TRUE(daemon->pactl({"unload-module module-remap-source"}));
  EXPECT_EQ(dm.module()->StartRecording(), 0);
  EXPECT_TRUE(eventually([&] { return !dm.module()->Recording(); })) << "a stream that never opened counts as running";
  bool told = false;
  for (const std::string& m : log->messages())
    told = told || m.rfind("PulseAudio: cannot open the recording stream (", 0) == 0;
  EXPECT_TRUE(told);
}

TEST(PulseAudioModule, UnreachableServerLeavesAnEmptyManager) {
  gn::VoE::setAudioLayer({});
  char pattern[] = "/tmp/qrv-nopulse-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  ::setenv("PULSE_SERVER", (std::string("unix:") + pattern + "/native").c_str(), 1);
  {
    qrv_test::ScopedCapture log(Log::FLT);
    DeviceManager dm;
    ASSERT_TRUE(dm.module());
    EXPECT_TRUE(log->contains("AudioDeviceModule initialization error"));
    EXPECT_TRUE(dm.playoutDevices().empty());
    EXPECT_TRUE(dm.recordDevices().empty());
    EXPECT_EQ(dm.speakerVolume(), 0u);
    dm.setPlayoutDevice(0, true);
    EXPECT_FALSE(dm.module()->Playing());
  }
  ::unsetenv("PULSE_SERVER");
  ::rmdir(pattern);
}

// A module whose devices, default and volume range a test sets.
class FakeModule : public webrtc::webrtc_impl::AudioDeviceModuleDefault<webrtc::AudioDeviceModule> {
 public:
  int32_t Init() override { return 0; }
  bool Initialized() const override { return true; }
  int16_t PlayoutDevices() override { return static_cast<int16_t>(devices.size()); }
  int32_t PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                            char guid[webrtc::kAdmMaxGuidSize]) override {
    Device d;
    if (index == 0xFFFF)
      d = Device("default", defaultGuid);
    else if (index < devices.size())
      d = devices[index];
    else
      return -1;
    std::strncpy(name, d.name.c_str(), webrtc::kAdmMaxDeviceNameSize - 1);
    std::strncpy(guid, d.guid.c_str(), webrtc::kAdmMaxGuidSize - 1);
    return 0;
  }
  int32_t SetPlayoutDevice(uint16_t index) override {
    selected = index;
    return 0;
  }
  int32_t MaxSpeakerVolume(uint32_t* v) const override {
    *v = max;
    return 0;
  }
  int32_t SpeakerVolume(uint32_t* v) const override {
    *v = volume;
    return 0;
  }
  int32_t SetSpeakerVolume(uint32_t v) override {
    volume = v;
    ++sets;
    return 0;
  }

  std::vector<Device> devices;
  std::string defaultGuid;
  int selected = -1;
  uint32_t max = 100;
  uint32_t volume = 0;
  int sets = 0;
};

TEST(DeviceManager, DefaultWithoutAMatchKeepsModuleOrder) {
  auto fake = rtc::make_ref_counted<FakeModule>();
  fake->devices = {{"A", "a"}, {"B", "b"}, {"C", "c"}};
  fake->defaultGuid = "gone";
  DeviceManager dm(fake);
  EXPECT_EQ(dm.playoutDevices(), fake->devices);
  dm.setPlayoutDevice(1, false);
  EXPECT_EQ(fake->selected, 1);
  EXPECT_EQ(dm.playoutDevice(), 1);

  fake->defaultGuid = "c";  // the default moved to the module's last device
  EXPECT_EQ(dm.playoutDevices(), (std::vector<Device>{{"C", "c"}, {"A", "a"}, {"B", "b"}}));
  dm.setPlayoutDevice(2, false);
  EXPECT_EQ(fake->selected, 1);
  EXPECT_EQ(dm.playoutDevice(), 2);
  EXPECT_EQ(dm.selectedPlayoutListIndex(), 2);
  EXPECT_EQ(dm.selectedPlayoutDevice(), (Device{"B", "b"}));
  dm.setPlayoutDevice(3, false);  // beyond the list: the default
  EXPECT_EQ(fake->selected, 2);
  EXPECT_EQ(dm.playoutDevice(), 0);
  EXPECT_EQ(dm.selectedPlayoutListIndex(), 0);
  EXPECT_EQ(dm.selectedPlayoutDevice(), (Device{"C", "c"}));
}

TEST(DeviceManager, UnreadableMaximumGivesZeroAndLeavesTheDeviceAlone) {
  auto fake = rtc::make_ref_counted<FakeModule>();
  fake->devices = {{"A", "a"}};
  fake->defaultGuid = "a";
  fake->max = 0;
  fake->volume = 40;
  DeviceManager dm(fake);
  qrv_test::ScopedCapture log;
  // A device without a volume control is no fault: said once per selected
  // device, however often its volume is asked for.
  auto told = [&](const std::string& message) {
    size_t n = 0;
    for (const auto& e : log->entries()) {
      if (e.message != message) continue;
      EXPECT_EQ(e.level, Log::INF);
      ++n;
    }
    return n;
  };
  const std::string playout = "Failed to get playout device max volume";
  EXPECT_EQ(dm.speakerVolume(), 0u);
  EXPECT_EQ(dm.speakerVolume(), 0u);
  dm.setSpeakerVolume(200);
  EXPECT_EQ(told(playout), 1u);
  EXPECT_EQ(fake->sets, 0);
  EXPECT_EQ(fake->volume, 40u);
  // Selected again: said again. The microphone (whose range the fake does
  // not give either) is told apart, once.
  dm.setPlayoutDevice(0, false);
  EXPECT_EQ(dm.microphoneVolume(), 0u);
  EXPECT_EQ(dm.speakerVolume(), 0u);
  EXPECT_EQ(dm.microphoneVolume(), 0u);
  EXPECT_FALSE(dm.hasMicrophoneVolume());
  EXPECT_EQ(told(playout), 2u);
  EXPECT_EQ(told("Failed to get record device max volume"), 1u);
}

TEST(DeviceManager, NullLayerHasNoDevicesAndSelectsNothing) {
  gn::VoE::AudioLayerSetting layer;
  layer.kind = gn::VoE::AudioLayerSetting::kNull;
  gn::VoE::setAudioLayer(layer);
  {
    DeviceManager dm;
    ASSERT_TRUE(dm.module());
    EXPECT_TRUE(dm.playoutDevices().empty());
    EXPECT_TRUE(dm.recordDevices().empty());
    EXPECT_EQ(dm.defaultPlayoutDevice(), -1);
    EXPECT_EQ(dm.defaultRecordDevice(), -1);
    dm.setPlayoutDevice(0, true);
    EXPECT_EQ(dm.playoutDevice(), -1);
    EXPECT_TRUE(dm.selectedPlayoutDevice().name.empty());
    EXPECT_FALSE(dm.module()->Playing());
  }
  gn::VoE::setAudioLayer({});
}

TEST(DeviceManager, WavLayerRecordsOneFileAndPlaysIntoAnother) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/qrv-wav-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  std::vector<int16_t> mic = qrv_test::tone(1000, 48000, 48000 / 2, 1, 0.25);
  writeWav(dir + "/mic.wav", mic, 48000);

  gn::VoE::AudioLayerSetting layer;
  layer.kind = gn::VoE::AudioLayerSetting::kWavFile;
  layer.wavInput = dir + "/missing.wav";
  gn::VoE::setAudioLayer(layer);
  {
    qrv_test::ScopedCapture log(Log::FLT);
    DeviceManager dm;
    EXPECT_FALSE(dm.module());
    EXPECT_TRUE(log->contains("Failed to create AudioDeviceModule"));
    EXPECT_TRUE(dm.playoutDevices().empty());
  }

  layer.wavInput = dir + "/mic.wav";
  layer.wavOutput = dir + "/speaker.wav";
  gn::VoE::setAudioLayer(layer);
  std::vector<int16_t> played = qrv_test::tone(440, 48000, 48000 / 2, 1, 0.25);
  LoopTransport transport(played);
  {
    DeviceManager dm;
    ASSERT_TRUE(dm.module());
    EXPECT_EQ(dm.recordDevices(), (std::vector<Device>{{"WAV file", layer.wavInput}}));
    EXPECT_EQ(dm.playoutDevices(), (std::vector<Device>{{"WAV file", layer.wavOutput}}));
    dm.module()->RegisterAudioCallback(&transport);
    dm.setRecordDevice(0, true);
    dm.setPlayoutDevice(0, true);
    uint32_t rate = 0;
    std::vector<int16_t> got = transport.waitRecorded(mic.size(), &rate);
    ASSERT_GE(got.size(), mic.size());
    EXPECT_EQ(std::vector<int16_t>(got.begin(), got.begin() + mic.size()), mic);
  }  // the writer completes its file when the module goes
  gn::VoE::setAudioLayer({});
  std::vector<int16_t> written = readWav(dir + "/speaker.wav");
  ASSERT_GE(written.size(), 4800u);
  EXPECT_EQ(std::vector<int16_t>(written.begin(), written.begin() + 4800),
            std::vector<int16_t>(played.begin(), played.begin() + 4800));
  fs::remove_all(dir);
}

}  // namespace
