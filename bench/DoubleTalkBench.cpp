// The microphone's processing while both ends talk, and with an echo path:
// what a near end who talks while the far end talks keeps, and how far the
// far end's own sound comes back below its level.
//
// The signals: beeps, 400 ms of a tone in every 600 ms at -12 dBFS, the near
// end's at 1000 Hz, the far end's at 700 Hz starting 130 ms later. Weighed
// from 3 s on in 100 ms frames over 15 s:
// - double talk, no echo path: the share of the frames that hold the near
//   end's tone at most 20 dB below its level, over the same share with the
//   near end talking alone (1.0: nothing held back);
// - echo path, the far end alone: the speaker's sound in the microphone
//   20 dB down 40 ms later; the echo return loss is the far end's tone in
//   the processed microphone below its level in the speaker, median of the
//   frames that hold it in the speaker.
//
// Ours: the voice channel's own processing (its processing module with the
// settings the client applies by default, its audio callback) fed block by
// block, 10 ms of speaker then 10 ms of microphone.
//
// Beside it, in the same run: a page of Debian's chromium (headless) on a
// private PulseAudio daemon, its microphone ("mouth") and speaker ("ear")
// null sinks: the page sends the far end's beeps (an oscillator) from one
// peer connection to another in the page and plays the received track
// through an audio element into "ear"; its microphone track is taken with
// the browser's echo cancellation (noise suppression and gain control off,
// as ours are) and weighed in the page the same way. The bench
// plays the near end's beeps into "mouth" and, for the echo path, loops
// "ear"'s monitor into "mouth" 20 dB down.
//
// Reports both figures for both, and ours over the browser's (goal: the
// near end's share at least 1.0 of the browser's, the echo return loss at
// least 1.0 of it in dB).
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "modules/audio_mixer/audio_mixer_impl.h"
#include "modules/audio_processing/include/audio_processing.h"
#include "qrv_test/PulseDaemon.h"
#include "qrv_test/ProcessedMicrophone.h"
#include "qrv_test/Tone.h"
#include "qrv_test/TiedChild.h"
#include "voe/CustomAudioTransport.h"
#include "voe/VQEApply.h"
#include "voe/WebRtcSetup.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRate = 48000;
constexpr size_t kBlock = kRate / 100;
constexpr size_t kFrame = kRate / 10;
constexpr double kAmplitude = 0.25;
constexpr int kSeconds = 15;
constexpr double kNearHz = 1000, kFarHz = 700;
constexpr int kFarStartMs = 130;

double beepSample(double hz, int startMs, long n) {
  const long t = n - static_cast<long>(startMs) * kRate / 1000;
  if (t < 0 || t % (kRate * 6 / 10) >= kRate * 4 / 10) return 0;
  return kAmplitude * 32767 * std::sin(2 * M_PI * hz * static_cast<double>(n) / kRate);
}

// ---- Ours ----

class FarEnd : public webrtc::AudioMixer::Source {
 public:
  AudioFrameInfo GetAudioFrameWithInfo(int rate, webrtc::AudioFrame* frame) override {
    const size_t n = static_cast<size_t>(rate / 100);
    std::vector<int16_t> pcm(n);
    for (size_t i = 0; i < n; ++i, ++m_at) pcm[i] = static_cast<int16_t>(std::lround(beepSample(kFarHz, kFarStartMs, m_at)));
    frame->UpdateFrame(0, pcm.data(), n, rate, webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadActive, 1);
    return AudioFrameInfo::kNormal;
  }
  int Ssrc() const override { return 1; }
  int PreferredSampleRate() const override { return kRate; }

 private:
  long m_at = 0;
};

struct Heard {
  std::vector<int16_t> sent, played;
};

Heard ours(bool nearTalks, bool farTalks, double echoGain) {
  // As the client applies them by default (the environment's overrides
  // aside): the canceller on, the gain control and noise suppression off.
  gn::VoE::VQEConfig settings;
  settings.agc.enabled = false;
  settings.applyEnvironment();
  rtc::scoped_refptr<webrtc::AudioProcessing> apm = gn::VoE::createAudioProcessing(settings, nullptr);
  gn::VoE::applyVQEConfig(settings, false, nullptr, *apm);
  rtc::scoped_refptr<webrtc::AudioMixer> mixer = webrtc::AudioMixerImpl::Create();
  FarEnd far;
  if (farTalks) mixer->AddSource(&far);
  qrv_test::ProcessedMicrophone processed(*apm);
  gn::VoE::CustomAudioTransport callback(mixer.get(), apm.get(), &processed);
  constexpr size_t kEchoDelay = kRate * 40 / 1000;
  Heard heard;
  std::vector<int16_t> block(kBlock);
  for (long b = 0; b < kSeconds * 100L; ++b) {
    size_t produced = 0;
    int64_t elapsed = 0, ntp = 0;
    callback.NeedMorePlayData(kBlock, 2, 1, kRate, block.data(), produced, &elapsed, &ntp);
    if (produced == 0) std::fill(block.begin(), block.end(), 0);
    heard.played.insert(heard.played.end(), block.begin(), block.end());
    for (size_t i = 0; i < kBlock; ++i) {
      const long n = b * static_cast<long>(kBlock) + static_cast<long>(i);
      double x = nearTalks ? beepSample(kNearHz, 0, n) : 0;
      if (echoGain > 0 && n >= static_cast<long>(kEchoDelay))
        x += echoGain * heard.played[static_cast<size_t>(n) - kEchoDelay];
      block[i] = static_cast<int16_t>(std::lround(std::clamp(x, -32768.0, 32767.0)));
    }
    uint32_t level = 0;
    callback.RecordedDataIsAvailable(block.data(), kBlock, 2, 1, kRate, 40, 0, 0, false, level);
  }
  if (farTalks) mixer->RemoveSource(&far);
  heard.sent = std::move(processed.pcm);
  return heard;
}

std::vector<double> frameLevels(const std::vector<int16_t>& pcm, double hz) {
  std::vector<double> levels;
  for (size_t at = 3 * kRate; at + kFrame <= pcm.size(); at += kFrame)
    levels.push_back(qrv_test::toneLevel({pcm.begin() + static_cast<long>(at), pcm.begin() + static_cast<long>(at + kFrame)}, hz, kRate));
  return levels;
}

double share(const std::vector<int16_t>& pcm, double hz) {
  const double clean = std::pow(kAmplitude * 32767 / 2, 2);
  const std::vector<double> levels = frameLevels(pcm, hz);
  const auto held = std::count_if(levels.begin(), levels.end(), [&](double l) { return l > clean / 100; });
  return levels.empty() ? 0 : static_cast<double>(held) / static_cast<double>(levels.size());
}

// dB (positive) by which the tone in `pcm` lies below its level in `reference`.
double returnLoss(const std::vector<int16_t>& pcm, const std::vector<int16_t>& reference, double hz) {
  const std::vector<double> got = frameLevels(pcm, hz), ref = frameLevels(reference, hz);
  const double clean = std::pow(kAmplitude * 32767 / 2, 2);
  std::vector<double> losses;
  for (size_t i = 0; i < std::min(got.size(), ref.size()); ++i)
    if (ref[i] > clean / 4) losses.push_back(10 * std::log10(ref[i] / (got[i] + 1e-3)));
  if (losses.empty()) return 0;
  std::nth_element(losses.begin(), losses.begin() + static_cast<long>(losses.size() / 2), losses.end());
  return losses[losses.size() / 2];
}

struct Figures {
  double nearShare = -1;  // in double talk, over talking alone
  double returnLossDb = -1;
};

Figures ourFigures() {
  gn::VoE::initWebRtc();
  Figures f;
  const double alone = share(ours(true, false, 0).sent, kNearHz);
  f.nearShare = alone > 0 ? share(ours(true, true, 0).sent, kNearHz) / alone : 0;
  const Heard echo = ours(false, true, 0.1);
  f.returnLossDb = returnLoss(echo.sent, echo.played, kFarHz);
  return f;
}

// ---- The browser's ----

// The page: `phase` "alone" (the near end only), "double" (both) or "echo"
// (the far end only, the bench loops the speaker into the microphone); each
// phase asks the bench to start its part (/start?phase=), weighs 15 s of the
// processed microphone and reports (/result?phase=&share=&loss=).
const char* kPage = R"(<!doctype html><html><body><audio id="ear" autoplay></audio><script>
const rate = 48000, frame = 4800, seconds = 15, amp = 0.25;
const nearHz = 1000, farHz = 700;
function level(x, hz) {
  const c = 2 * Math.cos(2 * Math.PI * hz / rate); let s1 = 0, s2 = 0;
  for (let i = 0; i < x.length; ++i) { const s = x[i] * 32767 + c * s1 - s2; s2 = s1; s1 = s; }
  return (s1 * s1 + s2 * s2 - c * s1 * s2) / (x.length * x.length);
}
async function phase(name, mic, ctx, farGain) {
  await fetch('/start?phase=' + name);
  const t0 = ctx.currentTime + 0.05;
  farGain.gain.cancelScheduledValues(0); farGain.gain.setValueAtTime(0, 0);
  if (name !== 'alone')
    for (let t = 0.13; t < seconds + 1; t += 0.6) { farGain.gain.setValueAtTime(amp, t0 + t); farGain.gain.setValueAtTime(0, t0 + t + 0.4); }
  const got = []; let far = [];
  const node = ctx.createScriptProcessor(4096, 1, 1);
  const src = ctx.createMediaStreamSource(mic);
  src.connect(node); node.connect(ctx.destination);
  await new Promise((done) => { node.onaudioprocess = (e) => {
    got.push(...e.inputBuffer.getChannelData(0));
    if (got.length >= seconds * rate) { node.onaudioprocess = null; done(); } }; });
  src.disconnect(); node.disconnect();
  const clean = Math.pow(amp * 32767 / 2, 2);
  let held = 0, n = 0; const losses = [];
  for (let at = 3 * rate; at + frame <= got.length; at += frame, ++n) {
    const x = got.slice(at, at + frame);
    if (level(x, nearHz) > clean / 100) ++held;
    const lf = level(x, farHz);
    losses.push(lf);
  }
  // The far end's frames: the loudest two thirds of its level in the mic
  // (its beeps are on in two thirds of the frames), against its level.
  losses.sort((a, b) => b - a);
  const on = losses.slice(0, Math.floor(losses.length * 0.6));
  const median = on.length ? on[Math.floor(on.length / 2)] : 0;
  const loss = 10 * Math.log10(clean / (median + 1e-3));
  await fetch('/result?phase=' + name + '&share=' + (held / n) + '&loss=' + loss);
}
(async () => {
  try {
    const ctx = new AudioContext({sampleRate: rate});
    const osc = ctx.createOscillator(); osc.frequency.value = farHz;
    const farGain = ctx.createGain(); farGain.gain.value = 0;
    const dest = ctx.createMediaStreamDestination();
    osc.connect(farGain); farGain.connect(dest); osc.start();
    const a = new RTCPeerConnection(), b = new RTCPeerConnection();
    a.onicecandidate = (e) => e.candidate && b.addIceCandidate(e.candidate);
    b.onicecandidate = (e) => e.candidate && a.addIceCandidate(e.candidate);
    b.ontrack = (e) => { const ear = document.getElementById('ear'); ear.srcObject = e.streams[0]; ear.play(); };
    dest.stream.getTracks().forEach((t) => a.addTrack(t, dest.stream));
    await a.setLocalDescription(await a.createOffer()); await b.setRemoteDescription(a.localDescription);
    await b.setLocalDescription(await b.createAnswer()); await a.setRemoteDescription(b.localDescription);
    const mic = await navigator.mediaDevices.getUserMedia({audio: {echoCancellation: true,
      noiseSuppression: false, autoGainControl: false, channelCount: 1}});
    await new Promise((r) => setTimeout(r, 2000));
    for (const name of ['alone', 'double', 'echo']) await phase(name, mic, ctx, farGain);
    await fetch('/done');
  } catch (e) { await fetch('/failed?' + encodeURIComponent(String(e))); }
})();
</script></body></html>)";

// The near end's beeps into a sink until `stop`.
void beepInto(const std::string& sink, const std::atomic<bool>& stop) {
  const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
  int error = 0;
  pa_simple* out = pa_simple_new(nullptr, "double talk bench", PA_STREAM_PLAYBACK, sink.c_str(), "mouth", &format,
                                 nullptr, nullptr, &error);
  if (!out) {
    std::fprintf(stderr, "playing into %s: %s\n", sink.c_str(), pa_strerror(error));
    return;
  }
  std::vector<int16_t> chunk(kRate / 50);
  for (long n = 0; !stop;) {
    for (int16_t& x : chunk) x = static_cast<int16_t>(std::lround(beepSample(kNearHz, 0, n++)));
    pa_simple_write(out, chunk.data(), chunk.size() * sizeof(int16_t), &error);
  }
  pa_simple_free(out);
}

std::string queryValue(const std::string& head, const std::string& key) {
  std::smatch m;
  if (std::regex_search(head, m, std::regex("[?&]" + key + "=([^& ]*)"))) return m[1];
  return "";
}

Figures browserFigures() {
  Figures f;
  qrv_test::PulseDaemon pulse({{"ear", "Ear"}, {"mouth", "Mouth"}}, 0);
  if (!pulse.error().empty()) {
    std::fprintf(stderr, "browser: no sound server: %s\n", pulse.error().c_str());
    return f;
  }
  pulse.pactl({"set-default-source mouth_mic"});
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::string, std::pair<double, double>> results;
  bool finished = false;
  std::atomic<bool> stopNear{true};
  std::thread near;
  auto startNear = [&] {
    stopNear = false;
    near = std::thread([&] { beepInto("mouth", stopNear); });
  };
  auto stopNearNow = [&] {
    stopNear = true;
    if (near.joinable()) near.join();
  };
  qrv_bench::LoopbackHttpServer server([&](int connection, const std::string& head) {
    std::string body = "ok", type = "text/plain";
    if (head.rfind("GET / ", 0) == 0) {
      body = kPage;
      type = "text/html";
    } else if (head.find("/start?") != std::string::npos) {
      const std::string phase = queryValue(head, "phase");
      stopNearNow();
      if (phase == "alone" || phase == "double") startNear();
      if (phase == "echo") {
        pulse.pactl({"load-module module-loopback source=ear.monitor sink=mouth latency_msec=40 adjust_time=0 "
                     "sink_input_properties=media.name=echo"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        FILE* list = ::popen("pactl list sink-inputs", "r");
        std::string inputs;
        char line[512];
        while (list && std::fgets(line, sizeof line, list)) inputs += line;
        if (list) ::pclose(list);
        if (std::getenv("QRV_BENCH_VERBOSE")) std::fprintf(stderr, "%s\n", inputs.c_str());
        std::smatch m;
        if (std::regex_search(inputs, m, std::regex("Sink Input #([0-9]+)[^#]*media.name = \"echo\"")))
          pulse.pactl({"set-sink-input-volume " + m[1].str() + " " +
                       std::to_string(static_cast<int>(std::lround(std::cbrt(0.1) * 65536)))});
        else
          std::fprintf(stderr, "browser: no loopback\n");
      }
    } else if (head.find("/result?") != std::string::npos) {
      std::lock_guard<std::mutex> guard(lock);
      results[queryValue(head, "phase")] = {std::atof(queryValue(head, "share").c_str()),
                                            std::atof(queryValue(head, "loss").c_str())};
      std::fprintf(stderr, "browser: %s\n", head.substr(0, head.find('\r')).c_str());
      changed.notify_all();
    } else if (head.find("/done") != std::string::npos || head.find("/failed") != std::string::npos) {
      if (head.find("/failed") != std::string::npos)
        std::fprintf(stderr, "browser: %s\n", head.substr(0, head.find('\r')).c_str());
      std::lock_guard<std::mutex> guard(lock);
      finished = true;
      changed.notify_all();
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    qrv_bench::LoopbackHttpServer::sendAll(connection, reply.data(), reply.size());
  });

  char folder[] = "/tmp/qrv-XXXXXX";
  if (!::mkdtemp(folder)) return f;
  std::vector<std::string> args = {"/usr/bin/chromium", "--headless", "--user-data-dir=" + std::string(folder),
                                   "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                                   "--disable-component-update", "--disable-sync", "--password-store=basic",
                                   "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required",
                                   server.base() + "/"};
  if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);  // PULSE_SERVER points at the daemon
  const pid_t browser = qrv_test::spawnTied(args, env, std::string(folder) + "-browser.txt");
  if (browser < 0) {
    std::fprintf(stderr, "browser: chromium did not start\n");
    return f;
  }
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, std::chrono::seconds(120), [&] { return finished; });
  }
  stopNearNow();
  ::kill(browser, SIGTERM);
  ::waitpid(browser, nullptr, 0);
  fs::remove_all(folder);
  if (results.count("alone") && results.count("double") && results["alone"].first > 0)
    f.nearShare = results["double"].first / results["alone"].first;
  if (results.count("echo")) f.returnLossDb = results["echo"].second;
  return f;
}

}  // namespace

int main() {
  const Figures our = ourFigures();
  std::printf("ours:      near end in double talk %.2f of alone, echo return loss %.1f dB\n", our.nearShare,
              our.returnLossDb);
  const Figures theirs = browserFigures();
  std::printf("browser's: near end in double talk %.2f of alone, echo return loss %.1f dB\n", theirs.nearShare,
              theirs.returnLossDb);
  if (theirs.nearShare > 0)
    std::printf("ratio (ours / browser's): near end %.2f (goal: at least 1.0), echo return loss %.2f (goal: at least 1.0)\n",
                our.nearShare / theirs.nearShare, theirs.returnLossDb > 0 ? our.returnLossDb / theirs.returnLossDb : 0);
  return 0;
}
