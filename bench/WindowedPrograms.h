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

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcesses.h"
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
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (root / (files + "xvfb.txt")).c_str(), O_WRONLY | O_CREAT, 0600);
    if (posix_spawnp(&xvfb_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) xvfb_ = -1;
    posix_spawn_file_actions_destroy(&actions);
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
  // The result of a function body run in the main window, or none.
  std::optional<rapidjson::Document> eval(const std::string& body) {
    rapidjson::Document d;
    d.Parse(call(R"({"cmd":"eval","window":"main","script":)" + uie::gtk::controlQuote(body) + "}").c_str());
    if (!d.IsObject() || !d.HasMember("ok") || !d["ok"].GetBool() || !d.HasMember("result")) return std::nullopt;
    rapidjson::Document result;
    result.CopyFrom(d["result"], result.GetAllocator());
    return result;
  }
  bool isTrue(const std::string& expression) {
    auto r = eval("return !!(" + expression + ");");
    return r && r->IsBool() && r->GetBool();
  }
  bool waitTrue(const std::string& expression, std::chrono::seconds limit = std::chrono::seconds(90)) {
    return waitFor([&] { return isTrue(expression); }, limit, std::chrono::milliseconds(100));
  }
  bool click(const std::string& selector) {
    return isTrue("(() => { const e = document.querySelector(" + uie::gtk::controlQuote(selector) +
                  "); if (!e) return false; e.click(); return true; })()");
  }
  // The main window's X window.
  Window mainWindow() {
    rapidjson::Document d;
    d.Parse(call(R"({"cmd":"windows"})").c_str());
    if (!d.IsObject() || !d.HasMember("result") || !d["result"].IsArray()) return 0;
    for (const auto& w : d["result"].GetArray()) {
      if (!w.HasMember("id") || !w["id"].IsString() || std::strcmp(w["id"].GetString(), "main") != 0) continue;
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
                                                       const std::string& selector) {
  auto r = control.eval("const e = document.querySelector(" + uie::gtk::controlQuote(selector) +
                        "); if (!e) return null; const b = e.getBoundingClientRect();"
                        "return [Math.round(b.left), Math.round(b.top), Math.floor(b.width), Math.floor(b.height)];");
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

}  // namespace qrv_bench_children
