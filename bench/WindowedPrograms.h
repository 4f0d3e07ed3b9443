// What the benches that drive the real program in windows share: a private
// X server with a window manager, and a program's control channel
// (QRV_UI_CONTROL). Header-only; include it after the headers whose names
// the X11 macros would break.
#pragma once

#include <poll.h>
#include <rapidjson/document.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcesses.h"
#include "ConferenceLegs.h"
#include "ui/gtk/ControlClient.h"
#include "ui/gtk/XdoTool.h"

#include <X11/Xlib.h>

namespace qrv_bench_children {

class Desktop {
 public:
  // geometry: "WxHxD"; files: the names of the server's and the manager's
  // outputs in root start with it; with exportDisplay the bench's own
  // DISPLAY names this server from then on.
  bool start(const std::filesystem::path& root, const std::string& geometry, const std::string& files = "",
             bool exportDisplay = true) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                                     geometry};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    const std::string errors = (root / (files + "xvfb.txt")).string();
    // Tied to the bench: the server goes with it however it ends.
    xvfb_ = qrv_bench_children::spawnTied(args, env, [&] {
      ::close(fds[0]);
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT, 0600);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) return false;
      if (fd > STDERR_FILENO) ::close(fd);
      return true;
    });
    close(fds[1]);
    std::string number;
    char c;
    while (xvfb_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    if (exportDisplay) ::setenv("DISPLAY", display_.c_str(), 1);
    x_ = XOpenDisplay(display_.c_str());
    if (!x_) return false;
    const std::filesystem::path ready = root / (files + "wm-ready");
    wm_ = spawn({"openbox", "--sm-disable", "--startup", "touch " + ready.string()},
                x11Environment({"DISPLAY=" + display_}), root / (files + "openbox.txt"));
    return waitFor([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(30));
  }
  ~Desktop() {
    if (x_) XCloseDisplay(x_);
    stop(wm_);
    stop(xvfb_);
  }
  Display* x() const { return x_; }
  const std::string& display() const { return display_; }

 private:
  pid_t xvfb_ = -1, wm_ = -1;
  std::string display_;
  Display* x_ = nullptr;
};

// A program's control channel, with scripts run in its main window.
class Control {
 public:
  bool connect(const std::filesystem::path& path, pid_t program) {
    return waitFor([&] {
      if (exited(program)) return true;
      fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      ::close(fd_);
      fd_ = -1;
      return false;
    }, std::chrono::seconds(120), std::chrono::milliseconds(200)) && fd_ >= 0;
  }
  ~Control() {
    if (fd_ >= 0) ::close(fd_);
  }
  // One request, its answer's JSON.
  std::string call(const std::string& request) {
    const std::string line = request + "\n";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) return {};
    for (;;) {
      const size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string answer = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return answer;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) return {};
      char chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return {};
      buffer_.append(chunk, size_t(n));
    }
  }
  // The result of a function body run in a window (its id), or none.
  std::optional<rapidjson::Document> eval(const std::string& body, const std::string& window = "main") {
    rapidjson::Document d;
    d.Parse(call(R"({"cmd":"eval","window":)" + uie::gtk::controlQuote(window) + R"(,"script":)" +
                 uie::gtk::controlQuote(body) + "}").c_str());
    if (!d.IsObject() || !d.HasMember("ok") || !d["ok"].GetBool() || !d.HasMember("result")) return std::nullopt;
    rapidjson::Document result;
    result.CopyFrom(d["result"], result.GetAllocator());
    return result;
  }
  bool isTrue(const std::string& expression, const std::string& window = "main") {
    auto r = eval("return !!(" + expression + ");", window);
    return r && r->IsBool() && r->GetBool();
  }
  bool waitTrue(const std::string& expression, std::chrono::seconds limit = std::chrono::seconds(90),
                const std::string& window = "main") {
    return waitFor([&] { return isTrue(expression, window); }, limit, std::chrono::milliseconds(100));
  }
  bool click(const std::string& selector, const std::string& window = "main") {
    return isTrue("(() => { const e = document.querySelector(" + uie::gtk::controlQuote(selector) +
                  "); if (!e) return false; e.click(); return true; })()", window);
  }
  // The main window's X window.
  Window mainWindow() { return windowHandle("main"); }
  // The X window of the window with that id, 0 while it is not open.
  Window windowHandle(const std::string& id) {
    rapidjson::Document d;
    d.Parse(call(R"({"cmd":"windows"})").c_str());
    if (!d.IsObject() || !d.HasMember("result") || !d["result"].IsArray()) return 0;
    for (const auto& w : d["result"].GetArray()) {
      if (!w.HasMember("id") || !w["id"].IsString() || w["id"].GetString() != id) continue;
      if (w.HasMember("handle") && w["handle"].IsNumber()) return Window(w["handle"].GetDouble());
    }
    return 0;
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

// Sizes and moves a top-level window, on the bench's display or on the
// one named.
inline void place(Window w, int x, int y, int width, int height, const std::string& display = "") {
  if (display.empty()) {
    uie::gtk::xdotool({"windowsize", std::to_string(w), std::to_string(width), std::to_string(height)});
    uie::gtk::xdotool({"windowmove", std::to_string(w), std::to_string(x), std::to_string(y)});
    return;
  }
  const auto env = x11Environment({"DISPLAY=" + display});
  for (const auto& args : {std::vector<std::string>{"xdotool", "windowsize", std::to_string(w), std::to_string(width),
                                                    std::to_string(height)},
                           std::vector<std::string>{"xdotool", "windowmove", std::to_string(w), std::to_string(x),
                                                    std::to_string(y)}}) {
    pid_t pid = spawn(args, env, "/dev/null");
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
  }
}

// An element's rectangle (x, y, width, height) on its window's root; none
// while it is missing or smaller than 100 pixels either way.
inline std::optional<std::array<int, 4>> elementOnRoot(Display* x, Control& control, Window window,
                                                       const std::string& selector, const std::string& id = "main") {
  auto r = control.eval("const e = document.querySelector(" + uie::gtk::controlQuote(selector) +
                        "); if (!e) return null; const b = e.getBoundingClientRect();"
                        "return [Math.round(b.left), Math.round(b.top), Math.floor(b.width), Math.floor(b.height)];",
                        id);
  if (!r || !r->IsArray() || r->Size() != 4) return std::nullopt;
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(x, window, DefaultRootWindow(x), (*r)[0].GetInt(), (*r)[1].GetInt(), &rx, &ry, &child);
  if ((*r)[2].GetInt() < 100 || (*r)[3].GetInt() < 100) return std::nullopt;
  return std::array<int, 4>{rx, ry, (*r)[2].GetInt(), (*r)[3].GetInt()};
}

// One program in a real window on `display`, joining `meeting` from its
// command line, its control channel at `control`.
inline pid_t startWindowedClient(const std::string& meeting, const std::filesystem::path& home, const std::string& name,
                                 const std::string& mic, const std::string& speakers,
                                 const std::filesystem::path& urls, const std::filesystem::path& control,
                                 const std::string& display, const std::string& program) {
  auto overrides = programHome(home, mic, speakers, urls);
  overrides.push_back("QRV_UI_CONTROL=" + control.string());
  overrides.push_back("DISPLAY=" + display);
  return spawn({program, "--join", meeting, "-n", name, "--media", "audio"}, x11Environment(overrides),
               home / "output.txt");
}

// Timed samples (ms) and how many were lost.
struct Samples {
  std::vector<double> ms;
  int lost = 0;
};

// One line of a bench's figures: the median and spread of `what`.
inline void reportSamples(const char* label, const Samples& t, const char* what) {
  if (t.ms.empty()) {
    std::printf("  %-44s none came through (%d lost)\n", label, t.lost);
    return;
  }
  std::printf("  %-44s median %6.2f ms  (min %.2f, max %.2f, %zu %s, %d lost)\n", label, median(t.ms),
              *std::min_element(t.ms.begin(), t.ms.end()), *std::max_element(t.ms.begin(), t.ms.end()), t.ms.size(),
              what, t.lost);
}

// The arguments of the benches of two windowed programs:
// --<countFlag> N, --warmup N, --keep, --program PATH.
struct WindowedBenchArguments {
  int count = 100;
  int warmup = 5;
  bool keep = false;
  std::string program;
};
inline WindowedBenchArguments windowedBenchArguments(int argc, char** argv, const char* countFlag,
                                                     const std::string& program) {
  WindowedBenchArguments out;
  out.program = program;
  for (int i = 1; i < argc; ++i) {
    out.keep = out.keep || std::strcmp(argv[i], "--keep") == 0;
    if (i + 1 >= argc) continue;
    if (std::strcmp(argv[i], countFlag) == 0) out.count = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--warmup") == 0) out.warmup = std::max(0, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--program") == 0) out.program = argv[i + 1];
  }
  return out;
}

// A and B, two programs in real windows, each on a private X server of its
// own with a window manager (A's named by the bench's DISPLAY), joined to a
// meeting of the local service with the sound server's devices AIn, AOut,
// BIn and BOut.
class TwoWindowedPrograms {
 public:
  // The two X servers; false when either does not start.
  bool startDesktops(const std::filesystem::path& root, const std::string& geometryA, const std::string& geometryB) {
    root_ = root;
    return a.start(root, geometryA, "a-") && b.start(root, geometryB, "b-", false);
  }
  // Starts the service and both programs and waits until they have met and
  // shown their main windows; what went wrong, empty when nothing did.
  template <class Service>
  std::string join(Service& service, const std::string& meeting, const std::string& program) {
    try {
      service.start();
    } catch (const std::exception& e) {
      return std::string("the local service did not start: ") + e.what();
    }
    pidA = startWindowedClient(meeting, root_ / "a", "Bench A", "AIn-Mic", "AOut", service.urlsFile(),
                               root_ / "a.sock", a.display(), program);
    pidB = startWindowedClient(meeting, root_ / "b", "Bench B", "BIn-Mic", "BOut", service.urlsFile(),
                               root_ / "b.sock", b.display(), program);
    if (!controlA.connect(root_ / "a.sock", pidA) || !controlB.connect(root_ / "b.sock", pidB))
      return "no control channel";
    if (!waitFor([&] { return legsInMeeting(service) >= 2 || exited(pidA) || exited(pidB); },
                 std::chrono::seconds(120)) ||
        !controlA.waitTrue("document.documentElement.dataset.meetingAttendees === '2'") ||
        !controlB.waitTrue("document.documentElement.dataset.meetingAttendees === '2'"))
      return "the two programs did not meet";
    windowA = controlA.mainWindow();
    windowB = controlB.mainWindow();
    if (!windowA || !windowB) return "no main windows";
    return "";
  }
  // A presents what the share selection's option of that type offers
  // ("monitor", "whiteboard") until the page's sharing mode is `mode`.
  bool present(const std::string& type, const std::string& mode) {
    const std::string option = uie::gtk::controlQuote(".share-option[data-type=\"" + type + "\"]");
    return controlA.waitTrue("document.getElementById('tool-share') && "
                             "!document.getElementById('tool-share').disabled") &&
           controlA.click("#tool-share") && controlA.waitTrue("document.querySelector(" + option + ") !== null") &&
           controlA.isTrue("(() => { const o = document.querySelector(" + option +
                           "); if (o.getAttribute('aria-pressed') !== 'true') o.click(); return true; })()") &&
           controlA.waitTrue("document.getElementById('si2s-continue')?.disabled === false") &&
           controlA.click("#si2s-continue") &&
           controlA.waitTrue("document.documentElement.dataset.meetingSharing === '" + mode + "'");
  }
  // Ends both programs; a failure's text gets where their logs are.
  void stopPrograms(std::string& failure) {
    stop(pidA);
    stop(pidB);
    if (!failure.empty())
      failure += "; logs in " + (root_ / "a" / ".qrv" / "QRV.log").string() + " and " +
                 (root_ / "b" / ".qrv" / "QRV.log").string();
  }

  Desktop a, b;
  Control controlA, controlB;
  pid_t pidA = -1, pidB = -1;
  Window windowA = 0, windowB = 0;

 private:
  std::filesystem::path root_;
};

}  // namespace qrv_bench_children
