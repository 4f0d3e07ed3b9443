// Sharing the computer's sound on a private PulseAudio daemon with one null
// sink as the default output: a 1 kHz tone is played into the sink after
// silence, and the time from the tone's first block written until it shows in
// the meeting's mixed capture block is taken, 30 onsets, median. Ours: the
// sound-sharing device (the PulseAudio monitor of the default sink, its
// "SNDSHR" thread and ring) mixed into a silent microphone by the custom audio
// transport on the engine's 10 ms capture cadence. Beside it, one run of
// GStreamer `pulsesrc device=<sink>.monitor ! appsink` with the same
// fragment time (20 ms), seen as it reaches the appsink. Goal: at most 1.0x.
//
// Writes the tone through pa_simple with a 10 ms target buffer; that leg is
// the same for both, so it stays in both figures.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/PulseDaemon.h"
#include "modules/audio_mixer/audio_mixer_impl.h"
#include "voe/CustomAudioTransport.h"
#include "voe/PulseSoundSharingSource.h"
#include "voe/SoundSharingDeviceLinux.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBlock = kRate / 100;  // 10 ms
constexpr int kOnsets = 30;
const char* const kSink = "qrv_share";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool loud(const int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (std::abs(samples[i]) > 2000) return true;
  return false;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Plays into the sink without a pause: silence, or the tone once asked for.
class Player {
 public:
  Player() {
    const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, kChannels};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = kBlock * kChannels * 2;
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    int error = 0;
    m_stream = pa_simple_new(nullptr, "sound share bench", PA_STREAM_PLAYBACK, kSink, "tone", &format, nullptr, &attr,
                             &error);
    if (m_stream) m_thread = std::thread([this] { run(); });
  }
  ~Player() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_stream) pa_simple_free(m_stream);
  }
  bool ok() const { return m_stream != nullptr; }

  // Plays 150 ms of the tone from the next block; answers when its first
  // block was handed to the server.
  Clock::time_point tone() {
    m_onset = 0;
    m_toneBlocks = 15;
    while (m_onset.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return Clock::time_point(Clock::duration(m_onset.load()));
  }

 private:
  void run() {
    std::vector<int16_t> silence(kBlock * kChannels, 0);
    std::vector<int16_t> tone(kBlock * kChannels);
    for (int i = 0; i < kBlock; ++i)
      for (int c = 0; c < kChannels; ++c)
        tone[i * kChannels + c] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * i / kRate));
    int error = 0;
    bool first = true;
    while (!m_stop) {
      const bool playing = m_toneBlocks.load() > 0;
      if (playing && first) {
        m_onset = Clock::now().time_since_epoch().count();
        first = false;
      }
      if (pa_simple_write(m_stream, playing ? tone.data() : silence.data(), tone.size() * 2, &error) < 0) return;
      if (playing && --m_toneBlocks == 0) first = true;
    }
  }

  pa_simple* m_stream = nullptr;
  std::atomic<int> m_toneBlocks{0};
  std::atomic<Clock::rep> m_onset{0};  // the tone's first block; 0 until written
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Seen: when the tone was first found after arming; loudAt: the last block
// that held sound.
struct Watch {
  std::mutex lock;
  std::optional<Clock::time_point> seen;
  Clock::time_point loudAt = Clock::now();
  bool armed = false;

  void block(const int16_t* samples, size_t count) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> guard(lock);
    if (loud(samples, count)) {
      loudAt = now;
      if (armed && !seen) seen = now;
    }
  }
  void arm() {
    std::lock_guard<std::mutex> guard(lock);
    seen.reset();
    armed = true;
  }
  std::optional<Clock::time_point> found() {
    std::lock_guard<std::mutex> guard(lock);
    return seen;
  }
  Clock::time_point lastLoud() {
    std::lock_guard<std::mutex> guard(lock);
    return loudAt;
  }
};

// The onsets against one listener feeding `watch`; the delays in ms.
// With `also`, the delays until it saw the tone go to `alsoDelays`.
std::vector<double> onsets(Player& player, Watch& watch, Watch* also = nullptr,
                           std::vector<double>* alsoDelays = nullptr) {
  std::vector<double> delays;
  for (int i = 0; i < kOnsets; ++i) {
    // Until the last tone has drained: 200 ms without sound on the listener.
    const auto settle = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < settle && Clock::now() - watch.lastLoud() < std::chrono::milliseconds(200))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    watch.arm();
    if (also) also->arm();
    const auto onset = player.tone();
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (!watch.found() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::microseconds(250));
    if (auto seen = watch.found()) {
      delays.push_back(ms(*seen - onset));
      if (auto first = also ? also->found() : std::nullopt) alsoDelays->push_back(ms(*first - onset));
    }
    // The rest of the tone plays out.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return delays;
}

// The audio state's transport: hands each mixed block to the watch.
class Downstream : public webrtc::AudioTransport {
 public:
  explicit Downstream(Watch& watch) : m_watch(watch) {}
  int32_t RecordedDataIsAvailable(const void* samples, size_t samplesPerChannel, size_t, size_t channels, uint32_t,
                                  uint32_t, int32_t, uint32_t, bool, uint32_t&) override {
    m_watch.block(static_cast<const int16_t*>(samples), samplesPerChannel * channels);
    return 0;
  }
  int32_t NeedMorePlayData(size_t, size_t, size_t, uint32_t, void*, size_t& out, int64_t*, int64_t*) override {
    out = 0;
    return 0;
  }
  void PullRenderData(int, int, size_t, size_t, void*, int64_t*, int64_t*) override {}

 private:
  Watch& m_watch;
};

// The PulseAudio source as the device uses it, telling `watch` what each
// read hands over: where the time goes between the server and the mix.
class MarkingSource : public gn::VoE::SoundSharingSource {
 public:
  explicit MarkingSource(Watch& watch) : m_watch(watch) {}
  Format open() override {
    m_format = m_source.open();
    return m_format;
  }
  void close() override { m_source.close(); }
  std::chrono::milliseconds period() const override { return m_source.period(); }
  bool read(const Sink& sink) override {
    return m_source.read([&](const void* data, size_t frames) {
      if (!m_format.isFloat) {
        m_watch.block(static_cast<const int16_t*>(data), frames * static_cast<size_t>(m_format.channels));
      } else {
        const auto* in = static_cast<const float*>(data);
        std::vector<int16_t> pcm(frames * static_cast<size_t>(m_format.channels));
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(in[i] * 32767.0f);
        m_watch.block(pcm.data(), pcm.size());
      }
      sink(data, frames);
    });
  }
  void wake() override { m_source.wake(); }

 private:
  gn::VoE::PulseSoundSharingSource m_source;
  Watch& m_watch;
  Format m_format;
};

// The delays, and the share of each taken until the tone reached the
// "SNDSHR" thread.
std::vector<double> ours(Player& player, std::vector<double>& toThread) {
  Watch watch;
  Watch reached;
  Downstream downstream(watch);
  rtc::scoped_refptr<webrtc::AudioMixer> mixer = webrtc::AudioMixerImpl::Create();
  gn::VoE::CustomAudioTransport transport(mixer.get(), nullptr, &downstream);
  auto device = std::make_shared<gn::VoE::SoundSharingDeviceLinux>(
      [&reached] { return std::make_unique<MarkingSource>(reached); });
  if (!device->init() || !device->startRecording()) {
    std::fprintf(stderr, "sound sharing did not start\n");
    return {};
  }
  transport.addDevice(device, false);
  // The microphone: silent stereo blocks on the capture clock.
  std::atomic<bool> stop{false};
  std::thread capture([&] {
    std::vector<int16_t> mic(kBlock * kChannels, 0);
    auto next = Clock::now();
    while (!stop) {
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
      uint32_t level = 0;
      transport.RecordedDataIsAvailable(mic.data(), kBlock, 2 * kChannels, kChannels, kRate, 0, 0, 0, false, level);
    }
  });
  std::vector<double> delays = onsets(player, watch, &reached, &toThread);
  stop = true;
  capture.join();
  transport.removeDevice(device);
  device->stopRecording();
  return delays;
}

std::vector<double> gstreamer(Player& player) {
  Watch watch;
  const std::string launch = std::string("pulsesrc device=") + kSink +
                             ".monitor latency-time=20000 ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! "
                             "appsink name=out sync=false";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
  if (!pipeline) {
    std::fprintf(stderr, "GStreamer: %s\n", error ? error->message : "?");
    return {};
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  std::atomic<bool> stop{false};
  std::thread pull([&] {
    while (!stop) {
      GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 50 * GST_MSECOND);
      if (!sample) continue;
      GstMapInfo map;
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        watch.block(reinterpret_cast<const int16_t*>(map.data), map.size / 2);
        gst_buffer_unmap(buffer, &map);
      }
      gst_sample_unref(sample);
    }
  });
  std::vector<double> delays = onsets(player, watch);
  stop = true;
  pull.join();
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(sink);
  gst_object_unref(pipeline);
  return delays;
}

void report(const char* label, const std::vector<double>& delays) {
  std::printf("%-34s %8.2f ms median of %zu (min %.2f, max %.2f)\n", label, median(delays), delays.size(),
              delays.empty() ? 0 : *std::min_element(delays.begin(), delays.end()),
              delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end()));
}

}  // namespace

int main(int argc, char** argv) {
  gst_init(&argc, &argv);
  qrv_test::PulseDaemon daemon({{kSink, "Bench-Output"}}, 0);
  if (!daemon.error().empty()) {
    std::fprintf(stderr, "PulseAudio: %s\n", daemon.error().c_str());
    return 1;
  }
  Player player;
  if (!player.ok()) {
    std::fprintf(stderr, "the tone's stream did not open\n");
    return 1;
  }
  std::vector<double> toThread;
  const std::vector<double> a = ours(player, toThread);
  const std::vector<double> b = gstreamer(player);
  report("sound sharing, mixed block", a);
  report("  of which to the SNDSHR thread", toThread);
  report("GStreamer pulsesrc ! appsink", b);
  if (a.size() < kOnsets / 2 || b.size() < kOnsets / 2) {
    std::fprintf(stderr, "too few onsets seen\n");
    return 1;
  }
  std::printf("ours / GStreamer: %.2fx (goal at most 1.0x)\n", median(a) / median(b));
  return 0;
}
