// Three clients of one meeting offline: each one's microphone processing as
// the caller makes it (a voice channel's processing module and audio
// callback; what the audio state's transport does with a block is
// ProcessedMicrophone's), and between them a bridge that gives each the sum
// of the others' processed microphones. Fed block by block, 10 ms of speaker
// then 10 ms of microphone, each client's sound reaching the bridge and the
// bridge's mix reaching a client some blocks later. For the tests and
// benches that weigh what one talker keeps while the others talk, at the
// others' speakers.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "modules/audio_mixer/audio_mixer_impl.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "qrv_test/ProcessedMicrophone.h"

namespace qrv_test {

constexpr int kTalkRate = 48000;
constexpr size_t kTalkBlock = kTalkRate / 100;
constexpr size_t kTalkFrame = kTalkRate / 10;  // the 100 ms frames weighed

// One talker's sound: its samples and the frequencies that carry it.
struct TalkerSound {
  std::function<double(long)> sample;  // full scale 32767
  std::vector<double> frequencies;
};

// 400 ms of a tone in every 600 ms from `startMs` on, at `amplitude` of full
// scale.
inline TalkerSound beeps(double hz, double amplitude, int startMs = 0) {
  return {[=](long n) {
            const long t = n - static_cast<long>(startMs) * kTalkRate / 1000;
            if (t < 0 || t % (kTalkRate * 6 / 10) >= kTalkRate * 4 / 10) return 0.0;
            return amplitude * 32767 * std::sin(2 * M_PI * hz * static_cast<double>(n) / kTalkRate);
          },
          {hz}};
}

// A voice-like sound: the harmonics of `pitch` up to 3.8 kHz shaped by one
// of four vowels' formants, in syllables of 150 to 350 ms with 60 to 300 ms
// between them (drawn from `seed`), each rising and falling; its level
// about that of a tone at `amplitude`.
inline TalkerSound voice(double pitch, double amplitude, unsigned seed, int seconds) {
  struct Syllable {
    long from, to;
    int vowel;
  };
  auto plan = std::make_shared<std::vector<Syllable>>();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> length(150, 350), gap(60, 300), vowel(0, 3);
  for (long t = gap(random) * kTalkRate / 1000L; t < seconds * static_cast<long>(kTalkRate);) {
    const long l = length(random) * kTalkRate / 1000L;
    plan->push_back({t, t + l, vowel(random)});
    t += l + gap(random) * kTalkRate / 1000L;
  }
  std::vector<double> harmonics;
  for (int k = 1; pitch * k < 3800; ++k) harmonics.push_back(pitch * k);
  static constexpr double kFormants[4][3] = {{700, 1200, 2500}, {300, 2300, 3000}, {500, 900, 2400}, {400, 1800, 2600}};
  // Each harmonic's amplitude for each vowel, the sum scaled to the level.
  auto weights = std::make_shared<std::array<std::vector<double>, 4>>();
  for (int v = 0; v < 4; ++v) {
    double power = 0;
    for (double h : harmonics) {
      double w = 0.05;
      for (double f : kFormants[v]) w += 1 / (1 + std::pow((h - f) / 150, 2));
      w *= 200 / h;
      (*weights)[v].push_back(w);
      power += w * w / 2;
    }
    for (double& w : (*weights)[v]) w *= amplitude * 32767 / std::sqrt(2 * power);
  }
  return {[=](long n) {
            const auto s = std::find_if(plan->begin(), plan->end(), [&](const Syllable& x) { return n < x.to; });
            if (s == plan->end() || n < s->from) return 0.0;
            const double at = static_cast<double>(n - s->from) / static_cast<double>(s->to - s->from);
            const double rise = std::min({1.0, at * 8, (1 - at) * 5});
            double x = 0;
            for (size_t k = 0; k < harmonics.size(); ++k)
              x += (*weights)[s->vowel][k] * std::sin(2 * M_PI * harmonics[k] * static_cast<double>(n) / kTalkRate);
            return rise * x;
          },
          harmonics};
}

struct Conference {
  std::array<TalkerSound, 3> sounds;
  std::array<bool, 3> talking{true, true, true};
  std::array<int, 3> upBlocks{2, 2, 2};    // client to bridge, in 10 ms blocks
  std::array<int, 3> downBlocks{2, 2, 2};  // bridge to client
  double echoGain = 0;                     // client 0's speaker in its microphone, 40 ms later
  int seconds = 15;
};

struct ConferenceHeard {
  // Per client: what it sent (its processed microphone), what its speaker
  // played (the bridge's mix for it), and the echo in its microphone.
  std::array<std::vector<int16_t>, 3> sent, played, echo;
};

namespace detail {
class MixForOne : public webrtc::AudioMixer::Source {
 public:
  AudioFrameInfo GetAudioFrameWithInfo(int rate, webrtc::AudioFrame* frame) override {
    frame->UpdateFrame(0, next.data(), next.size(), rate, webrtc::AudioFrame::kNormalSpeech,
                       webrtc::AudioFrame::kVadActive, 1);
    return AudioFrameInfo::kNormal;
  }
  int Ssrc() const override { return 1; }
  int PreferredSampleRate() const override { return kTalkRate; }
  std::vector<int16_t> next = std::vector<int16_t>(kTalkBlock);
};

}  // namespace detail

// How one client's audio is made: its processing module, and the audio
// callback over the mixer of what it plays, the module and the transport
// that takes its processed microphone.
struct ClientAudio {
  std::function<rtc::scoped_refptr<webrtc::AudioProcessing>()> processing;
  // Shared: the interface's destructor is not public, the maker's own type
  // ends it.
  std::function<std::shared_ptr<webrtc::AudioTransport>(webrtc::AudioMixer*, webrtc::AudioProcessing*,
                                                        webrtc::AudioTransport*)>
      callback;
};

namespace detail {
struct Client {
  explicit Client(const ClientAudio& make) : apm(make.processing()) {
    mixer->AddSource(&mix);
    processed = std::make_unique<ProcessedMicrophone>(*apm);
    callback = make.callback(mixer.get(), apm.get(), processed.get());
  }
  ~Client() { mixer->RemoveSource(&mix); }
  rtc::scoped_refptr<webrtc::AudioProcessing> apm;
  rtc::scoped_refptr<webrtc::AudioMixer> mixer = webrtc::AudioMixerImpl::Create();
  MixForOne mix;
  std::unique_ptr<ProcessedMicrophone> processed;
  std::shared_ptr<webrtc::AudioTransport> callback;
};
}  // namespace detail

inline ConferenceHeard runConference(const Conference& c, const ClientAudio& make) {
  std::array<std::unique_ptr<detail::Client>, 3> clients;
  for (auto& client : clients) client = std::make_unique<detail::Client>(make);
  ConferenceHeard heard;
  constexpr long kEchoDelay = kTalkRate * 40 / 1000;
  std::vector<int16_t> block(kTalkBlock);
  for (long b = 0; b < c.seconds * 100L; ++b) {
    for (int j = 0; j < 3; ++j) {
      // The bridge's mix for j: the others' sound as it reached the bridge.
      for (size_t s = 0; s < kTalkBlock; ++s) {
        double x = 0;
        for (int i = 0; i < 3; ++i) {
          const long at = b - c.upBlocks[i] - c.downBlocks[j];
          const std::vector<int16_t>& sent = clients[i]->processed->pcm;
          if (i != j && at >= 0 && static_cast<size_t>(at + 1) * kTalkBlock <= sent.size())
            x += sent[static_cast<size_t>(at) * kTalkBlock + s];
        }
        clients[j]->mix.next[s] = static_cast<int16_t>(std::clamp(x, -32768.0, 32767.0));
      }
      size_t produced = 0;
      int64_t elapsed = 0, ntp = 0;
      clients[j]->callback->NeedMorePlayData(kTalkBlock, 2, 1, kTalkRate, block.data(), produced, &elapsed, &ntp);
      if (produced == 0) std::fill(block.begin(), block.end(), 0);
      heard.played[j].insert(heard.played[j].end(), block.begin(), block.end());
      for (size_t s = 0; s < kTalkBlock; ++s) {
        const long n = b * static_cast<long>(kTalkBlock) + static_cast<long>(s);
        const double echo = j == 0 && c.echoGain > 0 && n >= kEchoDelay
                                ? c.echoGain * heard.played[j][static_cast<size_t>(n - kEchoDelay)]
                                : 0;
        heard.echo[j].push_back(static_cast<int16_t>(std::lround(echo)));
        const double x = (c.talking[j] ? c.sounds[j].sample(n) : 0) + echo;
        block[s] = static_cast<int16_t>(std::lround(std::clamp(x, -32768.0, 32767.0)));
      }
      uint32_t level = 0;
      clients[j]->callback->RecordedDataIsAvailable(block.data(), kTalkBlock, 2, 1, kTalkRate, 40, 0, 0, false,
                                                    level);
    }
  }
  for (int j = 0; j < 3; ++j) heard.sent[j] = std::move(clients[j]->processed->pcm);
  return heard;
}

// The frequencies that weigh talker `x`: its own, above 150 Hz, at least
// 40 Hz from every other talker's.
inline std::vector<double> probesOf(const std::array<TalkerSound, 3>& sounds, int x) {
  std::vector<double> out;
  for (double f : sounds[x].frequencies) {
    bool apart = f > 150;
    for (int o = 0; o < 3; ++o)
      for (double g : sounds[o].frequencies)
        if (o != x && std::fabs(f - g) < 40) apart = false;
    if (apart) out.push_back(f);
  }
  return out;
}

// The power at `probes` in each 100 ms frame (Hann window) from `fromS` on.
inline std::vector<double> probeLevels(const std::vector<int16_t>& pcm, const std::vector<double>& probes, int fromS) {
  std::vector<double> window(kTalkFrame);
  for (size_t i = 0; i < kTalkFrame; ++i)
    window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / (kTalkFrame - 1));
  std::vector<double> levels;
  for (size_t at = static_cast<size_t>(fromS) * kTalkRate; at + kTalkFrame <= pcm.size(); at += kTalkFrame) {
    double power = 0;
    for (double f : probes) {
      const double coeff = 2 * std::cos(2 * M_PI * f / kTalkRate);
      double s1 = 0, s2 = 0;
      for (size_t i = 0; i < kTalkFrame; ++i) {
        const double s = pcm[at + i] * window[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
      }
      power += (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (double(kTalkFrame) * kTalkFrame);
    }
    levels.push_back(power);
  }
  return levels;
}

// Of the frames in which `alone` holds a talker at most 10 dB below its
// loudest, the share in which `together` holds it within 3 dB of `alone`.
inline double keptWithin3dB(const std::vector<double>& together, const std::vector<double>& alone) {
  const double loudest = alone.empty() ? 0 : *std::max_element(alone.begin(), alone.end());
  int weighed = 0, kept = 0;
  for (size_t i = 0; i < std::min(together.size(), alone.size()); ++i) {
    if (alone[i] < loudest / 10) continue;
    ++weighed;
    if (together[i] >= alone[i] / 2 && together[i] <= alone[i] * 2) ++kept;
  }
  return weighed ? static_cast<double>(kept) / weighed : 0;
}

// The share of the frames in which a talker's own sound comes back to its
// speaker: at most 30 dB below `loudest` (its loudest frame as the others
// hear it) and 3 dB above what the others' sound alone leaves at its
// frequencies (`without`).
inline double comesBack(const std::vector<double>& back, const std::vector<double>& without, double loudest) {
  size_t frames = 0;
  for (size_t i = 0; i < std::min(back.size(), without.size()); ++i)
    if (back[i] > loudest / 1000 && back[i] > 2 * without[i]) ++frames;
  return back.empty() ? 0 : static_cast<double>(frames) / static_cast<double>(back.size());
}

}  // namespace qrv_test
