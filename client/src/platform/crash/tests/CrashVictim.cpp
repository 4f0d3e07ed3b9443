// A program that starts the crash reporter and then crashes on purpose.
// Arguments: handler, data folder, upload URL, token, log file name.
#include <dirent.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/crash/CrashReporter.h"

namespace {

// The pid of this process's child (the handler), 0 when there is none.
pid_t childPid() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return 0;
  pid_t found = 0;
  while (dirent* t = ::readdir(tasks)) {
    if (t->d_name[0] == '.') continue;
    std::ifstream children(std::string("/proc/self/task/") + t->d_name + "/children");
    pid_t pid = 0;
    if (children >> pid && pid > 0) found = pid;
  }
  ::closedir(tasks);
  return found;
}

}  // namespace

// A SIGSEGV handler installed after the reporter's that passes the signal
// on to the one it replaced, as libraries with handlers of their own do.
struct sigaction g_previous;

void chainedHandler(int sig, siginfo_t* info, void* context) {
  if (g_previous.sa_flags & SA_SIGINFO)
    g_previous.sa_sigaction(sig, info, context);
  else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN)
    g_previous.sa_handler(sig);
}

// With a sixth argument "kill-handler", the handler is killed first and the
// crash waits until it has been started again; with "chained", the crash
// goes through chainedHandler first (and a process still alive after 20 s
// ends by SIGALRM).
int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) return 2;
  CrashReporter::Config config;
  config.handler = argv[1];
  config.dataFolder = argv[2];
  config.uploadUrl = argv[3];
  config.annotations = {{"token", argv[4]},
                        {"app_name", "Quorvane"},
                        {"app_version", "1.2.3"},
                        {"upload_log_file_name", argv[5]},
                        {"installation_id", "0f5e2c1a-7d2b-4c33-9a52-1b7c1e0d9f41"}};
  if (!CrashReporter::start(config)) return 3;
  if (argc == 7 && std::string(argv[6]) == "kill-handler") {
    const pid_t first = childPid();
    if (first <= 0 || ::kill(first, SIGKILL) != 0) return 5;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t now = first;
    while (now == first || now <= 0 || !CrashReporter::handlerReady()) {
      if (std::chrono::steady_clock::now() > deadline) return 6;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      now = childPid();
    }
    // Started again and ready.
    std::fprintf(stderr, "victim: handler %d replaced by %d\n", static_cast<int>(first), static_cast<int>(now));
  }
  if (argc == 7 && std::string(argv[6]) == "chained") {
    struct sigaction sa {};
    sa.sa_sigaction = chainedHandler;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    if (::sigaction(SIGSEGV, &sa, &g_previous) != 0) return 7;
    ::alarm(20);
  }
  // A page that may not be touched: a real fault, which the sanitizers'
  // checks let through to the signal handler.
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return 4;
  std::fprintf(stderr, "victim: crashing at 0x%016jx\n", static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(page)));
  *static_cast<volatile int*>(page) = 1;
  return 0;
}
