// The noise-cancellation kit and its capture processor: the kit's start and
// end, sessions per rate, noise lowered in a generated recording while the
// speech and noise indicators follow its tone bursts, and audio left alone
// while the processor is off.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "qrv_test/LogCapture.h"
#include "qrv_test/Tone.h"
#include "common_audio/wav_file.h"
#include "modules/audio_processing/audio_buffer.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "voe/NoiseCancellation.h"

namespace {

namespace KA = gn::VoE::KrispAudio;

constexpr int kRate = 16000;
constexpr size_t kFrame = kRate / 100;
constexpr double kSegmentS = 1.5;  // bursts and gaps alternate, a gap first
constexpr int kSegments = 6;

std::string tempFolder() {
  auto dir = std::filesystem::temp_directory_path() /
             ("qrv_nc_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::create_directories(dir);
  return dir.string() + "/";
}

bool inBurst(size_t sample) {
  return static_cast<int>(static_cast<double>(sample) / kRate / kSegmentS) % 2 == 1;
}

// White noise at about -36 dBFS with 1 kHz bursts at -13 dBFS over it, written
// to a WAV file and read back.
std::vector<int16_t> makeRecording(const std::string& path) {
  const size_t total = static_cast<size_t>(kSegmentS * kSegments * kRate);
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 500);
  auto tone = qrv_test::tone(1000, kRate, total, 1, 0.3);
  std::vector<int16_t> pcm(total);
  for (size_t i = 0; i < total; ++i) {
    double v = noise(random) + (inBurst(i) ? tone[i] : 0);
    pcm[i] = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
  }
  {
    webrtc::WavWriter writer(path, kRate, 1);
    writer.WriteSamples(pcm.data(), pcm.size());
  }
  webrtc::WavReader reader(path);
  std::vector<int16_t> back(reader.num_samples());
  back.resize(reader.ReadSamples(back.size(), back.data()));
  return back;
}

class KitTest : public ::testing::Test {
 protected:
  void SetUp() override { folder = tempFolder(); }
  void TearDown() override {
    KA::destroy();
    std::filesystem::remove_all(folder);
  }
  std::string folder;
};

TEST_F(KitTest, StartsWithAFolderRestartsAndFailsWithoutOne) {
  qrv_test::ScopedCapture log;
  KA::initialize(folder);
  EXPECT_TRUE(KA::isInitialized());
  EXPECT_TRUE(log->contains("[krisp] Initialized"));
  // A second start ends the first.
  KA::initialize(folder);
  EXPECT_TRUE(KA::isInitialized());
  EXPECT_TRUE(log->contains("[krisp] Destroying..."));
  EXPECT_EQ(KA::destroy(), 0);
  EXPECT_FALSE(KA::isInitialized());
  EXPECT_EQ(KA::destroy(), 0);  // nothing to end

  KA::initialize("");
  EXPECT_FALSE(KA::isInitialized());
  EXPECT_TRUE(
      log->contains("[krisp] Failed to initialize: krispAudioSetModel() failed with code=2"));
  // Without the kit a processor gets no session and passes audio through.
  KA::Processor processor;
  processor.Initialize(kRate, 1);
  EXPECT_TRUE(log->contains(
      "[krisp] Failed to create audio NC session: krispAudioNcCreateSession() failed"));
  processor.enable(true);
  EXPECT_EQ(processor.pollActivity(), gn::VoE::NcIndicators());
}

TEST_F(KitTest, SessionsFollowTheRate) {
  KA::initialize(folder);
  qrv_test::ScopedCapture log;
  KA::Processor processor;
  EXPECT_EQ(processor.ToString(), "ZORREL_APM_KRISP_PROCESSOR");
  processor.Initialize(kRate, 1);
  processor.Initialize(kRate, 2);
  auto created = [&] {
    size_t n = 0;
    for (auto& m : log->messages()) n += m.rfind("[krisp] Created audio NC session=", 0) == 0;
    return n;
  };
  EXPECT_EQ(created(), 1u);
  processor.Initialize(48000, 1);
  EXPECT_EQ(created(), 2u);
  auto messages = log->messages();
  auto destroying = std::find_if(messages.begin(), messages.end(), [](const std::string& m) {
    return m.rfind("[krisp] Destroying audio NC session=", 0) == 0;
  });
  auto second = std::find_if(destroying, messages.end(), [](const std::string& m) {
    return m.rfind("[krisp] Created audio NC session=", 0) == 0;
  });
  EXPECT_NE(destroying, messages.end());
  EXPECT_NE(second, messages.end());
  // A rate the kit does not take leaves the processor without a session.
  processor.Initialize(44100, 1);
  EXPECT_TRUE(log->contains(
      "[krisp] Failed to create audio NC session: krispAudioNcCreateSession() failed"));
}

TEST_F(KitTest, DisabledProcessorLeavesSamplesBitExact) {
  KA::initialize(folder);
  KA::Processor processor;
  processor.Initialize(kRate, 1);
  auto pcm = makeRecording(folder + "in.wav");
  webrtc::StreamConfig config(kRate, 1);
  webrtc::AudioBuffer buffer(kRate, 1, kRate, 1, kRate, 1);
  std::vector<int16_t> out(kFrame);
  size_t changed = 0;
  for (bool enabled : {false, true}) {
    processor.enable(enabled);
    for (size_t at = 0; at + kFrame <= pcm.size(); at += kFrame) {
      buffer.CopyFrom(pcm.data() + at, config);
      processor.Process(&buffer);
      buffer.CopyTo(config, out.data());
      bool same = std::equal(out.begin(), out.end(), pcm.begin() + static_cast<long>(at));
      if (!enabled)
        ASSERT_TRUE(same) << "frame at " << at;
      else
        changed += !same;
    }
  }
  EXPECT_GT(changed, 0u);
}

TEST_F(KitTest, LowersNoiseWhileIndicatorsFollowTheBursts) {
  KA::initialize(folder);
  auto owned = std::make_unique<KA::Processor>();
  KA::Processor* processor = owned.get();
  rtc::scoped_refptr<webrtc::AudioProcessing> apm =
      webrtc::AudioProcessingBuilder().SetCapturePostProcessing(std::move(owned)).Create();
  webrtc::StreamConfig config(kRate, 1);
  ASSERT_EQ(apm->Initialize(webrtc::ProcessingConfig{{config, config, config, config}}), 0);
  processor->enable(true);
  EXPECT_EQ(processor->pollActivity(), gn::VoE::NcIndicators());

  auto pcm = makeRecording(folder + "in.wav");
  std::vector<int16_t> cleaned(pcm.size());
  struct Poll {
    size_t end;  // sample after the polled 250 ms
    gn::VoE::NcIndicators flags;
  };
  std::vector<Poll> polls;
  const size_t pollEvery = 25;  // frames: the dispatcher's 250 ms
  size_t frames = 0;
  for (size_t at = 0; at + kFrame <= pcm.size(); at += kFrame) {
    ASSERT_EQ(apm->ProcessStream(pcm.data() + at, config, config, cleaned.data() + at), 0);
    if (++frames % pollEvery == 0) polls.push_back({at + kFrame, processor->pollActivity()});
  }

  // Noise between bursts, once the suppressor has settled (from the second
  // gap on) and has let go of the burst before (its first 250 ms): at least
  // 10 dB lower.
  const size_t release = kRate / 4;
  std::vector<int16_t> before, after;
  for (size_t i = static_cast<size_t>(2 * kSegmentS * kRate); i < pcm.size(); ++i)
    if (!inBurst(i) && !inBurst(i - release)) {
      before.push_back(pcm[i]);
      after.push_back(cleaned[i]);
    }
  double reduction = 20 * std::log10(qrv_test::rms(before, 1) / qrv_test::rms(after, 1));
  EXPECT_GT(reduction, 10.0) << "noise lowered by " << reduction << " dB";
  // The bursts themselves come through.
  std::vector<int16_t> burst(cleaned.begin() + static_cast<long>(3.5 * kSegmentS * kRate),
                             cleaned.begin() + static_cast<long>(3.9 * kSegmentS * kRate));
  EXPECT_TRUE(qrv_test::toneAt(burst, 1, 1000, kRate, {300, 2500}));

  // Indicators: from the second burst on, a poll whose window and previous
  // window lie in one segment shows speech in a burst and noise in a gap.
  size_t checked = 0;
  const size_t window = pollEvery * kFrame;
  for (const Poll& p : polls) {
    if (p.end < static_cast<size_t>(3 * kSegmentS * kRate)) continue;
    size_t first = p.end - 2 * window;
    if (inBurst(first) != inBurst(p.end - 1)) continue;
    bool burstNow = inBurst(p.end - 1);
    EXPECT_EQ(p.flags.first, burstNow) << "speech at " << p.end;
    EXPECT_EQ(p.flags.second, !burstNow) << "noise at " << p.end;
    ++checked;
  }
  EXPECT_GE(checked, 8u);
  apm = nullptr;
}

}  // namespace

namespace {

// The prompt and tone files made at build time: 16-bit mono PCM whose
// tones are where their names say.
TEST(SoundFiles, AreSixteenBitPcmWithTheirTones) {
  struct Case {
    const char* name;
    double seconds;
    std::vector<double> tones;  // present in the file's first 0.1 s
  };
  const Case cases[] = {{"welcome.wav", 1.1, {660}},
                        {"ringing_tone.wav", 6.0, {440, 480}},
                        {"busy_tone.wav", 1.0, {480, 620}},
                        {"line_mute.wav", 0.27, {880}},
                        {"line_unmute.wav", 0.27, {660}}};
  for (const Case& c : cases) {
    std::string path = std::string(QRV_SOUNDS_DIR) + "/" + c.name;
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    webrtc::WavReader reader(path);
    EXPECT_EQ(reader.num_channels(), 1u) << c.name;
    EXPECT_EQ(reader.sample_rate(), 16000) << c.name;
    EXPECT_NEAR(static_cast<double>(reader.num_samples()) / reader.sample_rate(), c.seconds, 0.01)
        << c.name;
    std::vector<int16_t> head(1600);
    head.resize(reader.ReadSamples(head.size(), head.data()));
    for (double f : c.tones) {
      double probe = qrv_test::powerAt(head, 1, 0, 1500, 16000);
      EXPECT_GT(qrv_test::powerAt(head, 1, 0, f, 16000), 100 * probe) << c.name << " " << f;
    }
  }
}

}  // namespace
