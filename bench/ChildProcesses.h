// What the benches that run the program and GStreamer as child processes
// share: waiting, medians, the children's environment, starting them with
// their output in a file, and stopping them. Header-only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/Eventually.h"
#include "qrv_test/TiedChild.h"

namespace qrv_bench_children {

using Clock = std::chrono::steady_clock;

template <class Condition>
bool waitFor(Condition done, std::chrono::milliseconds limit,
             std::chrono::milliseconds interval = std::chrono::milliseconds(50)) {
  return qrv_test::eventually(done, limit, interval);
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline std::string readFile(const std::filesystem::path& path) {
  // A /proc file of a process that ends meanwhile fails its read (the
  // stream throws): that reads as an empty file.
  std::ifstream in(path);
  try {
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

// The bench's environment with `overrides` in place of the same names and
// without the names in `dropped`.
inline std::vector<std::string> environmentWithout(const std::vector<std::string>& overrides,
                                                   std::initializer_list<const char*> dropped) {
  std::vector<std::string> env = overrides;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = std::find(dropped.begin(), dropped.end(), name) != dropped.end();
    for (const auto& o : overrides) replaced = replaced || o.rfind(name + "=", 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  return env;
}

// The bench's environment with `overrides` in place of the same names;
// without `display` the child runs headless.
inline std::vector<std::string> environment(const std::vector<std::string>& overrides, bool display = false) {
  if (display) return environmentWithout(overrides, {});
  return environmentWithout(overrides, {"DISPLAY", "WAYLAND_DISPLAY"});
}

// The same for a child on the bench's own X server: DISPLAY stays, a
// Wayland compositor's name does not.
inline std::vector<std::string> x11Environment(const std::vector<std::string>& overrides) {
  return environmentWithout(overrides, {"WAYLAND_DISPLAY"});
}

// A home for one instance of the program: its folders, preferences with its
// devices (and `morePreferences`, members that follow them, each after a
// comma), and the variables that point the program there and at the local
// service's `urls`; to be passed to environment() with any others.
inline std::vector<std::string> programHome(const std::filesystem::path& home, const std::string& mic,
                                            const std::string& speakers, const std::filesystem::path& urls,
                                            const std::string& morePreferences = {}) {
  std::filesystem::create_directories(home / "data" / "QRV");
  std::filesystem::create_directories(home / "run");
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  std::ofstream(home / "data" / "QRV" / "QRV.json")
      << "{\"audio\": {\"mic\": \"" << mic << "\", \"speakers\": \"" << speakers
      << "\", \"krisp_enabled\": false, \"auto_adjust_level\": false}" << morePreferences << "}\n";
  return {"HOME=" + home.string(),
          "XDG_DATA_HOME=" + (home / "data").string(),
          "XDG_CONFIG_HOME=" + (home / "config").string(),
          "XDG_CACHE_HOME=" + (home / "cache").string(),
          "XDG_RUNTIME_DIR=" + (home / "run").string(),
          "QRV_MULTIPLE_INSTANCES=1",
          "QRV_SERVICE_URLS=" + urls.string()};
}

// Starts a child that ends with the bench, however the bench ends (see
// qrv_test/TiedChild.h; the parent is the thread that starts it, which for
// every bench here is its main thread). `prepare` runs in the child before
// the program; args[0] is looked up in PATH.
template <class Prepare>
pid_t spawnTied(const std::vector<std::string>& args, const std::vector<std::string>& env, Prepare prepare) {
  if (args.empty()) return -1;
  return qrv_test::spawnTied(args[0], args, env, prepare);
}

// Starts args[0] (looked up in PATH) with its output in `output`, and its
// standard input from `stdinFd` when one is given; tied to the bench.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::filesystem::path& output, int stdinFd = -1) {
  const std::string path = output.string();
  return spawnTied(args, env, [&] {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0) return false;
    if (fd > STDERR_FILENO) ::close(fd);
    return stdinFd < 0 || ::dup2(stdinFd, STDIN_FILENO) >= 0;
  });
}

// SIGTERM, then SIGKILL after 15 s.
inline void stop(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (!waitFor([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(15))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

inline bool exited(pid_t pid) {
  int status = 0;
  return pid <= 0 || ::waitpid(pid, &status, WNOHANG) == pid;
}

// The run's temporary folder: removed after a run that went well and was
// not asked to keep it, else kept and named.
inline void removeOrKeep(const std::filesystem::path& root, bool remove) {
  if (remove) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  } else {
    std::printf("Outputs and logs kept in %s\n", root.c_str());
  }
}

}  // namespace qrv_bench_children
