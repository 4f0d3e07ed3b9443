// Sound sharing: the device over a scripted source (the format paths, the
// start handshake, a failing source, a default-output change), and over the
// PulseAudio source against a private daemon, where a tone played into the
// default sink is found in the shared frames and follows a new default sink.
#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "qrv_test/PulseDaemon.h"
#include "ScriptedSoundSource.h"
#include "qrv_test/Tone.h"
#include "vie/VoIPException.h"
#include "voe/SoundSharingDeviceLinux.h"

namespace {

using gn::VoE::SoundSharingDeviceLinux;
using gn::VoE::SoundSharingSource;
using qrv_test::Script;
using qrv_test::scripted;
using qrv_test::waitFor;

// Waits for one frame of `samples` per channel and returns its samples.
std::vector<int16_t> nextFrame(SoundSharingDeviceLinux& device, size_t samples, webrtc::AudioFrame** out = nullptr) {
  webrtc::AudioFrame* frame = nullptr;
  if (!waitFor([&] { return (frame = device.getFrame(samples)) != nullptr; })) return {};
  if (out) *out = frame;
  return std::vector<int16_t>(frame->data(), frame->data() + samples * frame->num_channels_);
}

TEST(SoundSharing, CapturedFormatsReachTheFrameDirectlyOrConverted) {
  struct Case {
    const char* label;
    SoundSharingSource::Format format;
    int rate;
    size_t channels;
    bool converting;
  };
  const Case cases[] = {
      {"16-bit 48 kHz stereo, direct", {48000, 2, false}, 48000, 2, false},
      {"float 48 kHz stereo, to 16 bits", {48000, 2, true}, 48000, 2, true},
      {"float 48 kHz stereo, resampled to 16 kHz mono", {48000, 2, true}, 16000, 1, true},
      {"16-bit 44.1 kHz mono, resampled to 48 kHz stereo", {44100, 1, false}, 48000, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Script script;
    script.format = c.format;
    const bool resampled = c.format.rate != c.rate || size_t(c.format.channels) != c.channels;
    script.tone = resampled;
    SoundSharingDeviceLinux device(scripted(script));
    device.setFormat(c.rate, c.channels);
    ASSERT_TRUE(device.init());
    ASSERT_TRUE(device.startRecording());
    const size_t samples = size_t(c.rate / 100);
    webrtc::AudioFrame* frame = nullptr;
    std::vector<int16_t> pcm = nextFrame(device, samples, &frame);
    ASSERT_FALSE(pcm.empty());
    EXPECT_EQ(device.converting(), c.converting);
    EXPECT_EQ(frame->sample_rate_hz_, c.rate);
    EXPECT_EQ(frame->num_channels_, c.channels);
    EXPECT_EQ(frame->samples_per_channel_, samples);
    if (resampled) {
      // A later frame, past the resampler's start.
      for (int i = 0; i < 5; ++i) pcm = nextFrame(device, samples);
      EXPECT_TRUE(qrv_test::toneAt(pcm, c.channels, 1000, c.rate, {500, 2000, 3000})) << c.label;
    } else {
      // The counter goes on by one per frame in every channel.
      for (size_t i = 1; i < samples; ++i)
        for (size_t ch = 0; ch < c.channels; ++ch)
          ASSERT_EQ((pcm[i * c.channels + ch] - pcm[0] + 20000) % 20000, int(i % 20000)) << i;
    }
    device.stopRecording();
    EXPECT_FALSE(device.isRecording());
    EXPECT_EQ(device.getFrame(samples), nullptr);
  }
}

// The source and the microphone take 10 ms at one rate, so what was buffered
// before the microphone's first read would stand in the ring as delay.
TEST(SoundSharing, AudioBufferedBeforeTheFirstReadIsBoundedThenDrainsInOrder) {
  constexpr int kBlock = 480;  // 10 ms at 48 kHz
  constexpr int kBound = 1440;  // a fragment (twice the 10 ms period) and a block
  Script script;
  SoundSharingDeviceLinux device(scripted(script));
  device.setFormat(48000, 2);
  ASSERT_TRUE(device.init());
  ASSERT_TRUE(device.startRecording());
  // How far the counter of `sample` lies behind the frames handed over.
  auto behind = [](uint64_t handed, int16_t sample) {
    const int d = int((handed + 20000 - uint64_t(sample)) % 20000);
    return d > 10000 ? d - 20000 : d;
  };

  // 40 ms captured while nobody reads: the oldest beyond the bound is gone.
  ASSERT_TRUE(waitFor([&] { return script.handed.load() >= 4 * kBlock; }));
  const uint64_t before = script.handed.load();
  std::vector<int16_t> pcm = nextFrame(device, kBlock);
  ASSERT_EQ(pcm.size(), size_t(2 * kBlock));
  EXPECT_LE(behind(before, pcm[0]), kBound);

  // Read one block per block captured, as the microphone does, until what
  // stood in the ring has drained. Every sample comes once and in order:
  // within a frame the counter goes on by one, between frames it only moves
  // forward, by one or over what was dropped.
  int16_t last = pcm.back();
  for (size_t i = 2; i < pcm.size(); i += 2) ASSERT_EQ((pcm[i] - pcm[i - 2] + 20000) % 20000, 1) << i;
  bool drained = false;
  for (int round = 0; round < 500 && !drained; ++round) {
    const uint64_t handed = script.handed.load();
    ASSERT_TRUE(waitFor([&] { return script.handed.load() >= handed + kBlock; }));
    const uint64_t atRead = script.handed.load();
    webrtc::AudioFrame* frame = device.getFrame(kBlock);
    if (!frame) continue;
    const int16_t* s = frame->data();
    ASSERT_LE(behind(atRead, s[0]), kBound) << round;
    const int step = (s[0] - last + 20000) % 20000;
    ASSERT_GE(step, 1) << round;
    ASSERT_LE(step, kBound) << round;
    for (int i = 1; i < kBlock; ++i) {
      ASSERT_EQ((s[2 * i] - s[2 * i - 2] + 20000) % 20000, 1) << round << " " << i;
      ASSERT_EQ(s[2 * i], s[2 * i + 1]);
    }
    last = s[2 * kBlock - 1];
    // Left in the ring: under half a block.
    drained = behind(script.handed.load(), last) - 1 < kBlock / 2;
  }
  EXPECT_TRUE(drained);
}

// A sound server hands over a few ms at a time, now and then late. A block
// the microphone asks for before all of it came goes without the shared
// sound and takes the part that had come with it: the audio after it stands
// only the missing part longer, not a whole block.
TEST(SoundSharing, ABlockAskedForBeforeAllOfItCameTakesItsPartWithIt) {
  constexpr int kBlock = 480;  // 10 ms at 48 kHz
  Script script;
  script.stepped = true;
  SoundSharingDeviceLinux device(scripted(script));
  device.setFormat(48000, 2);
  ASSERT_TRUE(device.init());
  ASSERT_TRUE(device.startRecording());
  // Lets quarters of a block through and waits until they are in the ring.
  auto letThrough = [&](int quarters) {
    const uint64_t handed = script.handed.load();
    script.chunksLetThrough = quarters;
    return waitFor([&] { return script.handed.load() == handed + uint64_t(quarters * kBlock / 4); });
  };
  // The first sample of the next block, after checking that the block goes
  // on by one in both channels; -1 when the block is refused.
  auto nextStart = [&]() -> int {
    webrtc::AudioFrame* frame = device.getFrame(kBlock);
    if (!frame) return -1;
    const int16_t* s = frame->data();
    for (int i = 0; i < kBlock; ++i) {
      EXPECT_EQ(s[2 * i], s[0] + i) << i;
      EXPECT_EQ(s[2 * i + 1], s[2 * i]) << i;
    }
    return s[0];
  };

  ASSERT_TRUE(letThrough(3));
  EXPECT_EQ(nextStart(), -1);
  // The block's late quarter and the next block come: what is read starts
  // at the late quarter, the three that had come went with the refusal.
  ASSERT_TRUE(letThrough(5));
  EXPECT_EQ(nextStart(), 360);
  // Nothing else is dropped: a quarter stood, and with three more the next
  // block follows on.
  ASSERT_TRUE(letThrough(3));
  EXPECT_EQ(nextStart(), 840);
  EXPECT_EQ(nextStart(), -1);
  device.stopRecording();
}

TEST(SoundSharing, StartsOnlyWhenInitialisedAndOnceWhileCapturing) {
  Script script;
  SoundSharingDeviceLinux device(scripted(script));
  qrv_test::ScopedCapture log;
  EXPECT_FALSE(device.startRecording());
  EXPECT_TRUE(log->contains("SoundSharingDeviceLinux::startRecording() not initialized yet"));
  ASSERT_TRUE(device.init());
  EXPECT_TRUE(device.startRecording());
  EXPECT_TRUE(device.startRecording());
  EXPECT_EQ(script.opens.load(), 1);
  EXPECT_TRUE(log->contains("Default audio device format, tag: 0x0001, sps: 48000, bps: 16, ch: 2"));
  // A changed default output restarts capture.
  script.changeOnce = true;
  EXPECT_TRUE(waitFor([&] { return script.opens.load() == 2; }));
  EXPECT_TRUE(log->contains("default multimedia device changed, restart sound sharing"));
  EXPECT_TRUE(device.isRecording());
  // The same format again changes nothing.
  device.setFormat(16000, 2);
  EXPECT_FALSE(nextFrame(device, 160).empty());
}

TEST(SoundSharing, ASourceThatFailsEndsTheCaptureAndIsRecordingSaysSo) {
  Script script;
  script.failOpen = true;
  SoundSharingDeviceLinux device(scripted(script));
  ASSERT_TRUE(device.init());
  {
    qrv_test::ScopedCapture log;
    EXPECT_FALSE(device.startRecording());
    EXPECT_TRUE(log->contains("failed to connect to the sound server (Connection refused)"));
    EXPECT_TRUE(log->contains("SoundSharingDeviceLinux::startRecording() failed to start recording"));
  }
  script.failOpen = false;
  ASSERT_TRUE(device.startRecording());
  qrv_test::ScopedCapture log;
  script.failRead = true;
  EXPECT_TRUE(waitFor([&] { return !device.isRecording(); }));
  EXPECT_TRUE(log->contains("failed to read from audio client (Connection terminated)"));
  EXPECT_EQ(device.getFrame(160), nullptr);
  // It can be started again.
  script.failRead = false;
  EXPECT_TRUE(device.startRecording());
}

// Plays a sine into one sink of the private daemon until stopped.
class TonePlayer {
 public:
  TonePlayer(const std::string& sink, double freq) {
    m_thread = std::thread([this, sink, freq] {
      pa_sample_spec format{PA_SAMPLE_S16LE, 48000, 1};
      int error = 0;
      pa_simple* s = pa_simple_new(nullptr, "tone", PA_STREAM_PLAYBACK, sink.c_str(), "tone", &format, nullptr, nullptr,
                                   &error);
      if (!s) return;
      double phase = 0;
      while (!m_stop) {
        auto block = qrv_test::tone(freq, 48000, 480, 1, 0.5, &phase);
        if (pa_simple_write(s, block.data(), block.size() * 2, &error) < 0) break;
      }
      pa_simple_free(s);
    });
  }
  ~TonePlayer() {
    m_stop = true;
    m_thread.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

TEST(SoundSharing, SharesWhatTheDefaultSinkPlaysAndFollowsANewDefault) {
  qrv_test::PulseDaemon daemon({{"share_a", "Share-A"}, {"share_b", "Share-B"}}, 0);
  ASSERT_TRUE(daemon.error().empty()) << daemon.error();
  qrv_test::ScopedCapture log;
  SoundSharingDeviceLinux device;
  device.setFormat(48000, 1);
  ASSERT_TRUE(device.init());
  ASSERT_TRUE(device.startRecording());
  auto heard = [&](double freq) {
    return waitFor([&] {
      std::vector<int16_t> pcm;
      for (int i = 0; i < 5; ++i) {
        auto frame = nextFrame(device, 480);
        pcm.insert(pcm.end(), frame.begin(), frame.end());
      }
      std::vector<double> others;
      for (double p : {300.0, 700.0, 1000.0, 1500.0, 2500.0})
        if (p != freq) others.push_back(p);
      return qrv_test::toneAt(pcm, 1, freq, 48000, others);
    });
  };
  {
    TonePlayer b("share_b", 700);
    {
      TonePlayer a("share_a", 1000);
      EXPECT_TRUE(heard(1000));
    }
    // (The server moves the streams of the old default along with it: the
    // first tone is stopped before the change, so only the new sink's tone
    // tells that capture moved.)
    ASSERT_TRUE(daemon.pactl({"set-default-sink share_b"}));
    EXPECT_TRUE(waitFor([&] { return log->contains("default multimedia device changed, restart sound sharing"); }));
    EXPECT_TRUE(heard(700));
  }
  EXPECT_TRUE(device.isRecording());
  device.stopRecording();
  EXPECT_FALSE(device.isRecording());
}

}  // namespace
