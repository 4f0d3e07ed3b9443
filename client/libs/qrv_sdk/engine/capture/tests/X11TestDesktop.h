// A private X server (Xvfb) with a window manager (openbox) for the capture
// tests, and the test window program (TestWindows.cpp) started on it.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/TiedChild.h"
#include "qrv_test/Eventually.h"

extern char** environ;

namespace capture_test {

// Waits for a condition with a generous limit (the machine may be loaded).
inline bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  return qrv_test::eventually(condition, limit, std::chrono::milliseconds(20));
}

inline pid_t spawnWithDisplay(const std::vector<std::string>& args, const std::string& display, int stdinFd = -1,
                              int stdoutFd = -1, const std::vector<int>& closeFds = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
  env.push_back("DISPLAY=" + display);
  // Tied to the test: the program ends with it, however the test ends.
  return qrv_test::spawnTied(args.empty() ? std::string() : args[0], args, env, [&] {
    if (stdinFd >= 0 && ::dup2(stdinFd, 0) < 0) return false;
    if (stdoutFd >= 0 && ::dup2(stdoutFd, 1) < 0) return false;
    for (int fd : closeFds) ::close(fd);
    return true;
  });
}

class TestDesktop {
 public:
  // screens: Xvfb screen geometries ("1920x1080x24"); the first is the
  // default screen.
  explicit TestDesktop(std::vector<std::string> screens = {"1920x1080x24"}, bool windowManager = true) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp"};
    for (size_t i = 0; i < screens.size(); ++i) {
      args.push_back("-screen");
      args.push_back(std::to_string(i));
      args.push_back(screens[i]);
    }
    m_xvfb = spawnWithDisplay(args, "", -1, -1, {fds[0]});
    close(fds[1]);
    std::string number;
    char c;
    while (m_xvfb > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    m_display = ":" + number;
    m_x = XOpenDisplay(m_display.c_str());
    if (!m_x) return;
    m_root = DefaultRootWindow(m_x);
    if (windowManager) {
      // The manager announces itself (_NET_SUPPORTING_WM_CHECK) before it has
      // finished starting, and a window mapped in between is never managed:
      // its start-up command, run once it is ready, marks the end of it.
      char folder[] = "/tmp/qrv-wm-XXXXXX";
      if (mkdtemp(folder)) {
        m_wmFolder = folder;
        m_wmReadyFile = m_wmFolder + "/ready";
        m_wm = spawnWithDisplay({"openbox", "--sm-disable", "--startup", "touch " + m_wmReadyFile}, m_display);
        waitUntil([this] { return windowManagerRuns(); });
      }
    }
  }
  ~TestDesktop() {
    for (auto& p : m_programs) stop(*p);
    if (m_x) XCloseDisplay(m_x);
    for (pid_t pid : {m_wm, m_xvfb}) {
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (!m_wmReadyFile.empty()) unlink(m_wmReadyFile.c_str());
    if (!m_wmFolder.empty()) rmdir(m_wmFolder.c_str());
  }
  TestDesktop(const TestDesktop&) = delete;
  TestDesktop& operator=(const TestDesktop&) = delete;

  bool ready() const { return m_x && (m_wm == 0 || m_wmReady); }
  const std::string& display() const { return m_display; }
  Display* x() const { return m_x; }
  Window root() const { return m_root; }

  bool windowManagerRuns() {
    std::vector<unsigned long> check = longs(m_root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    m_wmReady = !check.empty() && check[0] != 0 && access(m_wmReadyFile.c_str(), F_OK) == 0;
    return m_wmReady;
  }

  std::vector<unsigned long> longs(Window w, const char* property, Atom type) {
    std::vector<unsigned long> out;
    Atom actual = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_x, w, XInternAtom(m_x, property, False), 0, 1 << 16, False, type, &actual, &format, &n,
                           &after, &data) == Success &&
        data && format == 32) {
      auto* v = reinterpret_cast<unsigned long*>(data);
      out.assign(v, v + n);
    }
    if (data) XFree(data);
    return out;
  }

  struct Program {
    pid_t pid = -1;
    int input = -1;
    std::vector<Window> windows;
  };

  // Starts the window program and waits until every window it opened is
  // managed (or, without a manager or for unmanaged windows, viewable).
  Program& open(const std::vector<std::string>& windows) {
    auto program = std::make_unique<Program>();
    int in[2], out[2];
    // Close-on-exec: a program started later must not keep this one's input
    // open (the ends the program needs are duplicated onto 0 and 1).
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return *m_programs.emplace_back(std::move(program));
    std::vector<std::string> args = {QRV_CAPTURE_TEST_WINDOWS};
    args.insert(args.end(), windows.begin(), windows.end());
    program->pid = spawnWithDisplay(args, m_display, in[0], out[1], {in[1], out[0]});
    close(in[0]);
    close(out[1]);
    program->input = in[1];
    FILE* reader = fdopen(out[0], "r");
    char line[64];
    while (reader && std::fgets(line, sizeof line, reader)) {
      if (std::strncmp(line, "READY", 5) == 0) break;
      program->windows.push_back(std::strtoul(line, nullptr, 16));
    }
    if (reader) std::fclose(reader);
    for (Window w : program->windows) waitUntil([&] { return viewable(w); });
    m_programs.push_back(std::move(program));
    return *m_programs.back();
  }

  void stop(Program& p) {
    if (p.pid <= 0) return;
    close(p.input);
    waitpid(p.pid, nullptr, 0);
    p.pid = -1;
    XSync(m_x, False);
  }

  bool viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(m_x, w, &a) && a.map_state == IsViewable;
  }

  // A window's rectangle on the root.
  bool rect(Window w, int& x, int& y, int& width, int& height) {
    XWindowAttributes a;
    Window child = 0;
    if (!XGetWindowAttributes(m_x, w, &a) || !XTranslateCoordinates(m_x, w, m_root, 0, 0, &x, &y, &child)) return false;
    width = a.width;
    height = a.height;
    return true;
  }

  void activate(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(m_x, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_x, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(m_x);
  }

  Window activeWindow() {
    std::vector<unsigned long> active = longs(m_root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return active.empty() ? 0 : active[0];
  }

 private:
  pid_t m_xvfb = -1;
  pid_t m_wm = 0;
  bool m_wmReady = false;
  std::string m_wmFolder;
  std::string m_wmReadyFile;
  std::string m_display;
  Display* m_x = nullptr;
  Window m_root = 0;
  std::vector<std::unique_ptr<Program>> m_programs;
};

}  // namespace capture_test
