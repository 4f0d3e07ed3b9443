#include "platform/crash/CrashReporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/Logger.h"

extern char** environ;

namespace CrashReporter {

namespace {

// ---- What the signal handler reads: set before it is installed. ----------
char g_reportsDir[4096];
std::atomic<int> g_wakeFd{-1};  // the handler's pipe, -1 while there is none
std::atomic<bool> g_installed{false};
std::filesystem::path g_reportsPath;  // for latestDump; UI thread

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t kMaxFrames = 64;

// Async-signal-safe text output into a fixed buffer.
struct Out {
  int fd;
  char buf[512];
  size_t len = 0;
  void flush() {
    size_t done = 0;
    while (done < len) {
      ssize_t n = ::write(fd, buf + done, len - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    len = 0;
  }
  void put(const char* s) {
    for (; *s; ++s) {
      if (len == sizeof buf) flush();
      buf[len++] = *s;
    }
  }
  void dec(unsigned long v) {
    char t[24];
    int i = 0;
    do {
      t[i++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    char r[24];
    int j = 0;
    while (i) r[j++] = t[--i];
    r[j] = 0;
    put(r);
  }
  void hex(uintptr_t v) {
    char r[2 + 16 + 1] = "0x";
    for (int i = 0; i < 16; ++i) r[2 + i] = "0123456789abcdef"[(v >> (60 - 4 * i)) & 0xF];
    r[18] = 0;
    put(r);
  }
};

void appendDec(char* dst, size_t cap, unsigned long v) {
  char t[24];
  int i = 0;
  do {
    t[i++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  size_t len = std::strlen(dst);
  while (i && len + 1 < cap) dst[len++] = t[--i];
  dst[len] = 0;
}

void appendStr(char* dst, size_t cap, const char* s) {
  size_t len = std::strlen(dst);
  while (*s && len + 1 < cap) dst[len++] = *s++;
  dst[len] = 0;
}

void writeRegisters(Out& out, const ucontext_t* uc) {
  if (!uc) return;
#if defined(__x86_64__)
  static const struct {
    const char* name;
    int index;
  } regs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
              {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
              {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
              {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
  for (const auto& r : regs) {
    out.put(r.name);
    out.put(": ");
    out.hex(static_cast<uintptr_t>(uc->uc_mcontext.gregs[r.index]));
    out.put("\n");
  }
#elif defined(__aarch64__)
  for (int i = 0; i < 31; ++i) {
    out.put("x");
    out.dec(static_cast<unsigned long>(i));
    out.put(": ");
    out.hex(uc->uc_mcontext.regs[i]);
    out.put("\n");
  }
  out.put("sp: ");
  out.hex(uc->uc_mcontext.sp);
  out.put("\npc: ");
  out.hex(uc->uc_mcontext.pc);
  out.put("\n");
#endif
}

// Set by the first fatal signal: one report per process.
volatile sig_atomic_t g_reporting = 0;

// The signal's default action from here on, whoever installed the handler
// that called this one.
void restoreDefaultAction(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
}

void onFatalSignal(int sig, siginfo_t* info, void* context) {
  if (g_reporting) {
    restoreDefaultAction(sig);
    ::raise(sig);
    return;
  }
  g_reporting = 1;
  const int savedErrno = errno;
  char tmp[4200] = "";
  appendStr(tmp, sizeof tmp, g_reportsDir);
  appendStr(tmp, sizeof tmp, "/");
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  appendDec(tmp, sizeof tmp, static_cast<unsigned long>(now.tv_sec));
  appendStr(tmp, sizeof tmp, "-");
  appendDec(tmp, sizeof tmp, static_cast<unsigned long>(::getpid()));
  char final[4200];
  std::memcpy(final, tmp, sizeof tmp);
  appendStr(tmp, sizeof tmp, ".tmp");
  appendStr(final, sizeof final, ".dmp");

  const int fd = ::open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    Out out{fd, {}, 0};
    out.put("Quorvane crash report\nsignal: ");
    out.dec(static_cast<unsigned long>(sig));
    out.put("\ncode: ");
    out.dec(static_cast<unsigned long>(info ? info->si_code : 0));
    out.put("\nfault_address: ");
    out.hex(reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
    out.put("\npid: ");
    out.dec(static_cast<unsigned long>(::getpid()));
    out.put("\ntime: ");
    out.dec(static_cast<unsigned long>(now.tv_sec));
    out.put("\nregisters:\n");
    writeRegisters(out, static_cast<const ucontext_t*>(context));
    out.put("frames:\n");
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, static_cast<int>(kMaxFrames));
    for (int i = 0; i < count; ++i) {
      out.hex(reinterpret_cast<uintptr_t>(frames[i]));
      out.put("\n");
    }
    out.put("maps:\n");
    out.flush();
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
      char chunk[1024];
      ssize_t n;
      while ((n = ::read(maps, chunk, sizeof chunk)) > 0) {
        ssize_t done = 0;
        while (done < n) {
          ssize_t w = ::write(fd, chunk + done, static_cast<size_t>(n - done));
          if (w <= 0) break;
          done += w;
        }
      }
      ::close(maps);
    }
    ::fsync(fd);
    ::close(fd);
    // Only complete reports carry the final name.
    ::rename(tmp, final);
    const int wake = g_wakeFd.load();
    if (wake >= 0) {
      const char c = 'c';
      (void)!::write(wake, &c, 1);
    }
  }
  errno = savedErrno;
  // Then the default action ends the process. SA_RESETHAND only resets the
  // handler the kernel called: a library that installed its own later and
  // calls this one from it (the script engine does) would otherwise be
  // called again by the raised signal, and again, never ending the process.
  restoreDefaultAction(sig);
  ::raise(sig);
}

void installSignalHandler() {
  if (g_installed.exchange(true)) return;
  // Loads the unwinder now: its first use may allocate.
  void* warm[2];
  (void)::backtrace(warm, 2);
  static char altStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = onFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
}

// ---- The handler process and its watcher. --------------------------------

struct Handler {
  pid_t pid = -1;
  int pipe = -1;  // our end of its stdin: configuration, then wake-ups
};

std::mutex g_mutex;
std::condition_variable g_cv;
Config g_config;  // guarded by g_mutex
bool g_stopping = false;
Handler g_handler;  // guarded by g_mutex
std::thread g_watcher;
// Readable once stop() has been asked: wakes a watcher waiting in poll().
int g_stopEvent = -1;

std::string configText(const Config& config) {
  // Tabs and line ends would break the lines; no annotation needs them.
  auto clean = [](std::string s) {
    for (char& c : s)
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
  };
  std::string text = "url\t" + clean(config.uploadUrl) + "\n";
  for (const auto& [key, value] : config.annotations)
    text += "annotation\t" + clean(key) + "\t" + clean(value) + "\n";
  return text + "\n";
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Starts the handler and waits for its "ready"; -1 pid when it failed.
Handler launch(const Config& config, bool& ready) {
  ready = false;
  int in[2], status[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return {};
  if (::pipe2(status, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return {};
  }
  const std::string db = (config.dataFolder / "crashpad" / "db").string();
  const std::string program = config.handler.string();
  const char* argv[] = {program.c_str(), "--database", db.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, status[1], 1);
  // Its own process group: a terminal's Ctrl+C for the client leaves it to
  // finish its uploads.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]);
  ::close(status[1]);
  if (rc != 0) {
    ::close(in[1]);
    ::close(status[0]);
    errno = rc;
    return {};
  }
  // A handler that dies must not kill us with SIGPIPE: writes fail instead.
  ::signal(SIGPIPE, SIG_IGN);
  Handler h{pid, in[1]};
  if (writeAll(h.pipe, configText(config))) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + config.readyTimeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{status[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[16];
      const ssize_t n = ::read(status[0], buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
      if (got.find('\n') != std::string::npos) break;
    }
    ready = got.rfind("ready\n", 0) == 0;
  }
  ::close(status[0]);
  return h;
}

void terminate(Handler& h) {
  if (h.pipe >= 0) ::close(h.pipe);
  h.pipe = -1;
  if (h.pid > 0) {
    ::kill(h.pid, SIGKILL);
    int st;
    ::waitpid(h.pid, &st, 0);
  }
  h.pid = -1;
}

// Watches the handler; starts it again when it ends, unless we are stopping.
// The watcher does not wait for a handler that is finishing its uploads
// after stop: that one runs on alone.
void watch() {
  int restarts = 0;
  std::unique_lock lock(g_mutex);
  for (;;) {
    const pid_t pid = g_handler.pid;
    if (pid <= 0) return;
    int st = 0;
    // A pidfd becomes readable when the handler ends, so the watcher sleeps
    // until then or until stop(); without one it looks every 200 ms.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    while (!g_stopping) {
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        ended = true;
        break;
      }
      if (pidFd < 0 || g_stopEvent < 0) {
        g_cv.wait_for(lock, std::chrono::milliseconds(200));
        continue;
      }
      pollfd fds[2] = {{pidFd, POLLIN, 0}, {g_stopEvent, POLLIN, 0}};
      lock.unlock();
      ::poll(fds, 2, -1);
      lock.lock();
    }
    if (pidFd >= 0) ::close(pidFd);
    if (!ended) return;
    g_wakeFd.store(-1);
    if (g_handler.pipe >= 0) ::close(g_handler.pipe);
    g_handler = {};
    LOG_WRN("Crash handler ended (status %d); starting it again", st);
    // A handler that keeps dying is given up after a few restarts.
    if (++restarts > 5) {
      LOG_WRN("Crash handler keeps ending: no crash reports from now on");
      return;
    }
    if (g_cv.wait_for(lock, std::chrono::seconds(1), [] { return g_stopping; })) return;
    bool ready = false;
    Handler h = launch(g_config, ready);
    if (h.pid <= 0) {
      LOG_WRN("Failed to start Crash handler");
      return;
    }
    if (!ready) {
      terminate(h);
      LOG_WRN("Cannot start crash handler: WaitForHandlerStart failed");
      return;
    }
    g_handler = h;
    g_wakeFd.store(h.pipe);
  }
}

}  // namespace

bool start(const Config& config) {
  const std::filesystem::path crashpad = config.dataFolder / "crashpad";
  const std::filesystem::path db = crashpad / "db";
  std::error_code ec;
  std::filesystem::create_directories(crashpad, ec);
  if (!ec) std::filesystem::create_directories(db, ec);
  if (!ec) std::filesystem::create_directories(db / "reports", ec);
  if (ec || !std::filesystem::is_directory(db)) {
    LOG_WRN("Failed to create crash DB directories");
    return false;
  }
  ::chmod(crashpad.c_str(), 0700);
  g_reportsPath = db / "reports";
  const std::string reports = g_reportsPath.string();
  if (reports.size() + 64 >= sizeof g_reportsDir) {
    LOG_WRN("Failed to create crash DB directories");
    return false;
  }

  std::unique_lock lock(g_mutex);
  if (g_handler.pid > 0) return true;
  g_stopping = false;
  if (g_stopEvent < 0) {
    g_stopEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  } else {
    eventfd_t consumed;
    ::eventfd_read(g_stopEvent, &consumed);  // left over from an earlier stop
  }
  g_config = config;
  bool ready = false;
  Handler h = launch(config, ready);
  if (h.pid <= 0) {
    LOG_WRN("Failed to start Crash handler");
    return false;
  }
  if (!ready) {
    terminate(h);
    LOG_WRN("Cannot start crash handler: WaitForHandlerStart failed");
    return false;
  }
  g_handler = h;
  std::memcpy(g_reportsDir, reports.c_str(), reports.size() + 1);
  g_wakeFd.store(h.pipe);
  lock.unlock();
  if (g_watcher.joinable()) g_watcher.join();
  g_watcher = std::thread(watch);
  installSignalHandler();
  LOG_INF("Crash handler started successfully");
  return true;
}

void stop() {
  {
    std::lock_guard lock(g_mutex);
    g_stopping = true;
    g_wakeFd.store(-1);
    // The closed pipe tells the handler to finish; the watcher reaps it.
    if (g_handler.pipe >= 0) ::close(g_handler.pipe);
    g_handler.pipe = -1;
    if (g_stopEvent >= 0) ::eventfd_write(g_stopEvent, 1);
  }
  g_cv.notify_all();
  if (g_watcher.joinable()) g_watcher.join();
}

namespace {
// The watcher thread must not outlive the program's statics.
struct StopAtExit {
  ~StopAtExit() { stop(); }
} g_stopAtExit;
}  // namespace

bool handlerReady() { return g_wakeFd.load() >= 0; }

std::filesystem::path latestDump() {
  std::error_code ec;
  if (g_reportsPath.empty() || !std::filesystem::is_directory(g_reportsPath, ec)) return {};
  auto limit = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 7);
  std::filesystem::path newest;
  for (const auto& entry : std::filesystem::directory_iterator(g_reportsPath, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const auto written = entry.last_write_time(ec);
    if (ec || written <= limit) continue;
    limit = written;
    newest = entry.path();
  }
  return newest;
}

}  // namespace CrashReporter
