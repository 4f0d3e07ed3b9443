// How long the client takes from its start to its main page loaded, and the
// memory of all its processes once idle, beside a bare WebKitGTK window with
// an empty page, in the same run (under Xvfb when no display is set). Each
// round starts the client against the local service, times it until its
// main window's page has finished loading (the log line "[command line] main
// window has been opened", written at that moment), lets it idle for
// --settle seconds (15 by default), sums the memory of its process tree (the
// program and the WebKit processes it starts) and stops it; the same for the
// bare window (until its page's load has finished). Only one of the two runs
// at a time, so that neither shares pages with the other; the side that goes
// first alternates from round to round, so that a change of machine load
// between the two halves of a round falls on each side as often. --rounds
// rounds (5 by default); the figures are the medians, beside their goals
// (both at most 1.05x the bare window's).
//
// Two memory figures: the proportional set size (PSS), where a page mapped
// by several processes counts in shares among them, and the private set
// (USS, the pages no other process maps). PSS moves with what else runs on
// the machine (other programs' WebKit processes map the same libraries);
// USS does not, and it shows what each side costs beyond the libraries
// shared with everyone. The goal is judged on PSS; USS is printed beside it.
//
// Both sides keep their home from one round to the next, as a user's does;
// the first round is the first start. The goals are judged on the median of
// each round's ratio, the two sides being measured within seconds of each
// other; each round notes the machine's load average. What the client, the
// local service and the bare window print goes to startup_bench-client.txt,
// -service.txt and -bare.txt in the temporary folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ProcessHarness.h"

namespace {

using namespace qrv_bench;

constexpr const char* kMainPageLoaded = "[command line] main window has been opened";
constexpr double kGoal = 1.05;

struct ProcessMemory {
  int pid = 0;
  std::string comm;
  int64_t pssKb = 0;
  int64_t ussKb = 0;
};

struct Figures {
  double startMs = 0;
  int64_t pssKb = 0;
  int64_t ussKb = 0;
  std::vector<ProcessMemory> processes;
};

// A "Name:   123 kB" field of /proc/<pid>/smaps_rollup, 0 when missing.
int64_t smapsField(const std::string& text, const char* name) {
  const std::string key = std::string("\n") + name + ":";
  const size_t at = text.find(key);
  return at == std::string::npos ? 0 : std::strtoll(text.c_str() + at + key.size(), nullptr, 10);
}

void measureMemory(int root, Figures& f) {
  for (int pid : processTree(root)) {
    ProcessMemory m;
    m.pid = pid;
    std::vector<std::string> fields;
    if (!readStat(pid, m.comm, fields))
      continue;
    const std::string rollup = readFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
    m.pssKb = smapsField(rollup, "Pss");
    m.ussKb = smapsField(rollup, "Private_Clean") + smapsField(rollup, "Private_Dirty");
    f.pssKb += m.pssKb;
    f.ussKb += m.ussKb;
    f.processes.push_back(m);
  }
}

// The machine's load average over the last minute.
double loadAverage() {
  return std::strtod(readFile("/proc/loadavg").c_str(), nullptr);
}

// The wall time in ms of a log line "[2021-03-04 05:06:07.089] ..." (local
// time), or -1.
int64_t lineTimeMs(const std::string& log, size_t lineAt) {
  const size_t start = log.rfind('\n', lineAt);
  const char* p = log.c_str() + (start == std::string::npos ? 0 : start + 1);
  std::tm t{};
  int ms = 0;
  if (std::sscanf(p, "[%d-%d-%d %d:%d:%d.%d]", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                  &t.tm_min, &t.tm_sec, &ms) != 7)
    return -1;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_isdst = -1;
  return int64_t(std::mktime(&t)) * 1000 + ms;
}

bool runClient(const BenchHome& home, const fs::path& output, double settle, Figures& f) {
  std::error_code ec;
  fs::remove(home.programLog(), ec);
  const int64_t t0 = wallMs();
  const pid_t client = spawn({QRV_PROGRAM}, home.env, -1, output);
  int64_t loaded = -1;
  const bool opened = client > 0 && waitFor(
                                        [&] {
                                          const std::string log = readFile(home.programLog());
                                          const size_t at = log.find(kMainPageLoaded);
                                          if (at != std::string::npos)
                                            loaded = lineTimeMs(log, at);
                                          return at != std::string::npos;
                                        },
                                        std::chrono::seconds(120), std::chrono::milliseconds(10));
  if (!opened || loaded < 0) {
    std::fprintf(stderr, "the client's main window did not open (its output: %s)\n", output.c_str());
    stop(client);
    return false;
  }
  f.startMs = double(loaded - t0);
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));
  measureMemory(client, f);
  stop(client);
  return true;
}

bool runBare(const BenchHome& home, const fs::path& output, double settle, Figures& f) {
  int fds[2];
  if (::pipe(fds) != 0)
    return false;
  const int64_t t0 = wallMs();
  const pid_t bare = spawn({"/proc/self/exe", kBareWindowArgument}, home.env, fds[1], output);
  ::close(fds[1]);
  char line[64] = {};
  long long loaded = -1;
  const bool ok = bare > 0 && ::read(fds[0], line, sizeof line - 1) > 0 &&
                  std::sscanf(line, "loaded %lld", &loaded) == 1;
  if (!ok) {
    std::fprintf(stderr, "the bare window did not load its page\n");
    ::close(fds[0]);
    stop(bare);
    return false;
  }
  f.startMs = double(loaded - t0);
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));
  measureMemory(bare, f);
  ::close(fds[0]);
  stop(bare);
  return true;
}

void printRound(const char* label, const Figures& f) {
  std::printf("  %-22s start %8.0f ms   PSS %7.1f MB   USS %7.1f MB   (PSS/USS by process:", label,
              f.startMs, f.pssKb / 1024.0, f.ussKb / 1024.0);
  for (const ProcessMemory& m : f.processes)
    std::printf("  %s %.1f/%.1f", m.comm.c_str(), m.pssKb / 1024.0, m.ussKb / 1024.0);
  std::printf(")\n");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The medians of each side and of the rounds' ratios; with a goal, whether
// that median ratio meets it.
template <class Field>
void printRatio(const char* what, const std::vector<Figures>& ours, const std::vector<Figures>& bare,
                Field field, const char* unit, bool judged) {
  std::vector<double> a, b, ratios;
  for (size_t i = 0; i < ours.size(); ++i) {
    a.push_back(field(ours[i]));
    b.push_back(field(bare[i]));
    ratios.push_back(b.back() > 0 ? a.back() / b.back() : 0.0);
  }
  const double ratio = median(ratios);
  std::printf("%-10s %10.1f %s %10.1f %s   %5.2fx", what, median(a), unit, median(b), unit, ratio);
  if (judged)
    std::printf("   goal at most %.2fx: %s", kGoal, ratio <= kGoal ? "met" : "not met");
  else
    std::printf("   (no goal)");
  std::printf("   (rounds:");
  for (double r : ratios)
    std::printf(" %.2f", r);
  std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kBareWindowArgument) == 0)
    return bareWindow();
  int rounds = 5;
  // Long enough for what follows a page's loading (the script engine's
  // collections, the service's first replies) to be over.
  double settle = 15;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--settle") == 0)
      settle = std::atof(argv[i + 1]);
  }
  ensureDisplay(argc, argv);

  BenchHome home("qrv-startup");
  const fs::path clientOutput = childOutputFile("startup_bench-client.txt");
  const fs::path serviceOutput = childOutputFile("startup_bench-service.txt");
  const fs::path bareOutput = childOutputFile("startup_bench-bare.txt");
  std::printf("The client's output goes to %s, the local service's to %s, the bare window's to %s\n",
              clientOutput.c_str(), serviceOutput.c_str(), bareOutput.c_str());
  if (!home.startService(QRV_SOURCE_DIR, serviceOutput))
    return 1;

  std::vector<Figures> ours;
  std::vector<Figures> bare;
  std::vector<double> loads;
  for (int round = 1; round <= rounds; ++round) {
    loads.push_back(loadAverage());
    std::printf("\nRound %d of %d (memory after %.0f s idle; load average %.1f)\n", round, rounds, settle,
                loads.back());
    Figures client;
    Figures window;
    auto ourSide = [&] {
      if (!runClient(home, clientOutput, settle, client))
        return false;
      printRound("Quorvane", client);
      return true;
    };
    auto bareSide = [&] {
      if (!runBare(home, bareOutput, settle, window))
        return false;
      printRound("bare WebKitGTK window", window);
      return true;
    };
    // Odd rounds start with the client, even ones with the bare window.
    const bool ok = round % 2 ? ourSide() && bareSide() : bareSide() && ourSide();
    if (!ok)
      return 1;
    std::fflush(stdout);
    ours.push_back(client);
    bare.push_back(window);
  }

  std::printf("\nMedians of %d rounds   Quorvane       bare window     ratio (median of the rounds')"
              "   load average %.1f-%.1f\n",
              rounds, *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
  printRatio("start", ours, bare, [](const Figures& f) { return f.startMs; }, "ms", true);
  printRatio("PSS", ours, bare, [](const Figures& f) { return f.pssKb / 1024.0; }, "MB", true);
  printRatio("USS", ours, bare, [](const Figures& f) { return f.ussKb / 1024.0; }, "MB", false);
  return 0;
}
