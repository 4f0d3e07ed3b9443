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
// first changes from round to round, so that a change of machine load within
// a round falls on each side as often. --rounds
// rounds (5 by default); the figures are the medians, beside their goals
// (both at most 1.05x the bare window's).
//
// Two memory figures: the proportional set size (PSS), where a page that n
// processes map counts 1/n in each, and the private set (USS), the pages no
// other process maps. Both move with what else runs on the machine: other
// programs' WebKit processes map the same library pages, which then count
// in shares (PSS) or not at all (USS), so a busy machine shrinks the figures
// of both sides. Compare the sides only within one run. The goal is judged
// on PSS; USS shows what each side holds on its own, the pages of its
// libraries that nobody else touches included. The third figure does not
// move with the machine: the footprint, every resident page of the process
// tree counted once, as if nothing else ran (read as root only; 0
// otherwise).
//
// --also <program> (any number of times) measures another build of the
// client in the same rounds (another checkout's, or this one's before a
// change), with its own ratios to the same bare window: the way to compare
// builds at one machine load. It shares the home of this build's client.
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
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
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
  int64_t footprintKb = 0;
  std::vector<ProcessMemory> processes;
};

// A "Name:   123 kB" field of /proc/<pid>/smaps_rollup, 0 when missing.
int64_t smapsField(const std::string& text, const char* name) {
  const std::string key = std::string("\n") + name + ":";
  const size_t at = text.find(key);
  return at == std::string::npos ? 0 : std::strtoll(text.c_str() + at + key.size(), nullptr, 10);
}

// The resident pages of the processes, each counted once however many of
// them map it, by the physical page numbers of /proc/<pid>/pagemap (which
// only root can read: 0 otherwise). Unlike PSS and USS it does not depend on
// what other programs map. Only the areas with resident pages are read.
int64_t footprintKb(const std::vector<int>& pids) {
  constexpr uint64_t kPage = 4096;
  constexpr uint64_t kPresent = 1ull << 63;
  constexpr uint64_t kFrameMask = (1ull << 55) - 1;
  std::unordered_set<uint64_t> frames;
  std::vector<uint64_t> entries;
  for (int pid : pids) {
    const std::string dir = "/proc/" + std::to_string(pid);
    const int pagemap = ::open((dir + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (pagemap < 0)
      continue;
    std::istringstream smaps(readFile(dir + "/smaps"));
    uint64_t start = 0, end = 0;
    for (std::string line; std::getline(smaps, line);) {
      unsigned long long a = 0, b = 0;
      long long rss = 0;
      if (std::sscanf(line.c_str(), "%llx-%llx ", &a, &b) == 2) {
        start = a;
        end = b;
      } else if (std::sscanf(line.c_str(), "Rss: %lld kB", &rss) == 1 && rss > 0 && end > start) {
        entries.resize((end - start) / kPage);
        const ssize_t n = ::pread(pagemap, entries.data(), entries.size() * 8, off_t(start / kPage * 8));
        for (ssize_t i = 0; i < n / 8; ++i)
          if ((entries[i] & kPresent) && (entries[i] & kFrameMask))
            frames.insert(entries[i] & kFrameMask);
      }
    }
    ::close(pagemap);
  }
  return int64_t(frames.size() * (kPage / 1024));
}

void measureMemory(int root, Figures& f) {
  const std::vector<int> tree = processTree(root);
  f.footprintKb = footprintKb(tree);
  for (int pid : tree) {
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

bool runClient(const char* program, const BenchHome& home, const fs::path& output, double settle, Figures& f) {
  std::error_code ec;
  fs::remove(home.programLog(), ec);
  const int64_t t0 = wallMs();
  const pid_t client = spawn({program}, home.env, -1, output);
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
  std::printf("  %-22s start %8.0f ms   PSS %7.1f MB   USS %7.1f MB   footprint %7.1f MB"
              "   (PSS/USS by process:",
              label, f.startMs, f.pssKb / 1024.0, f.ussKb / 1024.0, f.footprintKb / 1024.0);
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
  std::vector<const char*> also;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--settle") == 0)
      settle = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--also") == 0)
      also.push_back(argv[i + 1]);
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
  std::vector<std::vector<Figures>> others(also.size());
  std::vector<double> loads;
  for (int round = 1; round <= rounds; ++round) {
    loads.push_back(loadAverage());
    std::printf("\nRound %d of %d (memory after %.0f s idle; load average %.1f)\n", round, rounds, settle,
                loads.back());
    Figures client;
    Figures window;
    std::vector<Figures> otherClients(also.size());
    std::vector<std::function<bool()>> sides = {
        [&] {
          if (!runClient(QRV_PROGRAM, home, clientOutput, settle, client))
            return false;
          printRound("Quorvane", client);
          return true;
        },
        [&] {
          if (!runBare(home, bareOutput, settle, window))
            return false;
          printRound("bare WebKitGTK window", window);
          return true;
        }};
    for (size_t k = 0; k < also.size(); ++k)
      sides.push_back([&, k] {
        if (!runClient(also[k], home, clientOutput, settle, otherClients[k]))
          return false;
        const std::string label = "--also " + std::to_string(k + 1);
        printRound(label.c_str(), otherClients[k]);
        return true;
      });
    // Each round starts one side further on: with two sides, odd rounds
    // start with the client and even ones with the bare window.
    for (size_t i = 0; i < sides.size(); ++i)
      if (!sides[(i + size_t(round) - 1) % sides.size()]())
        return 1;
    std::fflush(stdout);
    ours.push_back(client);
    bare.push_back(window);
    for (size_t k = 0; k < also.size(); ++k)
      others[k].push_back(otherClients[k]);
  }

  std::printf("\nMedians of %d rounds   Quorvane       bare window     ratio (median of the rounds')"
              "   load average %.1f-%.1f\n",
              rounds, *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
  printRatio("start", ours, bare, [](const Figures& f) { return f.startMs; }, "ms", true);
  printRatio("PSS", ours, bare, [](const Figures& f) { return f.pssKb / 1024.0; }, "MB", true);
  printRatio("USS", ours, bare, [](const Figures& f) { return f.ussKb / 1024.0; }, "MB", false);
  printRatio("footprint", ours, bare, [](const Figures& f) { return f.footprintKb / 1024.0; }, "MB", false);
  for (size_t k = 0; k < also.size(); ++k) {
    std::printf("\n--also %zu: %s\n", k + 1, also[k]);
    printRatio("start", others[k], bare, [](const Figures& f) { return f.startMs; }, "ms", true);
    printRatio("PSS", others[k], bare, [](const Figures& f) { return f.pssKb / 1024.0; }, "MB", true);
    printRatio("USS", others[k], bare, [](const Figures& f) { return f.ussKb / 1024.0; }, "MB", false);
    printRatio("footprint", others[k], bare, [](const Figures& f) { return f.footprintKb / 1024.0; }, "MB",
               false);
  }
  return 0;
}
