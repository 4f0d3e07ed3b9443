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
#include "ClickProbe.h"
#include "ConferenceLegs.h"
#include "TwoProgramSound.h"
#include "qrv_test/PulseDaemon.h"
#include "localservice/LocalService.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace qrv_bench_children;
using namespace qrv_bench_clicks;

constexpr const char* kMeeting = "meet.quorvane.test/hana.host";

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

// The media bridge's session id of the named leg; 0 when it is not there.
double sessionOf(const Testing::LocalService& service, const char* name) {
  rapidjson::Document state;
  state.Parse(service.admin("GET", "/_admin/conference/state").body.c_str());
  if (!state.IsObject() || !state.HasMember("conferences") || !state["conferences"].IsArray()) return 0;
  for (const auto& c : state["conferences"].GetArray())
    for (const auto& leg : c["legs"].GetArray())
      if (leg["name"] == name && !(leg.HasMember("ended") && leg["ended"].IsTrue()) && leg["session"].IsNumber())
        return leg["session"].GetDouble();
  return 0;
}

// When the media bridge first forwarded RTP of the leg of that session
// since its times were cleared; -1 before.
int64_t firstForwardOf(const Testing::LocalService& service, double session) {
  rapidjson::Document d;
  d.Parse(service.admin("GET", "/_admin/bridge/legs").body.c_str());
  if (!d.IsObject() || !d.HasMember("legs") || !d["legs"].IsArray()) return -1;
  for (const auto& leg : d["legs"].GetArray())
    if (leg["sid"].IsNumber() && leg["sid"].GetDouble() == session && leg["rtp"]["first_forward_ns"].IsInt64())
      return leg["rtp"]["first_forward_ns"].GetInt64();
  return -1;
}

// The switch gaps in milliseconds: each stop of the direct path, to the
// bridge's first forward of A's audio to B after it; then the path starts
// again. A tone plays into A's microphone all along: in silence A sends
// next to nothing, and the gap would be the wait for A's next sound.
std::vector<double> switchGaps(const Testing::LocalService& service, int switches, const fs::path& root) {
  std::vector<double> gaps;
  const double a = sessionOf(service, "Bench A");
  if (a == 0) return gaps;
  pid_t tone = spawn({"gst-launch-1.0", "-q", "audiotestsrc", "wave=sine", "freq=700", "is-live=true", "!",
                      "audio/x-raw,rate=48000,channels=1", "!", "pulsesink", "device=a_in"},
                     environment({}), root / "gst-tone.txt");
  // The tone is through A's capture and encoder before the first stop.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (int i = 0; i < switches; ++i) {
    if (!waitFor([&] { return directAudioActive(service); }, std::chrono::seconds(30))) break;
    // Packets already on their way to the bridge when the path started are
    // through by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    service.admin("DELETE", "/_admin/bridge/times");
    const int64_t stoppedAt =
        int64Member(service.admin("POST", "/_admin/conference/p2p", R"({"action": "stop"})").body, "at_ns");
    int64_t first = -1;
    waitFor([&] { return (first = firstForwardOf(service, a)) >= 0; }, std::chrono::seconds(5));
    if (stoppedAt >= 0 && first >= stoppedAt) gaps.push_back(static_cast<double>(first - stoppedAt) / 1e6);
    service.admin("POST", "/_admin/conference/p2p", R"({"action": "start"})");
  }
  stop(tone);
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
  qrv_test::PulseDaemon pulse(qrv_bench::twoProgramSinks(), 0);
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
    pid_t receiver = spawn(gstReceiver(port, "b_out"), env, root / "gst-receiver.txt");
    pid_t sender = spawn(gstSender(port, "a_in_mic"), env, root / "gst-sender.txt");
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
        run.gaps = switchGaps(service, switches, root);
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
      std::printf("Switch gap (P2P-STOP to A's first packet forwarded to B, A's tone playing): median %.1f ms "
                  "(min %.1f, max %.1f, "
                  "%zu stops; goal: at most 60 ms)\n",
                  median(run.gaps), *std::min_element(run.gaps.begin(), run.gaps.end()),
                  *std::max_element(run.gaps.begin(), run.gaps.end()), run.gaps.size());
  }
  if (yardstick.empty()) status = 1;
  removeOrKeep(root, status == 0 && !keep);
  return status;
}
