// What one start of the local service costs the tests that start it (a test
// run starts it some four hundred times) and what it costs while nobody talks
// to it. --starts times (20 by default, after one start that fills the
// compiled-module cache): the wall time from the spawn until the URLs file is
// there (what Testing::LocalService::start waits for), the service's CPU time
// at that moment, the wall time of the stop, and the CPU time of the whole
// run (start and stop, from the reaped child's usage); medians, with the
// smallest and largest. Then one service left alone for --idle seconds (60 by
// default) after a settling second: its CPU time per minute and its wake-ups
// per second (voluntary context switches of all its threads).
//
// The figures of the test phase's budget are for a machine of two cores; on a
// shared machine the wall times follow the load, printed beside them.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "localservice/LocalService.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct ThreadCounts {
  double cpu = 0;
  long wakes = 0;
};

// All threads of the process: CPU time from schedstat, voluntary switches
// from status.
ThreadCounts countsOf(pid_t pid) {
  ThreadCounts out;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream sched(task.path() / "schedstat");
    unsigned long long ns = 0;
    if (sched >> ns) out.cpu += static_cast<double>(ns) / 1e9;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        out.wakes += std::atol(line.c_str() + std::strlen("voluntary_ctxt_switches:"));
  }
  return out;
}

double childrenCpu() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double load() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

void printRow(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("  %-34s median %.3f s  (min %.3f, max %.3f)\n", what, values[values.size() / 2],
              values.front(), values.back());
}

}  // namespace

int main(int argc, char** argv) {
  int starts = 20;
  double idle = 60;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--starts") == 0)
      starts = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--idle") == 0)
      idle = std::max(1.0, std::atof(argv[i + 1]));
  }

  std::vector<double> readyWall, readyCpu, stopWall, wholeCpu, loads;
  for (int i = 0; i <= starts; ++i) {
    Testing::LocalService service;
    const auto spawned = Clock::now();
    service.start();
    const double wall = seconds(Clock::now() - spawned);
    const double cpu = countsOf(service.pid()).cpu;
    const double before = childrenCpu();
    const auto stopping = Clock::now();
    if (service.stop() != 0) {
      std::fprintf(stderr, "the local service did not stop cleanly\n");
      return 1;
    }
    if (i == 0) continue;
    readyWall.push_back(wall);
    readyCpu.push_back(cpu);
    stopWall.push_back(seconds(Clock::now() - stopping));
    wholeCpu.push_back(childrenCpu() - before);
    loads.push_back(load());
  }
  std::printf("local service, %d starts (load %.1f to %.1f):\n", starts,
              *std::min_element(loads.begin(), loads.end()),
              *std::max_element(loads.begin(), loads.end()));
  printRow("spawn to URLs file, wall", readyWall);
  printRow("spawn to URLs file, service CPU", readyCpu);
  printRow("stop, wall", stopWall);
  printRow("whole run, service CPU", wholeCpu);

  Testing::LocalService service;
  service.start();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const ThreadCounts first = countsOf(service.pid());
  std::this_thread::sleep_for(std::chrono::duration<double>(idle));
  const ThreadCounts last = countsOf(service.pid());
  std::printf("idle for %.0f s (load %.1f): CPU %.4f s per minute, %.2f wake-ups per second\n",
              idle, load(), (last.cpu - first.cpu) * 60 / idle,
              static_cast<double>(last.wakes - first.wakes) / idle);
  return service.stop() == 0 ? 0 : 1;
}
