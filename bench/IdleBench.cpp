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
//
// Why they woke: both sides run with the bench's qrv_gsource_trace library
// preloaded (GSourceTrace.cpp), which notes each GLib source that fires and
// on which thread; under each thread that ran (the main threads always)
// come the sources that fired in the window, by name or by the function
// they ran, with how often a second. Wake-ups of threads that run no GLib
// loop (the program's workers) show no source.
//
// What the client, the local service and the bare window print goes to
// idle_bench-client.txt, idle_bench-service.txt and idle_bench-bare.txt in
// the temporary folder, not into the tables.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ProcessHarness.h"

namespace {

using namespace qrv_bench;

// ---- Sampling ----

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

// ---- The GLib sources that fired ----

int64_t monotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// How often each source fired, by thread and name.
using Dispatches = std::map<int, std::map<std::string, int>>;

// The dispatches the trace files <prefix>.<pid> of the processes noted
// within [fromUs, toUs].
Dispatches readDispatches(const std::string& prefix, const std::map<int, ProcessSample>& processes,
                          int64_t fromUs, int64_t toUs) {
  Dispatches out;
  for (const auto& [pid, sample] : processes) {
    std::istringstream in(readFile(prefix + "." + std::to_string(pid)));
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      int tid = 0;
      long long us = 0;
      std::string name;
      if (fields >> tid >> us && us >= fromUs && us <= toUs && std::getline(fields >> std::ws, name))
        ++out[tid][name];
    }
  }
  return out;
}

// "<file>+0x<offset>" as the function of the file's symbol table that holds
// the offset ("near" one of its exported symbols when the file has no other).
std::string symbolized(const std::string& name) {
  const size_t plus = name.rfind("+0x");
  if (plus == std::string::npos) return name;
  const std::string file = name.substr(0, plus);
  const unsigned long long offset = std::strtoull(name.c_str() + plus + 3, nullptr, 16);
  static std::map<std::string, std::pair<bool, std::vector<std::pair<unsigned long long, std::string>>>> tables;
  auto it = tables.find(file);
  if (it == tables.end()) {
    auto read = [&](const char* options) {
      std::vector<std::pair<unsigned long long, std::string>> symbols;
      const std::string command = std::string("nm -C -n --defined-only ") + options + " '" + file + "' 2>/dev/null";
      if (FILE* nm = ::popen(command.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, nm)) {
          char* end = nullptr;
          const unsigned long long address = std::strtoull(line, &end, 16);
          if (!end || end[0] != ' ' || (end[1] != 'T' && end[1] != 't') || end[2] != ' ') continue;
          std::string symbol = end + 3;
          if (!symbol.empty() && symbol.back() == '\n') symbol.pop_back();
          symbols.emplace_back(address, symbol);
        }
        ::pclose(nm);
      }
      return symbols;
    };
    auto symbols = read("");
    const bool exported = symbols.empty();
    if (exported) symbols = read("-D");
    it = tables.emplace(file, std::make_pair(exported, std::move(symbols))).first;
  }
  const auto& [exported, symbols] = it->second;
  auto at = std::upper_bound(symbols.begin(), symbols.end(), std::make_pair(offset, std::string()),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
  if (at == symbols.begin()) return name;
  --at;
  return (exported ? "near " : "") + at->second + " (" + fs::path(file).filename().string() + ")";
}

void printDispatches(const Dispatches& dispatches, int tid, double seconds) {
  auto it = dispatches.find(tid);
  if (it == dispatches.end()) return;
  std::vector<std::pair<int, std::string>> sources;
  for (const auto& [name, count] : it->second) sources.emplace_back(count, name);
  std::sort(sources.begin(), sources.end(), std::greater<>());
  for (const auto& [count, name] : sources)
    std::printf("        %6.2f/s  %s\n", count / seconds, symbolized(name).c_str());
}

struct Totals {
  double cpuMs = 0;
  double wakesPerSecond = 0;
  double mainWakesPerSecond = 0;  // of the tree's first process
};

Totals report(const char* label, int root, const std::map<int, ProcessSample>& before,
              const std::map<int, ProcessSample>& after, double seconds, bool threads,
              const Dispatches& dispatches) {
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
    std::sort(ran.begin(), ran.end(), std::greater<>());
    for (const auto& [threadNs, threadWakes, tid, name] : ran) {
      if (!threads && tid != pid) continue;
      std::printf("    %-8d %-20s %10.1f %21.1f\n", tid, name.c_str(), threadNs / 1e6, threadWakes / seconds);
      printDispatches(dispatches, tid, seconds);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kBareWindowArgument) == 0)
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
  ensureDisplay(argc, argv);

  BenchHome home("qrv-idle");
  const std::string clientTrace = (home.root() / "gsource-client").string();
  const std::string bareTrace = (home.root() / "gsource-bare").string();
  auto traced = [&](const std::string& prefix) {
    std::vector<std::string> env = home.env;
    env.push_back(std::string("LD_PRELOAD=") + QRV_GSOURCE_TRACE_LIB);
    env.push_back("QRV_GSOURCE_TRACE=" + prefix);
    return env;
  };
  const fs::path clientOutput = childOutputFile("idle_bench-client.txt");
  const fs::path serviceOutput = childOutputFile("idle_bench-service.txt");
  const fs::path bareOutput = childOutputFile("idle_bench-bare.txt");
  std::printf("The client's output goes to %s, the local service's to %s, the bare window's to %s\n",
              clientOutput.c_str(), serviceOutput.c_str(), bareOutput.c_str());
  int status = 1;
  pid_t client = -1;
  pid_t bare = -1;
  int pipeFds[2] = {-1, -1};
  do {
    if (!home.startService(QRV_SOURCE_DIR, serviceOutput))
      break;
    client = spawn({QRV_PROGRAM}, traced(clientTrace), -1, clientOutput);
    const fs::path log = home.programLog();
    if (client <= 0 || !waitFor([&] {
          return readFile(log).find("[command line] main window has been opened") !=
                 std::string::npos;
        }, std::chrono::seconds(120))) {
      std::fprintf(stderr, "the client's main window did not open (its output: %s)\n",
                   clientOutput.c_str());
      break;
    }
    if (::pipe(pipeFds) != 0)
      break;
    bare = spawn({"/proc/self/exe", kBareWindowArgument}, traced(bareTrace), pipeFds[1], bareOutput);
    ::close(pipeFds[1]);
    pipeFds[1] = -1;
    char line[64] = {};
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
      const int64_t fromUs = monotonicUs();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      const int64_t toUs = monotonicUs();
      const auto clientAfter = sample(client);
      const auto bareAfter = sample(bare);
      const double measured = std::chrono::duration<double>(Clock::now() - t0).count();

      const Totals ours = report("Quorvane", client, clientBefore, clientAfter, measured, threads,
                                 readDispatches(clientTrace, clientAfter, fromUs, toUs));
      const Totals ref = report("bare WebKitGTK window", bare, bareBefore, bareAfter, measured, threads,
                                readDispatches(bareTrace, bareAfter, fromUs, toUs));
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
    std::printf("); its main thread wakes at most %.1f times a second (goals: at most 1.2x, at most once a "
                "second)\n",
                worstMainWakes);
    std::printf("All rounds together: the client %.1f ms, the bare window %.1f ms, %.2fx\n",
                ourTotalMs, bareTotalMs, bareTotalMs > 0 ? ourTotalMs / bareTotalMs : 0.0);
    status = 0;
  } while (false);

  if (pipeFds[0] >= 0)
    ::close(pipeFds[0]);
  stop(bare);
  stop(client);
  return status;
}
