// The microphone's processing as a voice channel sets it up (the channel's
// processing module with the shipped settings, the channel's audio callback
// and what the audio state's transport does with a block), fed block by
// block with beeps, 10 ms of speaker then 10 ms of microphone: the near end talks while one or two
// others talk, with no path from the speaker to the microphone (a headset)
// or with the speaker's sound in the microphone 20 dB down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "modules/audio_mixer/audio_mixer_impl.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "qrv_test/ProcessedMicrophone.h"
#include "qrv_test/ThreeTalkers.h"
#include "qrv_test/Tone.h"
#include "voe/CustomAudioTransport.h"
#include "voe/VQEApply.h"
#include "voe/WebRtcSetup.h"

namespace double_talk_test {

using gn::VoE::VQEConfig;

constexpr int kRate = 48000;
constexpr size_t kBlock = kRate / 100;
constexpr size_t kFrame = kRate / 10;  // the 100 ms frames weighed
constexpr double kAmplitude = 0.25;    // -12 dBFS

// 400 ms of a tone in every 600 ms, from `startMs` on.
struct Beeps {
  double hz;
  int startMs;
  double sample(long n) const {
    const long t = n - static_cast<long>(startMs) * kRate / 1000;
    if (t < 0 || t % (kRate * 6 / 10) >= kRate * 4 / 10) return 0;
    return kAmplitude * 32767 * std::sin(2 * M_PI * hz * static_cast<double>(n) / kRate);
  }
};

// The far end as the speaker plays it: the sum of the others' beeps.
class FarEnd : public webrtc::AudioMixer::Source {
 public:
  explicit FarEnd(std::vector<Beeps> talkers) : m_talkers(std::move(talkers)) {}
  AudioFrameInfo GetAudioFrameWithInfo(int rate, webrtc::AudioFrame* frame) override {
    const size_t n = static_cast<size_t>(rate / 100);
    std::vector<int16_t> pcm(n);
    for (size_t i = 0; i < n; ++i, ++m_at) {
      double x = 0;
      for (const Beeps& b : m_talkers) x += b.sample(m_at);
      pcm[i] = static_cast<int16_t>(std::lround(std::clamp(x, -32768.0, 32767.0)));
    }
    frame->UpdateFrame(0, pcm.data(), n, rate, webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadActive, 1);
    return AudioFrameInfo::kNormal;
  }
  int Ssrc() const override { return 1; }
  int PreferredSampleRate() const override { return kRate; }

 private:
  std::vector<Beeps> m_talkers;
  long m_at = 0;
};

struct Heard {
  std::vector<int16_t> microphone, sent, played;
};

// `seconds` of the near end's beeps (none: `near.hz` 0) against the far
// end's, the speaker's sound reaching the microphone `echoGain` down
// (0: not at all) 40 ms later.
Heard talk(bool canceller, const Beeps& near, const std::vector<Beeps>& far, double echoGain, int seconds) {
  gn::VoE::initWebRtc();
  // As the client applies them by default: the gain control off ("adjust
  // the level automatically" is off), no noise suppression.
  VQEConfig settings;
  settings.agc = {VQEConfig::kDigital, false};
  settings.ec = {VQEConfig::kConference, canceller};
  settings.ns = {VQEConfig::kHigh, false};
  // Made with the canceller on, as a channel is with the shipped settings;
  // turned off, if so, as by a setting changed during a call.
  VQEConfig made = settings;
  made.ec.enabled = true;
  rtc::scoped_refptr<webrtc::AudioProcessing> apm = gn::VoE::createAudioProcessing(made, nullptr);
  gn::VoE::applyVQEConfig(settings, false, nullptr, *apm);
  rtc::scoped_refptr<webrtc::AudioMixer> mixer = webrtc::AudioMixerImpl::Create();
  FarEnd farEnd(far);
  mixer->AddSource(&farEnd);
  qrv_test::ProcessedMicrophone sent(*apm);
  gn::VoE::CustomAudioTransport callback(mixer.get(), apm.get(), &sent);

  constexpr size_t kEchoDelay = kRate * 40 / 1000;
  Heard run;
  std::vector<int16_t> block(kBlock);
  for (long b = 0; b < seconds * 100L; ++b) {
    size_t produced = 0;
    int64_t elapsed = 0, ntp = 0;
    callback.NeedMorePlayData(kBlock, 2, 1, kRate, block.data(), produced, &elapsed, &ntp);
    run.played.insert(run.played.end(), block.begin(), block.end());
    for (size_t i = 0; i < kBlock; ++i) {
      const long n = b * static_cast<long>(kBlock) + static_cast<long>(i);
      double x = near.hz > 0 ? near.sample(n) : 0;
      if (echoGain > 0 && n >= static_cast<long>(kEchoDelay))
        x += echoGain * run.played[static_cast<size_t>(n) - kEchoDelay];
      block[i] = static_cast<int16_t>(std::lround(std::clamp(x, -32768.0, 32767.0)));
    }
    run.microphone.insert(run.microphone.end(), block.begin(), block.end());
    uint32_t level = 0;
    callback.RecordedDataIsAvailable(block.data(), kBlock, 2, 1, kRate, 40, 0, 0, false, level);
  }
  mixer->RemoveSource(&farEnd);
  run.sent = std::move(sent.pcm);
  return run;
}

// The tone's level in each 100 ms frame from `fromS` on.
std::vector<double> frameLevels(const std::vector<int16_t>& pcm, double hz, int fromS) {
  std::vector<double> levels;
  for (size_t at = static_cast<size_t>(fromS) * kRate; at + kFrame <= pcm.size(); at += kFrame)
    levels.push_back(qrv_test::toneLevel({pcm.begin() + static_cast<long>(at), pcm.begin() + static_cast<long>(at + kFrame)}, hz, kRate));
  return levels;
}

// The share of the frames that hold the tone at most 20 dB below a clean
// beep's level.
double share(const std::vector<int16_t>& pcm, double hz, int fromS) {
  const double clean = std::pow(kAmplitude * 32767 / 2, 2);
  const std::vector<double> levels = frameLevels(pcm, hz, fromS);
  const auto held = std::count_if(levels.begin(), levels.end(), [&](double l) { return l > clean / 100; });
  return levels.empty() ? 0 : static_cast<double>(held) / static_cast<double>(levels.size());
}

// Of the frames in which `alone` holds the tone at most 6 dB below a clean
// beep's level, the share in which `pcm` holds it at most 3 dB below `alone`.
double keptLevel(const std::vector<int16_t>& pcm, const std::vector<int16_t>& alone, double hz, int fromS) {
  const std::vector<double> got = frameLevels(pcm, hz, fromS), ref = frameLevels(alone, hz, fromS);
  const double clean = std::pow(kAmplitude * 32767 / 2, 2);
  int weighed = 0, kept = 0;
  for (size_t i = 0; i < std::min(got.size(), ref.size()); ++i) {
    if (ref[i] < clean / 4) continue;
    ++weighed;
    if (got[i] >= ref[i] / 2) ++kept;
  }
  return weighed ? static_cast<double>(kept) / weighed : 0;
}

// The median level, in dB, of the frames in which `reference` holds the
// tone, in `pcm` over `reference`.
double levelBelow(const std::vector<int16_t>& pcm, const std::vector<int16_t>& reference, double hz, int fromS) {
  const std::vector<double> got = frameLevels(pcm, hz, fromS), ref = frameLevels(reference, hz, fromS);
  const double clean = std::pow(kAmplitude * 32767 / 2, 2);
  std::vector<double> ratios;
  for (size_t i = 0; i < std::min(got.size(), ref.size()); ++i)
    if (ref[i] > clean / 4) ratios.push_back(10 * std::log10((got[i] + 1e-3) / ref[i]));
  if (ratios.empty()) return 0;
  std::nth_element(ratios.begin(), ratios.begin() + static_cast<long>(ratios.size() / 2), ratios.end());
  return ratios[ratios.size() / 2];
}

const Beeps kA{1000, 0}, kB{700, 130}, kC{450, 370};

TEST(DoubleTalk, WithNoEchoPathTheNearEndIsSentAsWhenItTalksAlone) {
  struct Case {
    const char* label;
    Beeps near;
    std::vector<Beeps> far;
  } cases[] = {
      {"two talking at once", kA, {kB}},
      {"three talking at once", kA, {kB, kC}},
  };
  for (const Case& c : cases) {
    const std::vector<int16_t> alone = talk(true, c.near, {}, 0, 15).sent;
    const double aloneShare = share(alone, c.near.hz, 3);
    EXPECT_GT(aloneShare, 0.6) << c.label;
    const std::vector<int16_t> both = talk(true, c.near, c.far, 0, 15).sent;
    // From 3 s on, of the 120 frames weighed a few may go either way at a
    // beep's edge; one the canceller held back is one too many.
    EXPECT_GE(share(both, c.near.hz, 3), aloneShare - 0.03) << c.label << ": the canceller held the near end back";
    // Nor is it held a few dB down: a beep's inner frames keep their level.
    EXPECT_GE(keptLevel(both, alone, c.near.hz, 3), 0.9) << c.label << ": the canceller turned the near end down";
  }
}

TEST(DoubleTalk, AnEchoPathIsRemovedAndTheNearEndStillHeardInDoubleTalk) {
  // The far end alone: its tone comes out of the microphone 20 dB down
  // with the canceller turned off, and with it on at least 20 dB further.
  const Heard uncancelled = talk(false, Beeps{0, 0}, {kB}, 0.1, 15);
  const double path = levelBelow(uncancelled.sent, uncancelled.played, kB.hz, 3);
  EXPECT_NEAR(path, -20, 1);
  const Heard alone = talk(true, Beeps{0, 0}, {kB}, 0.1, 15);
  const double back = levelBelow(alone.sent, alone.played, kB.hz, 3);
  EXPECT_LT(back, path - 20) << "the far end's tone comes back " << back << " dB below its level";
  // Both talk: the near end's tone still goes out.
  const Heard both = talk(true, kA, {kB}, 0.1, 15);
  EXPECT_GE(share(both.sent, kA.hz, 3), share(talk(true, kA, {}, 0, 15).sent, kA.hz, 3) - 0.1);
}

// A client's audio as a voice channel makes it, with the settings the client
// applies by default.
const qrv_test::ClientAudio kClient{
    [] {
      gn::VoE::initWebRtc();
      VQEConfig settings;
      settings.agc = {VQEConfig::kDigital, false};
      settings.ec = {VQEConfig::kConference, true};
      settings.ns = {VQEConfig::kHigh, false};
      rtc::scoped_refptr<webrtc::AudioProcessing> apm = gn::VoE::createAudioProcessing(settings, nullptr);
      gn::VoE::applyVQEConfig(settings, false, nullptr, *apm);
      return apm;
    },
    [](webrtc::AudioMixer* mixer, webrtc::AudioProcessing* apm,
       webrtc::AudioTransport* downstream) -> std::shared_ptr<webrtc::AudioTransport> {
      return std::make_shared<gn::VoE::CustomAudioTransport>(mixer, apm, downstream);
    }};

// Three clients of one meeting, each beeping in step, B's tone between A's
// and C's: each is heard at the others' speakers as when it talks alone, and
// none hears its own beeps come back.
TEST(DoubleTalk, ThreeInOneMeetingAreEachHeardAtTheOthersAsWhenTalkingAlone) {
  qrv_test::Conference all;
  all.sounds = {qrv_test::beeps(1000, kAmplitude), qrv_test::beeps(700, kAmplitude),
                qrv_test::beeps(450, kAmplitude)};
  all.upBlocks = {3, 6, 2};
  all.downBlocks = {7, 4, 5};
  all.seconds = 12;
  const qrv_test::ConferenceHeard together = qrv_test::runConference(all, kClient);
  for (int x = 0; x < 3; ++x) {
    const char name = static_cast<char>('A' + x);
    const std::vector<double> probes = qrv_test::probesOf(all.sounds, x);
    qrv_test::Conference only = all, others = all;
    only.talking = {x == 0, x == 1, x == 2};
    others.talking = {x != 0, x != 1, x != 2};
    const qrv_test::ConferenceHeard alone = qrv_test::runConference(only, kClient);
    const qrv_test::ConferenceHeard without = qrv_test::runConference(others, kClient);
    for (int y = 0; y < 3; ++y) {
      if (y == x) continue;
      EXPECT_GE(qrv_test::keptWithin3dB(qrv_test::probeLevels(together.played[y], probes, 3),
                                        qrv_test::probeLevels(alone.played[y], probes, 3)),
                0.8)
          << name << " is held down at " << static_cast<char>('A' + y) << "'s speaker";
    }
    const std::vector<double> sent = qrv_test::probeLevels(alone.sent[x], probes, 3);
    EXPECT_LT(qrv_test::comesBack(qrv_test::probeLevels(together.played[x], probes, 3),
                                  qrv_test::probeLevels(without.played[x], probes, 3),
                                  *std::max_element(sent.begin(), sent.end())),
              0.02)
        << name << " hears its own beeps come back";
  }
}

}  // namespace double_talk_test
