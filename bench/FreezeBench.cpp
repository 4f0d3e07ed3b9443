// A sender that stood still: two headless instances of the program, A and B,
// in the fixture meeting with computer audio through the local service, each
// on its own devices of a private PulseAudio daemon. A tone is played into
// A's microphone all along and B's speaker is recorded; tones are told apart
// by frequency (Goertzel power in 100 ms windows, one tone at least 20 dB
// above the other).
//
// Figures: how long after B's leg joins B first hears A's tone; then A is
// stopped (SIGSTOP) for 15 s and for 30 s (--freezes 15,30), the tone
// changes while it stands still, and A goes on (SIGCONT): how long until B
// plays the new tone (what A records meanwhile is its backlog; B must not
// play it out first). Goal: both within 1 s.
//
// Runs the Release program (--program another one), starts the sound
// server and the local service itself; no display is needed. --keep keeps
// the homes and logs.
#include <pulse/simple.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcesses.h"
#include "ConferenceLegs.h"
#include "TwoProgramSound.h"
#include "qrv_test/PulseDaemon.h"
#include "qrv_test/Tone.h"
#include "localservice/LocalService.h"

namespace {

namespace fs = std::filesystem;
using namespace qrv_bench_children;

constexpr int kRate = 48000;
constexpr int kWindow = kRate / 10;  // 100 ms
constexpr const char* kMeeting = "meet.quorvane.test/hana.host";

// Plays a tone of the frequency it is told into a sink until stopped.
class Player {
 public:
  explicit Player(const std::string& sink) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = kRate / 50 * 2;  // 20 ms
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    int error = 0;
    m_stream = pa_simple_new(nullptr, "freeze bench", PA_STREAM_PLAYBACK, sink.c_str(), "mouth", &spec, nullptr,
                             &attr, &error);
    if (m_stream) m_thread = std::thread([this] { run(); });
  }
  ~Player() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_stream) pa_simple_free(m_stream);
  }
  bool ok() const { return m_stream != nullptr; }
  void setFrequency(double hz) { m_hz = hz; }

 private:
  void run() {
    double phase = 0;
    while (!m_stop) {
      const std::vector<int16_t> chunk = qrv_test::tone(m_hz.load(), kRate, kRate / 100, 1, 0.25, &phase);
      int error = 0;
      if (pa_simple_write(m_stream, chunk.data(), chunk.size() * 2, &error) < 0) return;
    }
  }
  pa_simple* m_stream = nullptr;
  std::atomic<double> m_hz{700};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Records a sink's monitor; each 100 ms window with the time it was heard.
class Ear {
 public:
  explicit Ear(const std::string& monitor) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = kWindow * 2;
    int error = 0;
    m_stream = pa_simple_new(nullptr, "freeze bench", PA_STREAM_RECORD, monitor.c_str(), "ear", &spec, nullptr,
                             &attr, &error);
    if (m_stream) m_thread = std::thread([this] { run(); });
  }
  ~Ear() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_stream) pa_simple_free(m_stream);
  }
  bool ok() const { return m_stream != nullptr; }

  // Seconds from `since` to the first window after it in which `hz` stands
  // out above `other` (and every probe) and stays so for the next two
  // windows; none within `limit` seconds.
  std::optional<double> firstHeard(Clock::time_point since, double hz, double other, double limit) {
    const auto end = since + std::chrono::milliseconds(static_cast<int>(limit * 1000));
    waitFor([&] { return Clock::now() > end; }, std::chrono::milliseconds(static_cast<int>(limit * 1000) + 1000));
    std::lock_guard<std::mutex> guard(m_lock);
    int run = 0;
    std::optional<double> start;
    for (const Window& w : m_windows) {
      if (w.at < since || w.at > end) continue;
      const bool heard = qrv_test::toneAt(w.samples, 1, hz, kRate, {other, 500, 2500}) &&
                         qrv_test::powerAt(w.samples, 1, 0, hz, kRate) > 1000;
      if (!heard) {
        run = 0;
        start.reset();
        continue;
      }
      if (run++ == 0) start = std::chrono::duration<double>(w.at - since).count();
      if (run == 3) return start;
    }
    return std::nullopt;
  }

 private:
  struct Window {
    Clock::time_point at;  // when its first sample was played
    std::vector<int16_t> samples;
  };
  void run() {
    while (!m_stop) {
      std::vector<int16_t> samples(kWindow);
      int error = 0;
      if (pa_simple_read(m_stream, samples.data(), samples.size() * 2, &error) < 0) return;
      const pa_usec_t latency = pa_simple_get_latency(m_stream, &error);
      auto at = Clock::now() - std::chrono::milliseconds(100);
      if (latency != static_cast<pa_usec_t>(-1)) at -= std::chrono::microseconds(latency);
      std::lock_guard<std::mutex> guard(m_lock);
      m_windows.push_back({at, std::move(samples)});
    }
  }
  pa_simple* m_stream = nullptr;
  std::mutex m_lock;
  std::vector<Window> m_windows;  // guarded by m_lock
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

int legsWithAudio(const Testing::LocalService& service) {
  return presentLegs(service.admin("GET", "/_admin/conference/state").body,
                     [](const rapidjson::Value& leg) { return leg["media"] == "audio"; });
}

void report(const char* what, std::optional<double> seconds) {
  if (seconds)
    std::printf("  %-46s %5.1f s  %s\n", what, *seconds, *seconds <= 1.0 ? "(goal met)" : "(goal: at most 1 s)");
  else
    std::printf("  %-46s never  (goal: at most 1 s)\n", what);
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = QRV_PROGRAM;
  std::vector<int> freezes{15, 30};
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    keep = keep || std::strcmp(argv[i], "--keep") == 0;
    if (i + 1 >= argc) continue;
    if (std::strcmp(argv[i], "--program") == 0) program = argv[i + 1];
    if (std::strcmp(argv[i], "--freezes") == 0) {
      freezes.clear();
      std::istringstream list(argv[i + 1]);
      for (std::string item; std::getline(list, item, ',');) freezes.push_back(std::max(1, std::atoi(item.c_str())));
    }
  }
  qrv_test::PulseDaemon pulse(qrv_bench::twoProgramSinks(), 0);
  if (!pulse.error().empty()) {
    std::fprintf(stderr, "no sound server: %s\n", pulse.error().c_str());
    return 1;
  }
  char pattern[] = "/tmp/qrv-freeze-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  Testing::LocalServiceOptions options;
  options.keepState = false;
  Testing::LocalService service(options);
  int status = 1;
  pid_t a = -1, b = -1;
  do {
    try {
      service.start();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the local service did not start: %s\n", e.what());
      break;
    }
    Player mouth("a_in");
    Ear ear("b_out.monitor");
    if (!mouth.ok() || !ear.ok()) {
      std::fprintf(stderr, "cannot play into a_in or record b_out\n");
      break;
    }
    auto start = [&](const char* who, const char* mic, const char* speakers) {
      const auto env = environment(programHome(root / who, mic, speakers, service.urlsFile()));
      return spawn({program, "--join", kMeeting, "-n", std::string("Bench ") + who, "--media", "audio"}, env,
                   root / who / "output.txt");
    };
    a = start("a", "AIn-Mic", "AOut");
    if (!waitFor([&] { return legsWithAudio(service) >= 1 || exited(a); }, std::chrono::seconds(120)) ||
        legsWithAudio(service) < 1) {
      std::fprintf(stderr, "A did not join with audio; its log: %s\n", (root / "a" / ".qrv" / "QRV.log").c_str());
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // A alone a while, as the first to come
    b = start("b", "BIn-Mic", "BOut");
    if (!waitFor([&] { return legsWithAudio(service) >= 2 || exited(b); }, std::chrono::seconds(120)) ||
        legsWithAudio(service) < 2) {
      std::fprintf(stderr, "B did not join with audio; its log: %s\n", (root / "b" / ".qrv" / "QRV.log").c_str());
      break;
    }
    const auto joined = Clock::now();
    std::printf("A's tone on B's speaker (A stopped with SIGSTOP, then SIGCONT):\n");
    report("B hears A, after B's leg joined", ear.firstHeard(joined, 700, 1000, 10));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double hz = 700;
    for (int freeze : freezes) {
      ::kill(a, SIGSTOP);
      std::this_thread::sleep_for(std::chrono::seconds(freeze));
      const double old = hz;
      hz = hz == 700 ? 1000 : 700;
      mouth.setFrequency(hz);
      const auto resumed = Clock::now();
      ::kill(a, SIGCONT);
      const std::string what = "B plays A's present after a " + std::to_string(freeze) + " s stop";
      report(what.c_str(), ear.firstHeard(resumed, hz, old, 10));
    }
    status = 0;
  } while (false);
  if (a > 0) ::kill(a, SIGCONT);
  stop(a);
  stop(b);
  service.stop();
  removeOrKeep(root, status == 0 && !keep);
  return status;
}
