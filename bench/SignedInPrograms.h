// What the benches of calls between signed-in programs share: a speaker's
// monitor listened to for a tone (Goertzel, 10 ms blocks), the programs in
// homes of their own with their sound devices and control channels, the
// log's time stamps, the local service's admin routes by curl, and medians.
// Header-only; the bench defines QRV_PROGRAM.
#pragma once

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProcessHarness.h"
#include "ProgramControl.h"
#include "TwoProgramSound.h"
#include "qrv_test/PulseDaemon.h"

namespace qrv_bench {

inline constexpr int kRate = 16000;
inline constexpr int kBlock = kRate / 100;  // 10 ms

inline int64_t nowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

inline double wallMsNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return double(ts.tv_sec) * 1000 + double(ts.tv_nsec) / 1e6;
}

inline double toneLevel(const int16_t* x, int n, double hz) {
  const double k = 2 * std::cos(2 * M_PI * hz / kRate);
  double s1 = 0, s2 = 0;
  for (int i = 0; i < n; ++i) {
    const double s = x[i] + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return (s1 * s1 + s2 * s2 - k * s1 * s2) / (double(n) * n);
}

// The speaker's monitor, read in 10 ms blocks: when the tone was last heard
// starting (two blocks in a row), on the monotonic clock.
class Ear {
 public:
  explicit Ear(double hz) : m_hz(hz) {}
  bool start(const std::string& monitor, std::string& error) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = kBlock * sizeof(int16_t);
    int e = 0;
    m_in = pa_simple_new(nullptr, "call bench", PA_STREAM_RECORD, monitor.c_str(), "ear", &spec, nullptr, &attr,
                         &e);
    if (!m_in) {
      error = pa_strerror(e);
      return false;
    }
    m_reader = std::thread([this] {
      std::vector<int16_t> block(kBlock);
      int loudInRow = 0, silentInRow = 0;
      while (!m_stop) {
        int e = 0;
        if (pa_simple_read(m_in, block.data(), block.size() * sizeof(int16_t), &e) != 0)
          return;
        const int64_t at = nowMicros() - 10000;
        // The tone, and it alone: at least a third of the block's power at
        // its frequency (a pure tone puts half there; a dial-pad key's pair
        // with a neighbouring 697 Hz a quarter), above a quiet line.
        double power = 0;
        for (int16_t x : block)
          power += double(x) * x / kBlock;
        const bool loud = power > 1e4 && toneLevel(block.data(), kBlock, m_hz) > power / 3;
        loudInRow = loud ? loudInRow + 1 : 0;
        silentInRow = power < 1e4 ? silentInRow + 1 : 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loud = loudInRow >= 2;
        m_silent = silentInRow >= 20;
        if (loudInRow == 2)
          m_onset = at - 10000;
      }
    });
    return true;
  }
  ~Ear() {
    m_stop = true;
    if (m_reader.joinable())
      m_reader.join();
    if (m_in)
      pa_simple_free(m_in);
  }
  // The first onset after `after`, within the limit; -1 when none came.
  int64_t onsetAfter(int64_t after, std::chrono::milliseconds limit) {
    int64_t onset = -1;
    waitFor(
        [&] {
          std::lock_guard<std::mutex> lock(m_mutex);
          if (m_onset > after)
            onset = m_onset;
          return onset > 0;
        },
        limit, std::chrono::milliseconds(2));
    return onset;
  }
  // Nothing heard for 200 ms, within the limit.
  bool quietWithin(std::chrono::milliseconds limit) {
    return waitFor(
        [&] {
          std::lock_guard<std::mutex> lock(m_mutex);
          return m_silent;
        },
        limit, std::chrono::milliseconds(10));
  }

 private:
  double m_hz;
  pa_simple* m_in = nullptr;
  std::thread m_reader;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  bool m_loud = false;
  bool m_silent = false;
  int64_t m_onset = -1;
};

inline void writeText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// The wall-clock time stamp of a log line in ms; none for a line without.
inline std::optional<double> stampOf(const std::string& line) {
  static const std::regex stamp(R"(^\[(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3})\])");
  std::smatch m;
  if (!std::regex_search(line, m, stamp))
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = std::stoi(m[1]) - 1900;
  tm.tm_mon = std::stoi(m[2]) - 1;
  tm.tm_mday = std::stoi(m[3]);
  tm.tm_hour = std::stoi(m[4]);
  tm.tm_min = std::stoi(m[5]);
  tm.tm_sec = std::stoi(m[6]);
  tm.tm_isdst = -1;
  return double(std::mktime(&tm)) * 1000 + std::stoi(m[7]);
}

// The wall-clock time of the first line of the log after `from` (wall ms)
// that holds the text; -1 when none.
inline double lineAfter(const std::string& log, double from, const std::string& text) {
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(text) == std::string::npos)
      continue;
    const std::optional<double> at = stampOf(line);
    if (at && *at >= from - 1)
      return *at;
  }
  return -1;
}

// A script's string answer, or what went wrong.
inline std::string answerOf(Control& control, const char* window, const std::string& script) {
  const auto answer = stringResult(control.call(evalRequest(window, script)));
  return answer ? *answer : "no answer";
}

// A POST of the JSON body to an admin route of the local service's web API
// (the path after its base, e.g. "/_admin/phone/settings"), by curl with
// the service's admin secret; the answer's body, or nothing when it failed.
inline std::optional<std::string> adminPost(const BenchHome& home, const std::string& path, const std::string& json) {
  const std::string urls = readFile(home.root() / "service" / "services.json");
  std::smatch web, secret;
  static const std::regex webKey(R"re("web_api"\s*:\s*"([^"]+)")re");
  static const std::regex secretKey(R"re("admin_secret"\s*:\s*"([^"]+)")re");
  if (!std::regex_search(urls, web, webKey) || !std::regex_search(urls, secret, secretKey)) return std::nullopt;
  std::string base = web[1];
  if (!base.empty() && base.back() == '/') base.pop_back();
  const fs::path answer = home.root() / "curl-answer.txt";
  fs::remove(answer);
  std::vector<std::string> args = {"/usr/bin/curl", "-sf", "-o", answer.string(), "-H",
                                   "X-Admin-Secret: " + secret[1].str()};
  if (!json.empty())
    args.insert(args.end(), {"-X", "POST", "-H", "Content-Type: application/json", "-d", json});
  args.push_back(base + path);
  const pid_t curl = spawn(args, home.env, -1, home.root() / "curl.txt");
  int status = -1;
  if (curl <= 0 || ::waitpid(curl, &status, 0) != curl || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  return readFile(answer);
}

// A program of the bench in a window of the bench's display: its home, its
// devices (QRV.json), its control channel.
struct Program {
  fs::path home;
  pid_t pid = -1;
  Control control;
  fs::path log() const { return home / ".qrv" / "QRV.log"; }
};

// Starts the program in `home` (or the bench home's root itself) with the
// microphone and speakers named; false when its main window does not open.
inline bool startProgram(Program& program, const BenchHome& bench, const fs::path& home, const std::string& mic,
                  const std::string& speakers) {
  program.home = home;
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  fs::create_directories(home / "data" / "QRV");
  writeText(home / "data" / "QRV" / "QRV.json",
            "{\"audio\": {\"mic\": \"" + mic + "\", \"speakers\": \"" + speakers +
                "\", \"krisp_enabled\": false, \"auto_adjust_level\": false}}\n");
  const fs::path socket = home / "control.sock";
  std::vector<std::string> env = {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                  "XDG_DATA_HOME=" + (home / "data").string(), "QRV_UI_CONTROL=" + socket.string(),
                                  "QRV_MULTIPLE_INSTANCES=1"};
  for (const std::string& e : bench.env)
    if (e.rfind("HOME=", 0) && e.rfind("XDG_RUNTIME_DIR=", 0) && e.rfind("XDG_DATA_HOME=", 0))
      env.push_back(e);
  program.pid = spawn({QRV_PROGRAM}, env, -1, home / "client.txt");
  if (program.pid <= 0 ||
      !waitFor([&] { return readFile(program.log()).find("[command line] main window has been opened") !=
                            std::string::npos; },
               std::chrono::seconds(120)) ||
      !program.control.connect(socket)) {
    std::fprintf(stderr, "the program's main window did not open (its output: %s)\n",
                 (home / "client.txt").c_str());
    return false;
  }
  return true;
}

inline double medianOf(std::vector<double> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
  if (v.empty())
    return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline void report(const char* label, const std::vector<double>& ms, const char* what = "calls") {
  if (ms.empty()) {
    std::printf("%-44s no figures\n", label);
    return;
  }
  std::printf("%-44s median %7.1f ms (min %.1f, max %.1f, %zu %s)\n", label, medianOf(ms),
              *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()), ms.size(), what);
}

}  // namespace qrv_bench
