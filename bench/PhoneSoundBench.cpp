// The phone's sounds on a private PulseAudio daemon with one null sink, beside
// a bare GStreamer playbin into pulsesink on the same file and the same sink:
// (a) a dial-pad key pressed (the phone's dial-pad player, its players loaded
// as while dialling) until its DTMF pair is heard on the sink's monitor, the
// bare playbin prerolled on the same key's file; (b) a 60 s WAV from play on a
// new player until it reports status 3 (playing), the bare playbin from a new
// pipeline until it reaches PLAYING; the counter heard_ms is the time until
// the file's tone is heard on the monitor, for both. Goal: at most 1.0x the
// bare playbin's time.
#include <benchmark/benchmark.h>
#include <glib.h>
#include <gst/gst.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchRatios.h"
#include "qrv_test/PulseDaemon.h"
#include "qrv_test/Tone.h"
#include "qrv_test/WavFile.h"
#include "audio/AudioPlayerLinux.h"
#include "phone/PhoneSounds.h"
#include "phone/sounds/PhoneSoundFiles.h"
#include "qrv_test/UiLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRate = 16000;
constexpr int kWindow = kRate / 100;  // 10 ms
const char* const kSink = "qrv_bench";
const char* const kSinkDescription = "Bench-Speaker";
// Key 5: 770 Hz and 1336 Hz. The long file: a 1000 Hz sine.
const std::vector<double> kKeyPair = {770, 1336};
const std::vector<double> kLongTone = {1000};

// Reads the sink's monitor in 10 ms windows; when armed, notes when the
// first sample of the frequencies asked for was played.
class Ear {
 public:
  Ear() {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = kWindow * 2;
    int error = 0;
    const std::string monitor = std::string(kSink) + ".monitor";
    m_stream = pa_simple_new(nullptr, "phone sound bench", PA_STREAM_RECORD, monitor.c_str(), "ear", &spec, nullptr,
                             &attr, &error);
    if (m_stream) m_thread = std::thread([this] { run(); });
  }
  ~Ear() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_stream) pa_simple_free(m_stream);
  }
  bool ok() const { return m_stream != nullptr; }

  // From now on looks for every one of the frequencies; forgets an earlier
  // finding.
  void arm(const std::vector<double>& freqs) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_freqs = freqs;
    m_heard.reset();
    m_lastSilent.reset();
    m_armedAt = Clock::now();
  }
  std::optional<Clock::time_point> heard() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_heard;
  }
  // True once a whole window played after `since` was silent.
  bool silentAfter(Clock::time_point since) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lastSilent && *m_lastSilent >= since;
  }

 private:
  void run() {
    while (!m_stop) {
      std::vector<int16_t> samples(kWindow);
      int error = 0;
      if (pa_simple_read(m_stream, samples.data(), samples.size() * 2, &error) < 0) return;
      // When the window's first sample reached the monitor. (The monitor's
      // reported latency counts the null sink's whole buffer, which the
      // sink renders ahead; the reads follow the rendering.)
      const auto at = Clock::now() - std::chrono::milliseconds(10);
      const bool silent = qrv_test::rms(samples, 1) < 30;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        if (silent)
          m_lastSilent = at;
        else
          m_lastSilent.reset();
        if (!m_heard && !m_freqs.empty() && at >= m_armedAt - std::chrono::milliseconds(10) && !silent) {
          bool all = true;
          for (double f : m_freqs) all = all && qrv_test::powerAt(samples, 1, 0, f, kRate) > 1e5;
          if (all) {
            // The first loud sample within the window.
            size_t first = 0;
            while (first < samples.size() && std::abs(samples[first]) < 300) ++first;
            m_heard = at + std::chrono::microseconds(first * 1000000 / kRate);
          }
        }
      }
      g_main_context_wakeup(nullptr);
    }
  }

  pa_simple* m_stream = nullptr;
  std::mutex m_lock;
  std::vector<double> m_freqs;                   // guarded by m_lock
  std::optional<Clock::time_point> m_heard;      // guarded by m_lock
  std::optional<Clock::time_point> m_lastSilent;  // the latest window when silent; guarded by m_lock
  Clock::time_point m_armedAt;                   // guarded by m_lock
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

struct Fixture {
  std::filesystem::path folder;  // the resources folder: the installed sounds and the long file
  std::filesystem::path longFile;
  std::unique_ptr<Ear> ear;
};
Fixture* g_fixture = nullptr;

// Runs the default GLib context until `done`, for at most `seconds`.
template <typename F>
bool runUntil(F done, int seconds = 10) {
  return qrv_test::blockLoopUntil(nullptr, done, std::chrono::seconds(seconds));
}

// Waits until the monitor has been silent since `since` (what was played
// before has drained).
bool waitSilence(Clock::time_point since) {
  return runUntil([&] { return g_fixture->ear->silentAfter(since); });
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string uriOf(const std::filesystem::path& file) {
  gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
  std::string result = uri ? uri : "";
  g_free(uri);
  return result;
}

// A bare playbin into pulsesink on the sink, not yet started.
GstElement* barePlaybin(const std::filesystem::path& file) {
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  GstElement* sink = gst_element_factory_make("pulsesink", nullptr);
  g_object_set(sink, "device", kSink, nullptr);
  g_object_set(playbin, "audio-sink", sink, "uri", uriOf(file).c_str(), nullptr);
  return playbin;
}

// Pops the bus until a message of the types (for the pipeline itself when a
// state change is asked for); false on an error or after ten seconds.
bool waitBus(GstElement* pipeline, GstMessageType type, GstState state = GST_STATE_VOID_PENDING) {
  GstBus* bus = gst_element_get_bus(pipeline);
  bool found = false;
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!found && Clock::now() < end) {
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 100 * GST_MSECOND, static_cast<GstMessageType>(type | GST_MESSAGE_ERROR));
    if (!message) continue;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      gst_message_unref(message);
      break;
    }
    if (type == GST_MESSAGE_STATE_CHANGED) {
      GstState now = GST_STATE_VOID_PENDING;
      gst_message_parse_state_changed(message, nullptr, &now, nullptr);
      found = GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline) && now == state;
    } else {
      found = true;
    }
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  return found;
}

// --- (a) a dial-pad key to its tone -------------------------------------------

// Counts the ends the dial-pad player's players report, passing every
// status on.
struct CountingEvents : Audio::AudioPlayerEvents {
  explicit CountingEvents(Audio::AudioPlayerEvents* target) : target(target) {}
  void onStatusChanged(Audio::PlaybackStatus status) override {
    if (status == Audio::Complete) ++g_keyEnds;
    target->onStatusChanged(status);
  }
  Audio::AudioPlayerEvents* target;
  static inline int g_keyEnds = 0;
};

void BM_KeyToMonitor(benchmark::State& state) {
  std::vector<std::unique_ptr<CountingEvents>> forwarders;
  Player::AudioPlayerWin::setFactory([&](Audio::AudioPlayerEvents* events, const std::string& path) {
    forwarders.push_back(std::make_unique<CountingEvents>(events));
    return std::unique_ptr<Audio::AudioPlayerCommands>(
        std::make_unique<Player::AudioPlayerLinux>(forwarders.back().get(), path));
  });
  {
    Phone::DialpadTonesPlayer keys;
    keys.load(g_fixture->folder);
    Player::AudioPlayerWin::setFactory(nullptr);
    // One press, heard to its end: the players load their files on their
    // first play, as the first key pressed while dialling does.
    auto press = [&]() -> std::optional<Clock::duration> {
      if (!waitSilence(Clock::now())) return std::nullopt;
      const int ends = CountingEvents::g_keyEnds;
      g_fixture->ear->arm(kKeyPair);
      const auto start = Clock::now();
      keys.play("5");
      if (!runUntil([] { return g_fixture->ear->heard().has_value(); })) return std::nullopt;
      const auto heard = *g_fixture->ear->heard() - start;
      if (!runUntil([&] { return CountingEvents::g_keyEnds > ends; })) return std::nullopt;
      return heard;
    };
    if (!press()) return state.SkipWithError("key not heard");
    for (auto _ : state) {
      const auto heard = press();
      if (!heard) return state.SkipWithError("key not heard");
      state.SetIterationTime(std::chrono::duration<double>(*heard).count());
    }
  }
  waitSilence(Clock::now());
}

void BM_BareKeyToMonitor(benchmark::State& state) {
  GstElement* playbin = barePlaybin(g_fixture->folder / "5.wav");
  gst_element_set_state(playbin, GST_STATE_PAUSED);
  gst_element_get_state(playbin, nullptr, nullptr, 5 * GST_SECOND);
  // Played to its end and rewound, as the dial-pad player's players are.
  auto press = [&]() -> std::optional<Clock::duration> {
    if (!waitSilence(Clock::now())) return std::nullopt;
    g_fixture->ear->arm(kKeyPair);
    const auto start = Clock::now();
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    if (!runUntil([] { return g_fixture->ear->heard().has_value(); })) return std::nullopt;
    const auto heard = *g_fixture->ear->heard() - start;
    if (!waitBus(playbin, GST_MESSAGE_EOS)) return std::nullopt;
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    gst_element_seek_simple(playbin, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0);
    gst_element_get_state(playbin, nullptr, nullptr, 5 * GST_SECOND);
    return heard;
  };
  // The first press starts pulsesink's stream, as the untimed first key does.
  bool ok = press().has_value();
  if (ok) {
    for (auto _ : state) {
      const auto heard = press();
      if (!heard) {
        ok = false;
        break;
      }
      state.SetIterationTime(std::chrono::duration<double>(*heard).count());
    }
  }
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(playbin);
  if (!ok) return state.SkipWithError("key not heard");
  waitSilence(Clock::now());
}

// --- (b) a 60 s file from play to playing ----------------------------------------

struct StatusWatch : Audio::AudioPlayerEvents {
  void onStatusChanged(Audio::PlaybackStatus status) override {
    if (status == Audio::Playing && !playing) playing = Clock::now();
  }
  std::optional<Clock::time_point> playing;
};

void BM_LongFileToPlaying(benchmark::State& state) {
  double heardMs = 0;
  for (auto _ : state) {
    if (!waitSilence(Clock::now())) return state.SkipWithError("no silence");
    StatusWatch watch;
    auto player = std::make_unique<Player::AudioPlayerLinux>(&watch, g_fixture->longFile.string());
    player->setDevice(kSinkDescription);
    g_fixture->ear->arm(kLongTone);
    const auto start = Clock::now();
    player->play();
    if (!runUntil([&] { return watch.playing.has_value(); })) return state.SkipWithError("no status 3");
    state.SetIterationTime(std::chrono::duration<double>(*watch.playing - start).count());
    if (!runUntil([] { return g_fixture->ear->heard().has_value(); })) return state.SkipWithError("file not heard");
    heardMs += ms(*g_fixture->ear->heard() - start);
    player->stop();
    player.reset();
  }
  state.counters["heard_ms"] = benchmark::Counter(heardMs, benchmark::Counter::kAvgIterations);
  waitSilence(Clock::now());
}

void BM_BareLongFileToPlaying(benchmark::State& state) {
  double heardMs = 0;
  for (auto _ : state) {
    if (!waitSilence(Clock::now())) return state.SkipWithError("no silence");
    GstElement* playbin = barePlaybin(g_fixture->longFile);
    g_fixture->ear->arm(kLongTone);
    const auto start = Clock::now();
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    if (!waitBus(playbin, GST_MESSAGE_STATE_CHANGED, GST_STATE_PLAYING)) {
      gst_element_set_state(playbin, GST_STATE_NULL);
      gst_object_unref(playbin);
      return state.SkipWithError("not playing");
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    const bool heard = runUntil([] { return g_fixture->ear->heard().has_value(); });
    if (heard) heardMs += ms(*g_fixture->ear->heard() - start);
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    if (!heard) return state.SkipWithError("file not heard");
  }
  state.counters["heard_ms"] = benchmark::Counter(heardMs, benchmark::Counter::kAvgIterations);
  waitSilence(Clock::now());
}

#define QRV_SOUND_BENCH(fn)                                                                                  \
  BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10)->Repetitions(3)->ReportAggregatesOnly( \
      true)
QRV_SOUND_BENCH(BM_KeyToMonitor);
QRV_SOUND_BENCH(BM_BareKeyToMonitor);
QRV_SOUND_BENCH(BM_LongFileToPlaying);
QRV_SOUND_BENCH(BM_BareLongFileToPlaying);

}  // namespace

int main(int argc, char** argv) {
  char folder[] = "/tmp/qrv_phone_sound_bench_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  int status = 1;
  {
    qrv_test::PulseDaemon pulse({{kSink, kSinkDescription}}, 0);
    if (!pulse.error().empty()) {
      std::fprintf(stderr, "the private sound server did not start: %s\n", pulse.error().c_str());
    } else {
      gst_init(nullptr, nullptr);
      Fixture fixture;
      fixture.folder = folder;
      Phone::installPhoneSounds(fixture.folder);
      fixture.longFile = fixture.folder / "long.wav";
      qrv_test::writeFile(fixture.longFile.string(),
                          qrv_test::wavBytes(kRate, 1, qrv_test::tone(1000, kRate, size_t(kRate) * 60, 1, 0.4)));
      fixture.ear = std::make_unique<Ear>();
      if (!fixture.ear->ok()) {
        std::fprintf(stderr, "the sink's monitor cannot be recorded\n");
      } else {
        g_fixture = &fixture;
        std::printf("one null sink at %d Hz; dial-pad key 5 (%zu-byte file), a 60 s WAV of %ju bytes\n", kRate,
                    static_cast<size_t>(std::filesystem::file_size(fixture.folder / "5.wav")),
                    static_cast<uintmax_t>(std::filesystem::file_size(fixture.longFile)));
        qrv_bench::MedianReporter reporter;
        qrv_bench::run(reporter, argc, argv);
        qrv_bench::MedianReporter::printRatioHeader("phone", "bare playbin");
        reporter.printRatio("dial-pad key to its tone", "BM_KeyToMonitor", "BM_BareKeyToMonitor");
        reporter.printRatio("60 s WAV from play to playing", "BM_LongFileToPlaying", "BM_BareLongFileToPlaying");
        std::printf("goal: at most 1.0x the bare playbin's time (a ratio of at least 1.00x)\n");
        g_fixture = nullptr;
        status = 0;
      }
    }
  }
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return status;
}
