// What an idle client costs beside a bare WebKitGTK window with an empty
// page, measured in the same run (under Xvfb when no display is set): the
// client is started against the local service with its main window open,
// the bare window in a process of its own, and after a settling pause
// (--settle, 15 s by default) both are left alone for --seconds (30 by
// default), --rounds times in a row (5 by default). Reported for each round
// and every process (with --threads, every thread that ran) of each (the
// program and the WebKit processes it starts): CPU time and wake-ups per
// second, all threads and the main thread; then the totals and their ratio,
// and at the end the median ratio.
//
// Wake-ups are voluntary context switches: each is a thread that went to
// sleep and was woken again. CPU time is the threads' time on a CPU from
// /proc/<pid>/task/<tid>/schedstat.
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---- The bare window (run as a child: idle_bench --bare-window) ----

int bareWindow() {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) {
                       std::printf("loaded\n");
                       std::fflush(stdout);
                     }
                   }),
                   nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                            "<body></body></html>",
                            nullptr);
  gtk_widget_show_all(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  return 0;
}

// ---- /proc sampling ----

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fields after "(comm)" of /proc/<pid>/stat, and the name.
bool readStat(int pid, std::string& comm, std::vector<std::string>& fields) {
  const std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos)
    return false;
  comm = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 2));
  fields.clear();
  for (std::string f; rest >> f;)
    fields.push_back(f);
  return fields.size() > 2;
}

// root and every process below it.
std::vector<int> processTree(int root) {
  std::map<int, std::vector<int>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::string comm;
    std::vector<std::string> fields;
    if (readStat(std::stoi(name), comm, fields))
      children[std::stoi(fields[1])].push_back(std::stoi(name));
  }
  std::vector<int> tree{root};
  for (size_t i = 0; i < tree.size(); ++i)
    for (int child : children[tree[i]])
      tree.push_back(child);
  return tree;
}

struct ThreadSample {
  std::string name;
  uint64_t cpuNs = 0;
  uint64_t wakes = 0;
};

// By thread: a thread that ends between the samples takes its counts with
// it, so deltas are taken per thread (a new one counts from zero).
struct ProcessSample {
  std::string comm;
  std::map<int, ThreadSample> threads;
};

uint64_t voluntarySwitches(const fs::path& status) {
  const std::string text = readFile(status);
  const size_t at = text.find("\nvoluntary_ctxt_switches:");
  return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + 25, nullptr, 10);
}

std::map<int, ProcessSample> sample(int root) {
  std::map<int, ProcessSample> out;
  for (int pid : processTree(root)) {
    ProcessSample s;
    std::vector<std::string> fields;
    if (!readStat(pid, s.comm, fields))
      continue;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
      ThreadSample& t = s.threads[std::stoi(task.path().filename())];
      t.name = readFile(task.path() / "comm");
      if (!t.name.empty() && t.name.back() == '\n')
        t.name.pop_back();
      t.cpuNs = std::strtoull(readFile(task.path() / "schedstat").c_str(), nullptr, 10);
      t.wakes = voluntarySwitches(task.path() / "status");
    }
    out[pid] = s;
  }
  return out;
}

struct Totals {
  double cpuMs = 0;
  double wakesPerSecond = 0;
  double mainWakesPerSecond = 0;  // of the tree's first process
};

Totals report(const char* label, int root, const std::map<int, ProcessSample>& before,
              const std::map<int, ProcessSample>& after, double seconds, bool threads) {
  Totals t;
  std::printf("\n%s\n  %-8s %-22s %10s %8s %12s %12s\n", label, "pid", "process", "CPU ms",
              "CPU %", "wakes/s", "main wakes/s");
  for (const auto& [pid, a] : after) {
    auto it = before.find(pid);
    uint64_t cpuNs = 0;
    uint64_t allWakes = 0;
    uint64_t ownWakes = 0;
    // Threads that ran in the interval: CPU ns, wakes, thread id, name.
    std::vector<std::tuple<uint64_t, uint64_t, int, std::string>> ran;
    for (const auto& [tid, now] : a.threads) {
      ThreadSample then;
      if (it != before.end()) {
        auto t = it->second.threads.find(tid);
        if (t != it->second.threads.end())
          then = t->second;
      }
      cpuNs += now.cpuNs - then.cpuNs;
      allWakes += now.wakes - then.wakes;
      if (tid == pid)
        ownWakes = now.wakes - then.wakes;
      if (now.cpuNs != then.cpuNs || now.wakes != then.wakes)
        ran.emplace_back(now.cpuNs - then.cpuNs, now.wakes - then.wakes, tid, now.name);
    }
    const double cpuMs = cpuNs / 1e6;
    const double wakes = allWakes / seconds;
    const double mainWakes = ownWakes / seconds;
    std::printf("  %-8d %-22s %10.1f %7.3f%% %12.1f %12.1f\n", pid, a.comm.c_str(), cpuMs,
                cpuMs / (seconds * 10.0), wakes, mainWakes);
    if (threads) {
      std::sort(ran.begin(), ran.end(), std::greater<>());
      for (const auto& [threadNs, threadWakes, tid, name] : ran)
        std::printf("    %-8d %-20s %10.1f %21.1f\n", tid, name.c_str(), threadNs / 1e6,
                    threadWakes / seconds);
    }
    t.cpuMs += cpuMs;
    t.wakesPerSecond += wakes;
    if (pid == root)
      t.mainWakesPerSecond = mainWakes;
  }
  std::printf("  %-31s %10.1f %7.3f%% %12.1f %12.1f\n", "all", t.cpuMs,
              t.cpuMs / (seconds * 10.0), t.wakesPerSecond, t.mainWakesPerSecond);
  return t;
}

// ---- Starting the three ----

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            int stdoutFd = -1) {
  std::vector<char*> argv;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

template <class Condition>
bool waitFor(Condition done, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

void stop(pid_t pid) {
  if (pid <= 0)
    return;
  ::kill(pid, SIGTERM);
  if (!waitFor([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(10))) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare-window") == 0)
    return bareWindow();
  double seconds = 30;
  // Both windows idle this long before the measurement starts, so that what
  // follows a page's loading (the script engine's collections and sweeps,
  // the service's first replies) is over.
  double settle = 15;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0)
      seconds = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--settle") == 0)
      settle = std::atof(argv[i + 1]);
  }
  int rounds = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::max(1, std::atoi(argv[i + 1]));
  bool threads = false;
  for (int i = 1; i < argc; ++i)
    threads = threads || std::strcmp(argv[i], "--threads") == 0;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                               const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1280x1024x24")};
    for (int i = 0; i < argc; ++i)
      args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
  }

  char pattern[] = "/tmp/qrv-idle-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
  fs::create_directories(root / "service");
  std::vector<std::string> env = {"HOME=" + root.string(),
                                  "XDG_RUNTIME_DIR=" + (root / "run").string(),
                                  "XDG_DATA_HOME=" + (root / "data").string(),
                                  "QRV_SERVICE_URLS=" + (root / "service" / "services.json").string()};
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("QRV_", 0))
      env.push_back(entry);
  }

  int status = 1;
  pid_t service = spawn({"/usr/bin/python3", QRV_SOURCE_DIR "/localservice/run", "--state",
                         (root / "service").string()},
                        env);
  pid_t client = -1;
  pid_t bare = -1;
  int pipeFds[2] = {-1, -1};
  do {
    const fs::path urls = root / "service" / "services.json";
    if (service <= 0 || !waitFor([&] { return fs::exists(urls) && fs::file_size(urls) > 0; },
                                 std::chrono::seconds(60))) {
      std::fprintf(stderr, "the local service did not start\n");
      break;
    }
    client = spawn({QRV_PROGRAM}, env);
    const fs::path log = root / ".qrv" / "QRV.log";
    if (client <= 0 || !waitFor([&] {
          return readFile(log).find("[command line] main window has been opened") !=
                 std::string::npos;
        }, std::chrono::seconds(120))) {
      std::fprintf(stderr, "the client's main window did not open (log: %s)\n", log.c_str());
      break;
    }
    if (::pipe(pipeFds) != 0)
      break;
    bare = spawn({"/proc/self/exe", "--bare-window"}, env, pipeFds[1]);
    ::close(pipeFds[1]);
    pipeFds[1] = -1;
    char line[16] = {};
    if (bare <= 0 || ::read(pipeFds[0], line, sizeof line - 1) <= 0 ||
        std::strncmp(line, "loaded", 6) != 0) {
      std::fprintf(stderr, "the bare window did not load its page\n");
      break;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));

    // One idle window can hold or miss a periodic burst of either side (the
    // web processes measure their memory every 30 s), so the figure is the
    // median of several windows in a row.
    std::vector<double> ratios;
    double ourTotalMs = 0;
    double bareTotalMs = 0;
    double worstMainWakes = 0;
    for (int round = 1; round <= rounds; ++round) {
      std::printf("\nRound %d of %d: idling for %.0f s: the client with its main window open, and a "
                  "bare WebKitGTK window with an empty page\n",
                  round, rounds, seconds);
      const auto clientBefore = sample(client);
      const auto bareBefore = sample(bare);
      const auto t0 = Clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      const auto clientAfter = sample(client);
      const auto bareAfter = sample(bare);
      const double measured = std::chrono::duration<double>(Clock::now() - t0).count();

      const Totals ours = report("Quorvane", client, clientBefore, clientAfter, measured, threads);
      const Totals ref =
          report("bare WebKitGTK window", bare, bareBefore, bareAfter, measured, threads);
      const double ratio = ref.cpuMs > 0 ? ours.cpuMs / ref.cpuMs : 0.0;
      std::printf("\nCPU time of the client: %.2fx the bare window's; its main thread wakes "
                  "%.1f times a second (the bare window's %.1f)\n",
                  ratio, ours.mainWakesPerSecond, ref.mainWakesPerSecond);
      ratios.push_back(ratio);
      ourTotalMs += ours.cpuMs;
      bareTotalMs += ref.cpuMs;
      worstMainWakes = std::max(worstMainWakes, ours.mainWakesPerSecond);
    }
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    std::printf("\nMedian of %d rounds: the client's CPU time is %.2fx the bare window's (", rounds,
                sorted[sorted.size() / 2]);
    for (size_t i = 0; i < ratios.size(); ++i)
      std::printf("%s%.2f", i ? ", " : "", ratios[i]);
    std::printf("); its main thread wakes at most %.1f times a second\n", worstMainWakes);
    std::printf("All rounds together: the client %.1f ms, the bare window %.1f ms, %.2fx\n",
                ourTotalMs, bareTotalMs, bareTotalMs > 0 ? ourTotalMs / bareTotalMs : 0.0);
    status = 0;
  } while (false);

  if (pipeFds[0] >= 0)
    ::close(pipeFds[0]);
  stop(bare);
  stop(client);
  stop(service);
  std::error_code ec;
  fs::remove_all(root, ec);
  return status;
}
