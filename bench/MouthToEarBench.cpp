// Mouth-to-ear latency of a meeting's audio. Short 1 kHz clicks are played
// into A's microphone and found again on B's speaker, A and B being two
// headless instances of the program that joined the fixture meeting with
// computer audio (--media audio) through the local service's gateway,
// conference bridge and media bridge. Beside them, in the same run and on the
// same devices, a GStreamer pipeline carries the clicks over the same kind of
// path: pulsesrc, Opus in 20 ms frames, RTP over loopback UDP, a 40 ms jitter
// buffer, pulsesink, device buffers of 40 ms.
//
// Both ends are recorded by one PulseAudio client of this program (the
// monitor of A's microphone sink and the monitor of B's speaker sink), each
// click's onset timed on the monotonic clock. Reports the median of 30 clicks
// (--clicks) for each path, their ratio (the goal is at most 1.0) and the
// media bridge's own share: the median time a forwarded packet spent in it.
//
// --keep keeps the programs' homes (logs, preferences) and the pipelines'
// output in the temporary folder it prints.
//
// Runs on a private PulseAudio daemon with null sinks; starts the local
// service and the Release program itself. No display is needed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pulse/pulseaudio.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcesses.h"
#include "ConferenceLegs.h"
#include "PulseDaemon.h"
#include "localservice/LocalService.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace qrv_bench_children;

constexpr int kRate = 48000;
constexpr double kClickHz = 1000.0;
constexpr double kClickAmplitude = 0.5;
constexpr int kClickSamples = kRate / 100;  // 10 ms
// Onsets: the first sample above these levels after a quiet spell. The mouth
// sees the click as played; the ear sees it after Opus and the receiver's
// processing.
constexpr float kMouthLevel = 0.1f;
constexpr float kEarLevel = 0.05f;
constexpr const char* kMeeting = "meet.quorvane.test/hana.host";

int64_t nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// ---- The probe: one PulseAudio client that plays clicks and times them ----

class Probe {
 public:
  ~Probe() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    stopStreams();
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

  bool connect(std::string& error) {
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "mouth-to-ear probe");
    pa_context_set_state_callback(
        context_, [](pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<Probe*>(self)->loop_, 0); },
        this);
    pa_threaded_mainloop_lock(loop_);
    pa_threaded_mainloop_start(loop_);
    bool ok = pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    while (ok) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) ok = false;
      else pa_threaded_mainloop_wait(loop_);
    }
    if (!ok) error = pa_strerror(pa_context_errno(context_));
    pa_threaded_mainloop_unlock(loop_);
    return ok;
  }

  // Plays a click every `interval` into `mouthSink` and pairs each click's
  // onset on that sink's monitor with the next onset on `earSink`'s monitor
  // within the interval. The first `warmup` pairs are dropped (the path
  // settles); returns the latencies of the next `clicks` pairs in ms.
  std::vector<double> measure(const std::string& mouthSink, const std::string& earSink, int clicks, int warmup,
                              std::chrono::milliseconds interval, std::chrono::milliseconds limit) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      mouth_ = Track{kMouthLevel};
      ear_ = Track{kEarLevel};
      refractory_ = interval.count() * 1000 / 2;
    }
    periodSamples_ = static_cast<int64_t>(interval.count()) * kRate / 1000;
    written_ = 0;
    pa_threaded_mainloop_lock(loop_);
    mouthStream_ = record(mouthSink + ".monitor", &mouth_);
    earStream_ = record(earSink + ".monitor", &ear_);
    player_ = play(mouthSink);
    pa_threaded_mainloop_unlock(loop_);

    std::vector<double> latencies;
    const auto end = Clock::now() + limit;
    while (static_cast<int>(latencies.size()) < clicks && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      latencies = pairs(interval, warmup);
    }
    pa_threaded_mainloop_lock(loop_);
    stopStreams();
    pa_threaded_mainloop_unlock(loop_);
    if (static_cast<int>(latencies.size()) > clicks) latencies.resize(clicks);
    return latencies;
  }

  // Onsets heard on the ear so far (to tell a silent path from a slow one).
  size_t earOnsets() {
    std::lock_guard<std::mutex> guard(lock_);
    return ear_.onsets.size();
  }

 private:
  struct Track {
    float level = 0;
    std::vector<int64_t> onsets;  // monotonic microseconds
    int64_t lastLoud = INT64_MIN / 2;
  };

  std::vector<double> pairs(std::chrono::milliseconds interval, int warmup) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<double> out;
    size_t e = 0;
    int seen = 0;
    for (int64_t m : mouth_.onsets) {
      while (e < ear_.onsets.size() && ear_.onsets[e] <= m) ++e;
      if (e == ear_.onsets.size()) break;
      const int64_t d = ear_.onsets[e] - m;
      if (d >= interval.count() * 1000) continue;  // this click was lost
      if (seen++ >= warmup) out.push_back(d / 1000.0);
    }
    return out;
  }

  pa_stream* record(const std::string& source, Track* track) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
    pa_stream* s = pa_stream_new(context_, "probe", &spec, nullptr);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(kRate / 500 * sizeof(float));  // 2 ms
    struct Binding {
      Probe* self;
      Track* track;
    };
    auto* binding = new Binding{this, track};
    bindings_.emplace_back(binding, [](void* p) { delete static_cast<Binding*>(p); });
    pa_stream_set_read_callback(
        s,
        [](pa_stream* stream, size_t, void* data) {
          auto* b = static_cast<Binding*>(data);
          b->self->onRecord(stream, *b->track);
        },
        binding);
    pa_stream_connect_record(s, source.c_str(), &attr,
                             static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                            PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_DONT_MOVE));
    return s;
  }

  // Runs on the main loop's thread. A chunk's first sample was captured at
  // now minus the stream's latency; the others follow at the sample rate.
  void onRecord(pa_stream* stream, Track& track) {
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      pa_usec_t latency = 0;
      int negative = 0;
      const int64_t now = nowMicros();
      const bool timed = pa_stream_get_latency(stream, &latency, &negative) >= 0;
      if (data && timed) {
        const int64_t first = now - (negative ? -static_cast<int64_t>(latency) : static_cast<int64_t>(latency));
        const auto* samples = static_cast<const float*>(data);
        const size_t n = bytes / sizeof(float);
        std::lock_guard<std::mutex> guard(lock_);
        for (size_t i = 0; i < n; ++i) {
          if (std::fabs(samples[i]) < track.level) continue;
          const int64_t t = first + static_cast<int64_t>(i) * 1000000 / kRate;
          if (t - track.lastLoud > refractory_) track.onsets.push_back(t);
          track.lastLoud = t;
        }
      }
      pa_stream_drop(stream);
    }
  }

  pa_stream* play(const std::string& sink) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
    pa_stream* s = pa_stream_new(context_, "clicks", &spec, nullptr);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(kRate / 50 * sizeof(float));  // 20 ms
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    pa_stream_set_write_callback(
        s, [](pa_stream* stream, size_t bytes, void* self) { static_cast<Probe*>(self)->onWrite(stream, bytes); },
        this);
    pa_stream_connect_playback(s, sink.c_str(), &attr,
                               static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE),
                               nullptr, nullptr);
    return s;
  }

  void onWrite(pa_stream* stream, size_t bytes) {
    std::vector<float> out(bytes / sizeof(float));
    for (float& v : out) {
      const int64_t pos = written_++ % periodSamples_;
      v = pos < kClickSamples ? static_cast<float>(kClickAmplitude * std::sin(2 * M_PI * kClickHz * pos / kRate)) : 0.f;
    }
    pa_stream_write(stream, out.data(), out.size() * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
  }

  void stopStreams() {
    for (pa_stream** s : {&player_, &mouthStream_, &earStream_}) {
      if (!*s) continue;
      pa_stream_set_read_callback(*s, nullptr, nullptr);
      pa_stream_set_write_callback(*s, nullptr, nullptr);
      pa_stream_disconnect(*s);
      pa_stream_unref(*s);
      *s = nullptr;
    }
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* player_ = nullptr;
  pa_stream* mouthStream_ = nullptr;
  pa_stream* earStream_ = nullptr;
  std::vector<std::unique_ptr<void, void (*)(void*)>> bindings_;
  std::mutex lock_;
  Track mouth_;
  Track ear_;
  int64_t refractory_ = 0;
  int64_t periodSamples_ = kRate;
  int64_t written_ = 0;
};

// ---- Child processes ----

int freeUdpPort() {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// ---- The local service's admin routes ----

// Legs of the fixture meeting's conference that are present with audio.
int legsWithAudio(const Testing::LocalService& service) {
  return presentLegs(service.admin("GET", "/_admin/conference/state").body,
                     [](const rapidjson::Value& leg) { return leg["media"] == "audio"; });
}

// The conference's direct audio path is started and both legs report it
// ACTIVE.
bool directAudioActive(const Testing::LocalService& service) {
  rapidjson::Document state;
  state.Parse(service.admin("GET", "/_admin/conference/state").body.c_str());
  if (!state.IsObject() || !state.HasMember("conferences") || !state["conferences"].IsArray()) return false;
  for (const auto& c : state["conferences"].GetArray()) {
    if (!c.HasMember("p2p") || !c["p2p"].HasMember("audio")) continue;
    const auto& audio = c["p2p"]["audio"];
    if (!audio["started"].GetBool()) return false;
    int active = 0;
    for (const auto& m : audio["status"].GetObject()) active += std::strcmp(m.value.GetString(), "ACTIVE") == 0;
    return active == 2;
  }
  return false;
}

int64_t int64Member(const std::string& body, const char* name) {
  rapidjson::Document d;
  d.Parse(body.c_str());
  return d.IsObject() && d.HasMember(name) && d[name].IsInt64() ? d[name].GetInt64() : -1;
}

// The switch gaps in milliseconds: each stop of the direct path, to the
// first forward of the media bridge after it; then the path starts again.
std::vector<double> switchGaps(const Testing::LocalService& service, int switches) {
  std::vector<double> gaps;
  for (int i = 0; i < switches; ++i) {
    if (!waitFor([&] { return directAudioActive(service); }, std::chrono::seconds(30))) break;
    // Packets already on their way to the bridge when the path started are
    // through by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    service.admin("DELETE", "/_admin/bridge/times");
    const int64_t stoppedAt =
        int64Member(service.admin("POST", "/_admin/conference/p2p", R"({"action": "stop"})").body, "at_ns");
    int64_t first = -1;
    waitFor([&] { return (first = int64Member(service.admin("GET", "/_admin/bridge/times").body,
                                              "first_forward_ns")) >= 0; },
            std::chrono::seconds(5));
    if (stoppedAt >= 0 && first >= stoppedAt) gaps.push_back(static_cast<double>(first - stoppedAt) / 1e6);
    service.admin("POST", "/_admin/conference/p2p", R"({"action": "start"})");
  }
  return gaps;
}

double bridgeMedianMicros(const Testing::LocalService& service, int& count) {
  rapidjson::Document times;
  times.Parse(service.admin("GET", "/_admin/bridge/times").body.c_str());
  count = times.IsObject() && times.HasMember("count") ? times["count"].GetInt() : 0;
  return count > 0 ? times["median_us"].GetDouble() : 0;
}

// One headless instance of the program with its own home, preferences
// (devices, no noise suppression, no gain control) and log.
pid_t startClient(const fs::path& home, const std::string& name, const std::string& mic, const std::string& speakers,
                  const fs::path& urls, const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> overrides = programHome(home, mic, speakers, urls);
  overrides.insert(overrides.end(), extraEnv.begin(), extraEnv.end());
  const auto env = environment(overrides);
  return spawn({QRV_PROGRAM, "--join", kMeeting, "-n", name, "--media", "audio"}, env, home / "output.txt");
}

void report(const char* label, const std::vector<double>& ms) {
  if (ms.empty()) {
    std::printf("  %-34s no click came through\n", label);
    return;
  }
  std::printf("  %-34s median %7.1f ms  (min %.1f, max %.1f, %zu clicks)\n", label, median(ms),
              *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  int clicks = 30;
  int warmup = 3;
  int switches = 20;
  bool keep = false;
  auto interval = std::chrono::milliseconds(700);
  // The ways the clients' media take: "udp" to the bridge, "gateway" (both
  // clients with UDP left out, through the media gateway's tunnels), "p2p"
  // (straight to each other once the bridge starts the direct path).
  std::vector<std::string> paths{"udp"};
  for (int i = 1; i < argc; ++i)
    keep = keep || std::strcmp(argv[i], "--keep") == 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--clicks") == 0) clicks = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--switches") == 0) switches = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--interval-ms") == 0)
      interval = std::chrono::milliseconds(std::max(200, std::atoi(argv[i + 1])));
    else if (std::strcmp(argv[i], "--path") == 0) {
      paths.clear();
      std::string list = argv[i + 1];
      for (size_t from = 0; from <= list.size();) {
        const size_t comma = std::min(list.find(',', from), list.size());
        paths.push_back(list.substr(from, comma - from));
        from = comma + 1;
      }
    }
  }
  for (const std::string& path : paths)
    if (path != "udp" && path != "gateway" && path != "p2p") {
      std::fprintf(stderr, "--path takes udp, gateway and p2p, comma-separated (not '%s')\n", path.c_str());
      return 2;
    }
  const std::chrono::milliseconds limit = std::chrono::seconds(60) + interval * (clicks + warmup) * 3;

  // Microphones are remap sources over a sink's monitor: "a_in_mic" hears
  // what is played into "a_in". A stray stream lands on the default, "spare".
  qrv_test::PulseDaemon pulse({{"spare", "Spare"}, {"a_in", "AIn"}, {"a_out", "AOut"}, {"b_in", "BIn"},
                               {"b_out", "BOut"}},
                              0);
  if (!pulse.error().empty()) {
    std::fprintf(stderr, "no sound server: %s\n", pulse.error().c_str());
    return 1;
  }
  char pattern[] = "/tmp/qrv-m2e-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  Probe probe;
  std::string error;
  if (!probe.connect(error)) {
    std::fprintf(stderr, "the probe cannot reach the sound server: %s\n", error.c_str());
    return 1;
  }
  std::printf("Mouth to ear: %d clicks of %d ms at %.0f Hz every %lld ms, from A's microphone (a_in) to B's "
              "speaker (b_out)\n",
              clicks, kClickSamples * 1000 / kRate, kClickHz, static_cast<long long>(interval.count()));
  int status = 1;

  // The yardstick first, while the devices are free.
  std::vector<double> yardstick;
  {
    const std::string port = std::to_string(freeUdpPort());
    const auto env = environment({});
    pid_t receiver = spawn({"gst-launch-1.0", "-q", "udpsrc", "port=" + port,
                            "caps=application/x-rtp,media=(string)audio,clock-rate=(int)48000,"
                            "encoding-name=(string)OPUS,payload=(int)96",
                            "!", "rtpjitterbuffer", "latency=40", "!", "rtpopusdepay", "!", "opusdec", "!",
                            "audioconvert", "!", "audioresample", "!", "pulsesink", "device=b_out",
                            "buffer-time=40000"},
                           env, root / "gst-receiver.txt");
    pid_t sender = spawn({"gst-launch-1.0", "-q", "pulsesrc", "device=a_in_mic", "buffer-time=40000", "!",
                          "audioconvert", "!", "audioresample", "!", "audio/x-raw,rate=48000,channels=1", "!",
                          "opusenc", "frame-size=20", "!", "rtpopuspay", "!", "udpsink", "host=127.0.0.1",
                          "port=" + port},
                         env, root / "gst-sender.txt");
    yardstick = probe.measure("a_in", "b_out", clicks, warmup, interval, limit);
    stop(sender);
    stop(receiver);
    if (yardstick.empty())
      std::fprintf(stderr, "GStreamer: no click came through (%s%s)\n", readFile(root / "gst-sender.txt").c_str(),
                   readFile(root / "gst-receiver.txt").c_str());
  }

  Testing::LocalServiceOptions options;
  options.keepState = false;
  Testing::LocalService service(options);
  try {
    service.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the local service did not start: %s\n", e.what());
  }
  struct Run {
    std::string path;
    std::vector<double> ms;
    double bridgeUs = 0;
    int forwarded = 0;
    std::vector<double> gaps;
  };
  std::vector<Run> runs;
  bool allCame = service.running();
  for (const std::string& path : paths) {
    if (!service.running()) break;
    Run run{path, {}, 0, 0, {}};
    const std::string offer = std::string(R"({"enabled": )") + (path == "p2p" ? "true" : "false") + "}";
    service.admin("POST", "/_admin/conference/p2p", offer);
    const std::vector<std::string> extra =
        path == "gateway" ? std::vector<std::string>{"ZV_FORCE_USE_GW=YES"} : std::vector<std::string>{};
    const fs::path dir = root / path;
    pid_t a = startClient(dir / "a", "Bench A", "AIn-Mic", "AOut", service.urlsFile(), extra);
    pid_t b = startClient(dir / "b", "Bench B", "BIn-Mic", "BOut", service.urlsFile(), extra);
    if (!waitFor([&] { return legsWithAudio(service) >= 2 || exited(a) || exited(b); }, std::chrono::seconds(120)) ||
        legsWithAudio(service) < 2) {
      std::fprintf(stderr, "%s: the two clients did not join with audio; their logs: %s, %s\n", path.c_str(),
                   (dir / "a" / ".qrv" / "QRV.log").c_str(), (dir / "b" / ".qrv" / "QRV.log").c_str());
      allCame = false;
    } else {
      if (path == "p2p" && !waitFor([&] { return directAudioActive(service); }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "p2p: the bridge never started the direct path; logs in %s\n", dir.c_str());
        allCame = false;
      }
      service.admin("DELETE", "/_admin/bridge/times");
      run.ms = probe.measure("a_in", "b_out", clicks, warmup, interval, limit);
      run.bridgeUs = bridgeMedianMicros(service, run.forwarded);
      if (path == "p2p") {
        run.gaps = switchGaps(service, switches);
        if (run.gaps.size() < static_cast<size_t>(switches)) {
          std::fprintf(stderr, "p2p: %zu of %d switches measured; logs in %s\n", run.gaps.size(), switches,
                       dir.c_str());
          allCame = false;
        }
      }
      if (run.ms.empty()) {
        std::fprintf(stderr, "%s: no click came through the clients (ear onsets: %zu); logs in %s\n", path.c_str(),
                     probe.earOnsets(), dir.c_str());
        allCame = false;
      }
    }
    stop(a);
    stop(b);
    // The next pair joins a conference without the last one's legs.
    waitFor([&] { return legsWithAudio(service) == 0; }, std::chrono::seconds(90));
    runs.push_back(std::move(run));
  }
  service.stop();
  if (allCame && runs.size() == paths.size()) status = 0;

  std::printf("\n");
  report("GStreamer (Opus 20 ms, jitter 40 ms)", yardstick);
  for (const Run& run : runs) {
    const std::string label =
        run.path == "p2p" ? std::string("Quorvane A -> B (p2p)") : "Quorvane A -> bridge -> B (" + run.path + ")";
    report(label.c_str(), run.ms);
  }
  for (const Run& run : runs) {
    if (run.ms.empty() || yardstick.empty()) continue;
    const double m = median(run.ms);
    if (run.path == "udp" || run.path == "p2p")
      std::printf("\nRatio Quorvane (%s) / GStreamer: %.2f (goal: at most 1.0)\n", run.path.c_str(),
                  m / median(yardstick));
    else
      std::printf("\nRatio Quorvane (%s) / GStreamer: %.2f\n", run.path.c_str(), m / median(yardstick));
    std::printf("Media bridge (%s): median %.1f us per forwarded packet over %d packets, %.2f%% of the "
                "mouth-to-ear median\n",
                run.path.c_str(), run.bridgeUs, run.forwarded, m > 0 ? run.bridgeUs / 10.0 / m : 0.0);
    if (!run.gaps.empty())
      std::printf("Switch gap (P2P-STOP to the first packet forwarded to B): median %.1f ms (min %.1f, max %.1f, "
                  "%zu stops; goal: at most 60 ms)\n",
                  median(run.gaps), *std::min_element(run.gaps.begin(), run.gaps.end()),
                  *std::max_element(run.gaps.begin(), run.gaps.end()), run.gaps.size());
  }
  if (yardstick.empty()) status = 1;
  removeOrKeep(root, status == 0 && !keep);
  return status;
}
