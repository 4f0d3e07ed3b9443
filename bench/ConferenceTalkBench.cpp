// Three talkers in one meeting, offline: each client's own microphone
// processing (its processing module with the settings the client applies by
// default, the voice channel's audio callback) and a bridge that gives each
// the sum of the others' processed microphones, each leg's sound reaching
// the bridge 20 to 80 ms after it was recorded and the bridge's mix reaching
// a client 20 to 80 ms after that (drawn for each run).
//
// Sounds, 15 s, weighed from 3 s on in 100 ms frames at the frequencies
// that carry one talker and lie at least 40 Hz from every other's:
// - beeps in step, 400 ms of a tone in every 600 ms, A 1000 Hz, B 700 Hz
//   (between the others), C 450 Hz, at -12 dBFS and at -6 dBFS;
// - voices: harmonics of 118, 163 and 221 Hz (each 3 % either way for a
//   run) shaped by vowels, in syllables of their own rhythm, at -12 dBFS.
// Ten runs of each. For each run:
// - kept: for each talker at each other's speaker, of the frames in which
//   it is heard at most 10 dB below its loudest when it talks alone, the
//   share in which it is within 3 dB of that level while all three talk
//   (goal: at least 0.8 everywhere);
// - back: for each talker, the share of frames in which its own sound comes
//   back to its speaker while all talk, at most 30 dB below its level and
//   3 dB above what the others leave at its frequencies (goal: below 0.02);
// - echo: A's speaker in A's microphone 20 dB down 40 ms later, B and C
//   talking: how far below its level in the echo B's and C's sound leaves
//   A (median of the frames that hold it in the echo; goal: at least 20 dB).
// And what the canceller's echo path check costs per 10 ms block (it runs
// on every microphone block, a backlog's too), beside what a client's whole
// processing module takes for a block: the speaker and the microphone
// sounding (a voice and its echo under a near end), and the microphone
// silent.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "qrv_test/ThreeTalkers.h"
#include "voe/CustomAudioTransport.h"
#include "voe/EchoPathCheck.h"
#include "voe/VQEApply.h"
#include "voe/WebRtcSetup.h"

namespace {

using qrv_test::Conference;
using qrv_test::ConferenceHeard;

struct RunFigures {
  double minKept = 1;
  int pairsKept = 0;
  double maxBack = 0;
  double minEchoLoss = 1e9;
};

// As a voice channel makes it, with the settings the client applies by
// default (the environment's overrides aside): the canceller on, the gain
// control and noise suppression off.
const qrv_test::ClientAudio kClient{
    [] {
      gn::VoE::VQEConfig settings;
      settings.agc.enabled = false;
      settings.applyEnvironment();
      rtc::scoped_refptr<webrtc::AudioProcessing> apm = gn::VoE::createAudioProcessing(settings, nullptr);
      gn::VoE::applyVQEConfig(settings, false, nullptr, *apm);
      return apm;
    },
    [](webrtc::AudioMixer* mixer, webrtc::AudioProcessing* apm,
       webrtc::AudioTransport* downstream) -> std::shared_ptr<webrtc::AudioTransport> {
      return std::make_shared<gn::VoE::CustomAudioTransport>(mixer, apm, downstream);
    }};

double echoLoss(const std::vector<double>& echo, const std::vector<double>& sent) {
  const double loudest = echo.empty() ? 0 : *std::max_element(echo.begin(), echo.end());
  std::vector<double> losses;
  for (size_t i = 0; i < std::min(echo.size(), sent.size()); ++i)
    if (echo[i] > loudest / 4) losses.push_back(10 * std::log10(echo[i] / (sent[i] + 1e-3)));
  if (losses.empty()) return 0;
  std::nth_element(losses.begin(), losses.begin() + static_cast<long>(losses.size() / 2), losses.end());
  return losses[losses.size() / 2];
}

RunFigures runOnce(const Conference& base) {
  constexpr int kFrom = 3;
  RunFigures f;
  const ConferenceHeard all = qrv_test::runConference(base, kClient);
  std::printf(" kept");
  for (int x = 0; x < 3; ++x) {
    const std::vector<double> probes = qrv_test::probesOf(base.sounds, x);
    Conference only = base, others = base;
    only.talking = {x == 0, x == 1, x == 2};
    others.talking = {x != 0, x != 1, x != 2};
    const ConferenceHeard alone = qrv_test::runConference(only, kClient);
    const ConferenceHeard without = qrv_test::runConference(others, kClient);
    for (int y = 0; y < 3; ++y) {
      if (y == x) continue;
      const double kept = qrv_test::keptWithin3dB(qrv_test::probeLevels(all.played[y], probes, kFrom),
                                                  qrv_test::probeLevels(alone.played[y], probes, kFrom));
      std::printf(" %c@%c %.2f", 'A' + x, 'A' + y, kept);
      f.minKept = std::min(f.minKept, kept);
      f.pairsKept += kept >= 0.8;
    }
    const std::vector<double> sent = qrv_test::probeLevels(alone.sent[x], probes, kFrom);
    const double loudest = sent.empty() ? 0 : *std::max_element(sent.begin(), sent.end());
    f.maxBack = std::max(f.maxBack, qrv_test::comesBack(qrv_test::probeLevels(all.played[x], probes, kFrom),
                                                        qrv_test::probeLevels(without.played[x], probes, kFrom),
                                                        loudest));
  }
  Conference echo = base;
  echo.talking = {false, true, true};
  echo.echoGain = 0.1;
  const ConferenceHeard echoed = qrv_test::runConference(echo, kClient);
  for (int x = 1; x < 3; ++x) {
    const std::vector<double> probes = qrv_test::probesOf(base.sounds, x);
    f.minEchoLoss = std::min(f.minEchoLoss, echoLoss(qrv_test::probeLevels(echoed.echo[0], probes, kFrom),
                                                     qrv_test::probeLevels(echoed.sent[0], probes, kFrom)));
  }
  std::printf("  back %.3f  echo %.1f dB\n", f.maxBack, f.minEchoLoss);
  return f;
}

// Microseconds per block, the best of five rounds of `blocks` blocks.
template <typename Round>
double microsecondsPerBlock(int blocks, Round round) {
  double best = 1e18;
  for (int r = 0; r < 5; ++r) {
    const auto start = std::chrono::steady_clock::now();
    round();
    best = std::min(best, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  return best / blocks;
}

// The check as the canceller runs it: the lowest band's 16 kHz blocks.
double checkCost(bool microphoneSilent) {
  constexpr int kRate = 16000;
  constexpr size_t kBlock = kRate / 100;
  constexpr int kBlocks = 1000;
  const qrv_test::TalkerSound far = qrv_test::voice(163, 0.25, 7, 15), near = qrv_test::voice(221, 0.25, 8, 15);
  std::vector<float> speaker(kBlocks * kBlock), microphone(kBlocks * kBlock, 0.0f);
  const size_t echoDelay = kRate * 60 / 1000;
  for (size_t n = 0; n < speaker.size(); ++n) {
    const long at = static_cast<long>(n) * qrv_test::kTalkRate / kRate;
    speaker[n] = static_cast<float>(far.sample(at));
    if (!microphoneSilent)
      microphone[n] = static_cast<float>(near.sample(at) + (n >= echoDelay ? 0.1 * speaker[n - echoDelay] : 0));
  }
  gn::VoE::EchoPathCheck check;
  return microsecondsPerBlock(kBlocks, [&] {
    for (size_t b = 0; b < kBlocks; ++b) {
      check.render(speaker.data() + b * kBlock, kBlock, kRate);
      check.capture(microphone.data() + b * kBlock, kBlock, kRate);
    }
  });
}

// A client's processing module, the check inside it: the speaker's block
// and the microphone's, each at 48 kHz.
double processingCost() {
  constexpr int kBlocks = 500;
  const qrv_test::TalkerSound far = qrv_test::voice(163, 0.25, 7, 15), near = qrv_test::voice(221, 0.25, 8, 15);
  std::vector<int16_t> speaker(kBlocks * qrv_test::kTalkBlock), microphone(speaker.size());
  const size_t echoDelay = qrv_test::kTalkRate * 60 / 1000;
  for (size_t n = 0; n < speaker.size(); ++n) {
    speaker[n] = static_cast<int16_t>(std::lround(far.sample(static_cast<long>(n))));
    const double echo = n >= echoDelay ? 0.1 * speaker[n - echoDelay] : 0;
    microphone[n] = static_cast<int16_t>(std::lround(near.sample(static_cast<long>(n)) + echo));
  }
  rtc::scoped_refptr<webrtc::AudioProcessing> apm = kClient.processing();
  const webrtc::StreamConfig config(qrv_test::kTalkRate, 1);
  std::vector<int16_t> out(qrv_test::kTalkBlock);
  return microsecondsPerBlock(kBlocks, [&] {
    for (size_t b = 0; b < kBlocks; ++b) {
      apm->ProcessReverseStream(speaker.data() + b * qrv_test::kTalkBlock, config, config, out.data());
      apm->ProcessStream(microphone.data() + b * qrv_test::kTalkBlock, config, config, out.data());
    }
  });
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  gn::VoE::initWebRtc();
  char costs[256];
  std::snprintf(costs, sizeof costs,
                "echo path check per 10 ms block: %.1f us with the speaker and the microphone sounding, %.1f us with "
                "the microphone silent; a client's whole processing module: %.1f us",
                checkCost(false), checkCost(true), processingCost());
  std::printf("%s\n", costs);
  struct Case {
    const char* label;
    bool voices;
    double amplitude;
  } cases[] = {{"beeps in step, -12 dBFS", false, 0.25}, {"beeps in step, -6 dBFS", false, 0.5},
               {"voices, -12 dBFS", true, 0.25}};
  constexpr int kRuns = 10;
  std::vector<std::string> summary;
  for (const Case& c : cases) {
    RunFigures worst;
    int pairs = 0;
    for (int run = 0; run < kRuns; ++run) {
      std::mt19937 random(100 + run);
      std::uniform_int_distribution<int> delay(2, 8);
      Conference conference;
      for (int i = 0; i < 3; ++i) {
        conference.upBlocks[i] = delay(random);
        conference.downBlocks[i] = delay(random);
      }
      if (c.voices) {
        const double pitches[3] = {118, 163, 221};
        std::uniform_real_distribution<double> spread(-0.03, 0.03);
        for (int i = 0; i < 3; ++i)
          conference.sounds[i] = qrv_test::voice(pitches[i] * (1 + spread(random)), c.amplitude,
                                                 static_cast<unsigned>(1000 * run + i), conference.seconds);
      } else {
        conference.sounds = {qrv_test::beeps(1000, c.amplitude), qrv_test::beeps(700, c.amplitude),
                             qrv_test::beeps(450, c.amplitude)};
      }
      std::printf("%s, run %d:", c.label, run + 1);
      const RunFigures f = runOnce(conference);
      worst.minKept = std::min(worst.minKept, f.minKept);
      worst.maxBack = std::max(worst.maxBack, f.maxBack);
      worst.minEchoLoss = std::min(worst.minEchoLoss, f.minEchoLoss);
      pairs += f.pairsKept;
    }
    char line[256];
    std::snprintf(line, sizeof line,
                  "%s: kept at least 0.8 in %d of %d talker-speaker pairs (lowest %.2f), own sound back in at most "
                  "%.3f of the frames, echo at least %.1f dB below its path",
                  c.label, pairs, 6 * kRuns, worst.minKept, worst.maxBack, worst.minEchoLoss);
    summary.push_back(line);
  }
  std::printf("\n");
  for (const std::string& s : summary) std::printf("%s\n", s.c_str());
  std::printf("goals: kept at least 0.8 in every pair, own sound back below 0.02, echo at least 20 dB below\n");
  std::printf("%s\n", costs);
  return 0;
}
