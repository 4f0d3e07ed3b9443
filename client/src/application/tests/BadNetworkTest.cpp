// Two headless programs in one meeting over a poor network: A, B and the
// local service each live in a network namespace of their own, joined by one
// virtual switch in the service's namespace; A's and B's links to it pass
// through a wire filter (40 ms each way, 3 % loss), which is turned to 30 %
// loss for 5 s and back through its management socket. Over the media
// gateway (UDP left out) and over the direct path between the two clients,
// A's tone reaches B and B's tone reaches A before, during and after the bad
// spell, and the video of B's synthetic camera reaches A again afterwards;
// the times are printed and kept as test properties.
//
// Needs root (network namespaces); where they cannot be made the test skips
// and says why.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "ProcessTestSupport.h"
#include "qrv_test/PulseDaemon.h"
#include "qrv_test/Tone.h"
#include "localservice/LocalService.h"
#include "ui/engine/Image.h"

extern char** environ;

namespace bad_network_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using qrv_process_test::readText;
using qrv_process_test::waitFor;

constexpr const char* kMeeting = "meet.quorvane.test/hana.host";
constexpr const char* kServiceAddress = "10.201.0.1";
constexpr int kRate = 48000;
constexpr double kToneOfA = 700;
constexpr double kToneOfB = 1000;

// A program found in PATH or in the system folders (ip lives in sbin).
std::string tool(const std::string& name) {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::string list = path;
    for (size_t from = 0; from <= list.size();) {
      const size_t colon = std::min(list.find(':', from), list.size());
      dirs.push_back(list.substr(from, colon - from));
      from = colon + 1;
    }
  }
  for (const char* d : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) dirs.push_back(d);
  for (const std::string& d : dirs)
    if (!d.empty() && ::access((d + "/" + name).c_str(), X_OK) == 0) return d + "/" + name;
  return {};
}

// Runs a command to its end; its exit status (-1 when it did not start) and
// what it printed.
int run(const std::vector<std::string>& args, std::string* output = nullptr) {
  char pattern[] = "/tmp/qrv-badnet-cmd-XXXXXX";
  const int fd = ::mkstemp(pattern);
  if (fd < 0) return -1;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, fd, STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, fd, STDERR_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  int status = -1;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 && ::waitpid(pid, &status, 0) == pid)
    status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  else
    status = -1;
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(fd);
  if (output) *output = readText(pattern);
  ::unlink(pattern);
  return status;
}

// Plays a sine into a sink until destroyed.
class Mouth {
 public:
  Mouth(const std::string& sink, double hz) {
    thread_ = std::thread([this, sink, hz] {
      const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
      int e = 0;
      pa_simple* out = pa_simple_new(nullptr, "bad network", PA_STREAM_PLAYBACK, sink.c_str(), "mouth", &format,
                                     nullptr, nullptr, &e);
      if (!out) {
        std::lock_guard<std::mutex> guard(lock_);
        error_ = pa_strerror(e);
        return;
      }
      std::vector<int16_t> chunk(kRate / 50);
      for (int64_t n = 0; playing_;) {
        for (int16_t& x : chunk)
          x = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * static_cast<double>(n++) / kRate));
        if (pa_simple_write(out, chunk.data(), chunk.size() * sizeof(int16_t), &e) != 0) break;
      }
      pa_simple_free(out);
    });
  }
  ~Mouth() {
    playing_ = false;
    thread_.join();
  }
  std::string error() {
    std::lock_guard<std::mutex> guard(lock_);
    return error_;
  }

 private:
  std::atomic<bool> playing_{true};
  std::mutex lock_;
  std::string error_;
  std::thread thread_;
};

// Listens to a sink's monitor in chunks of 100 ms and notes for each chunk
// whether it held the tone (strong, and far above a tone of the other side).
class Ear {
 public:
  Ear(const std::string& monitor, double hz, double otherHz) {
    thread_ = std::thread([this, monitor, hz, otherHz] {
      const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
      int e = 0;
      pa_simple* in = pa_simple_new(nullptr, "bad network", PA_STREAM_RECORD, monitor.c_str(), "ear", &format,
                                    nullptr, nullptr, &e);
      if (!in) return;
      std::vector<int16_t> chunk(kRate / 10);
      while (listening_ && pa_simple_read(in, chunk.data(), chunk.size() * sizeof(int16_t), &e) == 0) {
        const double tone = qrv_test::toneLevel(chunk, hz, kRate);
        const double other = qrv_test::toneLevel(chunk, otherHz, kRate);
        const bool heard = tone > 1000.0 && tone > 100 * other;
        std::lock_guard<std::mutex> guard(lock_);
        chunks_.push_back({Clock::now(), heard, tone, other});
      }
      pa_simple_free(in);
    });
  }
  ~Ear() {
    listening_ = false;
    thread_.join();
  }

  // When `run` chunks in a row after `from` held the tone: the end of the
  // first of them; nothing when that did not happen within `limit`.
  std::optional<Clock::time_point> heardAfter(Clock::time_point from, int run, std::chrono::seconds limit) {
    std::optional<Clock::time_point> at;
    waitFor(
        [&] {
          std::lock_guard<std::mutex> guard(lock_);
          int inRow = 0;
          for (size_t i = 0; i < chunks_.size(); ++i) {
            if (chunks_[i].at <= from) continue;
            inRow = chunks_[i].heard ? inRow + 1 : 0;
            if (inRow == run) {
              at = chunks_[i + 1 - run].at;
              return true;
            }
          }
          return false;
        },
        limit);
    return at;
  }
  // The levels of the tone and of the other side's tone in the last chunks,
  // for a failure's message: silence and a mixture look alike otherwise.
  std::string lastLevels(size_t count) {
    std::lock_guard<std::mutex> guard(lock_);
    std::string text = "\nthe last chunks' levels (tone/other):";
    for (size_t i = chunks_.size() > count ? chunks_.size() - count : 0; i < chunks_.size(); ++i)
      text += " " + std::to_string(static_cast<int>(chunks_[i].tone)) + "/" +
              std::to_string(static_cast<int>(chunks_[i].other));
    return text + "\n";
  }
  // The share of the chunks between two times that held the tone.
  double shareHeard(Clock::time_point from, Clock::time_point to) {
    std::lock_guard<std::mutex> guard(lock_);
    int all = 0, heard = 0;
    for (const Chunk& c : chunks_)
      if (c.at > from && c.at <= to) {
        ++all;
        heard += c.heard;
      }
    return all ? static_cast<double>(heard) / all : 0;
  }

 private:
  struct Chunk {
    Clock::time_point at;
    bool heard;
    double tone, other;
  };
  std::atomic<bool> listening_{true};
  std::mutex lock_;
  std::vector<Chunk> chunks_;
  std::thread thread_;
};

// One command to a wire filter's management socket; true on "1000 Success".
bool tellWireFilter(const fs::path& socketPath, const std::string& command) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
    const std::string line = command + "\n";
    if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
      timeval timeout{2, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
      char buffer[512];
      for (ssize_t n; reply.find("1000 Success") == std::string::npos && reply.find("\n1") == std::string::npos &&
                      (n = ::read(fd, buffer, sizeof(buffer))) > 0;)
        reply.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return reply.find("1000 Success") != std::string::npos;
}

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

class BadNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    ip_ = tool("ip");
    if (ip_.empty()) GTEST_SKIP() << "network namespaces cannot be made here: no ip program";
    const std::string tag = "qrvbn" + std::to_string(::getpid());
    for (const char* side : {"s", "a", "b"}) {
      const std::string name = tag + side;
      std::string output;
      if (run({ip_, "netns", "add", name}, &output) != 0)
        GTEST_SKIP() << "network namespaces cannot be made here (ip netns add: " << output << ")";
      namespaces_.push_back(name);
    }
    for (const char* program : {"vde_switch", "wirefilter"})
      ASSERT_FALSE(tool(program).empty()) << program << " is missing (scripts/install-deps installs it)";

    char pattern[] = "/tmp/qrv-badnet-XXXXXX";
    root_ = ::mkdtemp(pattern);
    // A switch in each namespace with its tap there; A's and B's are joined
    // to the service's through a wire filter.
    const char* addresses[] = {kServiceAddress, "10.201.0.2", "10.201.0.3"};
    for (size_t i = 0; i < namespaces_.size(); ++i) {
      const std::string& ns = namespaces_[i];
      const std::string sw = (root_ / ("sw" + std::to_string(i))).string();
      std::string output;
      ASSERT_EQ(run({ip_, "-n", ns, "link", "set", "lo", "up"}, &output), 0) << output;
      ASSERT_EQ(run({ip_, "netns", "exec", ns, tool("vde_switch"), "-d", "-p", sw + ".pid", "-s", sw, "-t", "tap0"},
                    &output),
                0)
          << output;
      pidFiles_.push_back(sw + ".pid");
      // The switch makes its tap once it has become a daemon, which needs
      // the machine's /dev/null: without it (or with a plain file there) the
      // daemon ends at once, its parent having reported success.
      ASSERT_TRUE(waitFor([&] { return run({ip_, "-n", ns, "link", "show", "tap0"}) == 0 && fs::exists(sw + "/ctl"); },
                          10s))
          << "the switch of " << ns << " has no tap"
          << (fs::is_character_file("/dev/null") ? "" : ": /dev/null is no longer the null device");
      ASSERT_EQ(run({ip_, "-n", ns, "addr", "add", std::string(addresses[i]) + "/24", "dev", "tap0"}, &output), 0)
          << output;
      ASSERT_EQ(run({ip_, "-n", ns, "link", "set", "tap0", "up"}, &output), 0) << output;
    }
    for (size_t i = 1; i < namespaces_.size(); ++i) {
      const fs::path mgmt = root_ / ("filter" + std::to_string(i));
      std::string output;
      ASSERT_EQ(run({tool("wirefilter"), "--daemon", "--pidfile", mgmt.string() + ".pid", "-v",
                     (root_ / ("sw" + std::to_string(i))).string() + ":" + (root_ / "sw0").string(), "-d", "40", "-l",
                     "3", "-M", mgmt.string()},
                    &output),
                0)
          << output;
      pidFiles_.push_back(mgmt.string() + ".pid");
      ASSERT_TRUE(waitFor([&] { return fs::exists(mgmt); }, 10s)) << "no management socket at " << mgmt;
      filters_.push_back(mgmt);
    }

    pulse_ = std::make_unique<qrv_test::PulseDaemon>(
        std::vector<qrv_test::PulseDaemon::Sink>{
            {"spare", "Spare"}, {"a_in", "AIn"}, {"a_out", "AOut"}, {"b_in", "BIn"}, {"b_out", "BOut"}},
        0);
    ASSERT_EQ(pulse_->error(), "");

    // This thread joins the service's namespace: the service starts there
    // and the admin routes are reached there.
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int service = ::open(("/run/netns/" + namespaces_[0]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(home_, 0);
    ASSERT_GE(service, 0);
    ASSERT_EQ(::setns(service, CLONE_NEWNET), 0) << std::strerror(errno);
    ::close(service);
    entered_ = true;
    service_.addArguments({"--address", kServiceAddress});
    ASSERT_NO_THROW(service_.start());
  }

  void TearDown() override {
    for (pid_t& pid : clients_) {
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (service_.running()) service_.stop();
    if (entered_) ::setns(home_, CLONE_NEWNET);
    if (home_ >= 0) ::close(home_);
    // The switches and wires are not our children: each is asked to end and
    // given a moment to remove its own sockets, so that the folder is not
    // emptied while they are still emptying it.
    std::vector<pid_t> ending;
    for (const std::string& file : pidFiles_) {
      const int pid = std::atoi(readText(file).c_str());
      if (pid > 0 && ::kill(pid, SIGTERM) == 0) ending.push_back(pid);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (pid_t pid : ending) {
      while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const std::string& ns : namespaces_) run({ip_, "netns", "del", ns});
    pulse_.reset();
    if (!root_.empty()) {
      std::error_code error;
      for (int attempt = 0; attempt < 3; ++attempt) {
        fs::remove_all(root_, error);
        if (!error) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (error) ADD_FAILURE() << "cannot remove " << root_ << ": " << error.message();
    }
  }

  // A headless program in side's namespace (1 for A, 2 for B), joined with
  // audio and its synthetic camera (a pattern of its own); its log is
  // home/.qrv/QRV.log.
  void startClient(int side, const std::string& name, const std::string& mic, const std::string& speakers,
                   std::vector<std::string> extraEnv) {
    extraEnv.push_back("QRV_SYNTHETIC_CAMERAS=1");
    extraEnv.push_back("QRV_SYNTHETIC_PATTERN=" + std::to_string(side));
    const fs::path home = root_ / (round_ + name.substr(0, 1));
    // A writes the pictures of its streams, so that B's camera can be seen.
    if (side == 1) {
      fs::create_directories(home / "dump");
      extraEnv.push_back("QRV_STREAM_DUMP=" + (home / "dump").string());
      dumpA_ = home / "dump";
    }
    fs::create_directories(home / "data" / "QRV");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    std::ofstream(home / "data" / "QRV" / "QRV.json")
        << "{\"audio\": {\"mic\": \"" << mic << "\", \"speakers\": \"" << speakers
        << "\", \"krisp_enabled\": false, \"auto_adjust_level\": false}}\n";
    std::vector<std::string> env{"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                 "XDG_DATA_HOME=" + (home / "data").string(),
                                 "XDG_CONFIG_HOME=" + (home / "config").string(),
                                 "XDG_CACHE_HOME=" + (home / "cache").string(), "QRV_MULTIPLE_INSTANCES=1",
                                 "QRV_SERVICE_URLS=" + service_.urlsFile().string()};
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("QRV_", 0) && entry.rfind("ZV_", 0) &&
          entry.rfind("DISPLAY=", 0) && entry.rfind("WAYLAND_DISPLAY=", 0))
        env.push_back(entry);
    }
    clients_.push_back(qrv_process_test::spawnWithErrors(
        {ip_, "netns", "exec", namespaces_[static_cast<size_t>(side)], QRV_PROGRAM, "--join", kMeeting, "-n", name,
         "--media", "video", "audio"},
        env, home / "stderr.txt"));
    logs_.push_back(home / ".qrv" / "QRV.log");
  }
  void stopClients() {
    for (pid_t& pid : clients_) {
      ::kill(pid, SIGTERM);
      if (!waitFor([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 20s)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
      pid = -1;
    }
    clients_.clear();
    logs_.clear();
  }
  std::string logs() const {
    std::string all;
    for (const fs::path& log : logs_) all += "---- " + log.string() + "\n" + readText(log);
    return all;
  }
  // The last lines of each client's log, for a failure after a long run.
  std::string logTails(size_t lines) const {
    std::string all;
    for (const fs::path& log : logs_) {
      const std::string text = readText(log);
      size_t at = text.size();
      for (size_t n = 0; n <= lines && at != std::string::npos && at > 0; ++n) at = text.rfind('\n', at - 1);
      all += "---- the end of " + log.string() + "\n" + text.substr(at == std::string::npos ? 0 : at + 1);
    }
    return all;
  }
  bool setLoss(int percent) {
    bool ok = true;
    for (const fs::path& filter : filters_) ok = tellWireFilter(filter, "loss " + std::to_string(percent)) && ok;
    return ok;
  }
  // A picture of B's camera (blue: its synthetic pattern 2) that A's dump
  // wrote after `since`, in a stream other than A's own preview (256).
  // Each dumped stream's file is replaced at most twice a second while
  // its pictures come, so a file written after `since` is a picture that
  // arrived after it.
  bool bsPatternShownAtASince(fs::file_time_type since, std::string* seen = nullptr) const {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dumpA_, error)) {
      const fs::path& path = entry.path();
      if (path.extension() != ".png" || path.stem() == "256") continue;
      const auto written = fs::last_write_time(path, error);
      if (error) continue;
      if (seen)
        *seen += path.filename().string() + " written " +
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(written - since).count()) +
                 " ms after the spell";
      if (written <= since) {
        if (seen) *seen += "\n";
        continue;
      }
      const std::string bytes = readText(path);
      const auto image = uie::Image::decode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      if (!image || image->width() < 16 || image->height() < 16) {
        if (seen) *seen += ", no picture\n";
        continue;
      }
      // The mean of a grid of pixels (blue, green, red, alpha in memory).
      uint64_t blue = 0, red = 0, count = 0;
      for (uint32_t y = image->height() / 16; y < image->height(); y += image->height() / 8)
        for (uint32_t x = 0; x < image->width(); x += image->width() / 16) {
          const uint8_t* px = &image->pixels()[(static_cast<size_t>(y) * image->width() + x) * 4];
          blue += px[0], red += px[2], ++count;
        }
      if (seen)
        *seen += ", " + std::to_string(image->width()) + "x" + std::to_string(image->height()) + " blue " +
                 std::to_string(blue / count) + " red " + std::to_string(red / count) + "\n";
      if (blue / count > 150 && red / count < 120) return true;
    }
    return false;
  }
  // What the dump holds, for a failure's message.
  std::string dumpsSince(fs::file_time_type since) const {
    std::string seen;
    bsPatternShownAtASince(since, &seen);
    if (seen.empty()) seen = "no stream pictures in " + dumpA_.string() + "\n";
    // Whom A's main slot shows, as A's log tells.
    if (!logs_.empty()) {
      std::istringstream lines(readText(logs_.front()));
      for (std::string line; std::getline(lines, line);)
        if (line.find("primary presenter change") != std::string::npos ||
            line.find("Client config is updated") != std::string::npos || line.find("NOTIFY-JOIN,") != std::string::npos ||
            line.find("NOTIFY-SET_MEDIA,") != std::string::npos)
          seen += line + "\n";
    }
    return seen;
  }
  rapidjson::Document adminJson(const std::string& path) {
    rapidjson::Document d;
    d.Parse(service_.admin("GET", path).body.c_str());
    return d;
  }
  // Both legs report the direct path of a media ("audio", "video") ACTIVE.
  bool directPathActive(const char* media) {
    const rapidjson::Document state = adminJson("/_admin/conference/state");
    if (!state.IsObject() || !state.HasMember("conferences") || !state["conferences"].IsArray()) return false;
    for (const auto& c : state["conferences"].GetArray()) {
      if (!c.HasMember("p2p") || !c["p2p"].HasMember(media)) continue;
      const auto& path = c["p2p"][media];
      if (!path["started"].IsTrue()) return false;
      int active = 0;
      for (const auto& m : path["status"].GetObject()) active += m.value.IsString() && m.value == "ACTIVE";
      return active == 2;
    }
    return false;
  }
  // RTP packets the media gateway's tunnels to the bridge's pair at `port`
  // carried: to the bridge, and from it (into the clients).
  std::pair<int64_t, int64_t> tunnelled(unsigned short port) {
    const rapidjson::Document state = adminJson("/_admin/mediagw/state");
    std::pair<int64_t, int64_t> counts{0, 0};
    if (!state.IsObject() || !state.HasMember("rtp_tunnels") || !state["rtp_tunnels"].IsArray()) return counts;
    const std::string pair = std::string(kServiceAddress) + ":" + std::to_string(port);
    for (const auto& t : state["rtp_tunnels"].GetArray()) {
      if (!t["destination"].IsString() || t["destination"].GetString() != pair) continue;
      counts.first += t["to_bridge"]["rtp"].GetInt64();
      counts.second += t["from_bridge"]["rtp"].GetInt64();
    }
    return counts;
  }
  // The RTP packets a transport of `type` and `media` received, as its
  // closing statistics in the log say (-1 when there are none).
  static int64_t receivedAtClose(const std::string& log, int type, int media) {
    const std::string head = "type: " + std::to_string(type) + ", media " + std::to_string(media) + " stats:";
    int64_t most = -1;
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
      const size_t recv = log.find("SELF RTP recv: ", at);
      if (recv == std::string::npos) break;
      most = std::max<int64_t>(most, std::atoll(log.c_str() + recv + 15));
    }
    return most;
  }

  // RTP packets the media bridge forwarded between legs: audio, video.
  std::pair<int64_t, int64_t> forwardedByTheBridge() {
    const auto sum = [&](const std::string& path) {
      const rapidjson::Document d = adminJson(path);
      int64_t total = 0;
      if (d.IsObject() && d.HasMember("legs") && d["legs"].IsArray())
        for (const auto& leg : d["legs"].GetArray())
          if (leg.HasMember("rtp") && leg["rtp"].HasMember("forwarded")) total += leg["rtp"]["forwarded"].GetInt64();
      return total;
    };
    return {sum("/_admin/bridge/legs"), sum("/_admin/bridge/video/legs")};
  }

  // Both tones through (then `heard` runs), then the bad spell and its end;
  // the times of this round go to the output and the test's properties.
  void bothTonesSurviveTheBadSpell(const std::string& label, const std::function<void()>& heard = {}) {
    Mouth mouthOfA("a_in", kToneOfA), mouthOfB("b_in", kToneOfB);
    Ear earOfB("b_out.monitor", kToneOfA, kToneOfB), earOfA("a_out.monitor", kToneOfB, kToneOfA);
    const Clock::time_point start = Clock::now();
    const auto firstAtB = earOfB.heardAfter(start, 3, 60s);
    const auto firstAtA = earOfA.heardAfter(start, 3, 60s);
    ASSERT_TRUE(firstAtB) << "A's tone never reached B" << mouthOfA.error() << logs();
    ASSERT_TRUE(firstAtA) << "B's tone never reached A" << mouthOfB.error() << logs();
    if (heard) heard();

    ASSERT_TRUE(setLoss(30));
    const Clock::time_point badFrom = Clock::now();
    // The bad spell lasts 5 s; what comes through meanwhile is only noted.
    const Clock::time_point badTo = badFrom + 5s;
    while (Clock::now() < badTo) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(setLoss(3));
    const Clock::time_point back = Clock::now();
    const auto againAtB = earOfB.heardAfter(back, 5, 60s);
    const auto againAtA = earOfA.heardAfter(back, 5, 60s);
    EXPECT_TRUE(againAtB) << "A's tone did not come back to B after the bad spell" << earOfB.lastLevels(20) << logs();
    EXPECT_TRUE(againAtA) << "B's tone did not come back to A after the bad spell" << earOfA.lastLevels(20) << logs();

    const auto note = [&](const std::string& what, double value) {
      RecordProperty(label + "_" + what, std::to_string(static_cast<int>(value)));
      std::printf("[%s] %s: %.0f\n", label.c_str(), what.c_str(), value);
    };
    note("first_at_b_ms", msBetween(start, *firstAtB));
    note("first_at_a_ms", msBetween(start, *firstAtA));
    note("heard_at_b_during_30pct_percent", 100 * earOfB.shareHeard(badFrom, back));
    note("heard_at_a_during_30pct_percent", 100 * earOfA.shareHeard(badFrom, back));
    if (againAtB) note("back_at_b_ms", std::max(0.0, msBetween(back, *againAtB)));
    if (againAtA) note("back_at_a_ms", std::max(0.0, msBetween(back, *againAtA)));
  }

  std::string ip_;
  std::vector<std::string> namespaces_;
  std::vector<std::string> pidFiles_;
  std::vector<fs::path> filters_;
  fs::path root_;
  int home_ = -1;
  bool entered_ = false;
  std::unique_ptr<qrv_test::PulseDaemon> pulse_;
  Testing::LocalService service_;
  std::vector<pid_t> clients_;
  std::vector<fs::path> logs_;
  fs::path dumpA_;
  std::string round_;
};

TEST_F(BadNetwork, TonesComeBackOverTheGatewayAndOverTheDirectPath) {
  // Over the media gateway: neither client sends UDP to the bridge.
  round_ = "gw";
  startClient(1, "Ann Lossy", "AIn-Mic", "AOut", {"ZV_FORCE_USE_GW=YES"});
  startClient(2, "Ben Lossy", "BIn-Mic", "BOut", {"ZV_FORCE_USE_GW=YES"});
  for (const fs::path& log : logs_)
    ASSERT_TRUE(waitFor([&] { return readText(log).find("[meeting] session joined.") != std::string::npos; }, 90s))
        << logs();
  ASSERT_NO_FATAL_FAILURE(bothTonesSurviveTheBadSpell("gateway"));
  // B's camera shows at A again once the network is back.
  const auto gatewayBack = fs::file_time_type::clock::now();
  EXPECT_TRUE(waitFor([&] { return bsPatternShownAtASince(gatewayBack); }, 30s))
      << "no picture of B's camera at A after the spell over the gateway\n" << dumpsSince(gatewayBack) << logTails(400);
  // Audio went through the tunnels both ways, and the cameras' video comes
  // back from the bridge after the spell.
  const auto audio = tunnelled(service_.mediaBridgePort());
  EXPECT_GT(audio.first, 0);
  EXPECT_GT(audio.second, 0);
  const auto video = tunnelled(service_.videoBridgePort());
  EXPECT_TRUE(waitFor([&] { return tunnelled(service_.videoBridgePort()).second > video.second + 30; }, 30s))
      << "no video came back from the bridge after the spell: "
      << service_.admin("GET", "/_admin/mediagw/state").body;
  stopClients();

  // Straight between the two clients once the bridge starts the direct path.
  round_ = "p2p";
  const auto enabled = service_.admin("POST", "/_admin/conference/p2p", "{\"enabled\": true}");
  ASSERT_EQ(enabled.status, 200) << enabled.body;
  startClient(1, "Ann Lossy", "AIn-Mic", "AOut", {});
  startClient(2, "Ben Lossy", "BIn-Mic", "BOut", {});
  ASSERT_TRUE(waitFor([&] { return directPathActive("audio") && directPathActive("video"); }, 90s))
      << service_.admin("GET", "/_admin/conference/state").body << logs();
  // While the direct paths carry both media the bridge forwards none.
  const auto before = forwardedByTheBridge();
  ASSERT_NO_FATAL_FAILURE(bothTonesSurviveTheBadSpell("p2p", [&] {
    EXPECT_EQ(forwardedByTheBridge(), before) << "the bridge forwarded media of a peer-to-peer pair";
  }));
  const auto p2pBack = fs::file_time_type::clock::now();
  EXPECT_TRUE(waitFor([&] { return bsPatternShownAtASince(p2pBack); }, 30s))
      << "no picture of B's camera at A after the spell on the direct path\n" << dumpsSince(p2pBack) << logTails(400);
  // The spell may have sent the audio back to the bridge; once the network
  // is back the direct path carries it again.
  EXPECT_TRUE(waitFor([&] { return directPathActive("audio") && directPathActive("video"); }, 60s))
      << service_.admin("GET", "/_admin/conference/state").body;
  // Both announced their LAN address across the switch.
  for (const fs::path& log : logs_)
    EXPECT_NE(readText(log).find(", LAN]::setStatus(2) - old status 1"), std::string::npos) << log;
  // Each one's direct video transport received the other's video (as its
  // statistics say when the programs end).
  const std::vector<fs::path> ended = logs_;
  stopClients();
  for (const fs::path& log : ended) EXPECT_GT(receivedAtClose(readText(log), 2, 8), 0) << log;
}

}  // namespace bad_network_test
