// How long the client takes from its start to its main page loaded, and the
// memory of all its processes once idle, beside two yardsticks in the same
// run (under Xvfb when no display is set): a bare WebKitGTK window with an
// empty page, and Debian's chromium showing the client's main page (its HTML
// and style sheets, with the fonts they name, copied out of the program's UI
// archive; the page's script needs the native side and is left out) as an
// app window (--app=file://..., a private profile), the kind of desktop
// client built on a browser that users otherwise run. Each round starts the
// client against the local service, times it until its main window's page
// has finished loading (the log line "[command line] main window has been
// opened", written at that moment), lets it idle for --settle seconds (15 by
// default), sums the memory of its process tree (the program and the WebKit
// processes it starts) and stops it; the same for the bare window (until its
// page's load has finished) and the browser (until the page's load event has
// set the window's title). Only one side runs at a time, so that none shares
// pages with another; the side that goes first changes from round to round,
// so that a change of machine load within a round falls on each side as
// often. --rounds rounds (5 by default); the figures are the medians, beside
// their goals (at most 1.1x the bare window's and 0.5x the browser's).
// --no-browser leaves the browser out.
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
// What the client's PSS holds beyond the bare window's is then shown by
// process and mapping (the median round's of each side): the program's own
// file, its heap and anonymous memory, each library, the WebKit processes'
// shares.
//
// --also <program> (any number of times) measures another build of the
// client in the same rounds (another checkout's, or this one's before a
// change), with its own ratios to the same bare window: the way to compare
// builds at one machine load. It shares the home of this build's client.
//
// All sides keep their home from one round to the next, as a user's does;
// the first round is the first start. The goals are judged on the median of
// each round's ratio, the sides being measured within seconds of each
// other; each round notes the machine's load average. What the client, the
// local service, the bare window and the browser print goes to
// startup_bench-client.txt, -service.txt, -bare.txt and -browser.txt in the
// temporary folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "ProcessHarness.h"
#include "ui/engine/Archive.h"
#include "ui/pages/UIArchive.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>

namespace {

using namespace qrv_bench;

constexpr const char* kMainPageLoaded = "[command line] main window has been opened";
constexpr double kGoal = 1.1;
constexpr double kBrowserGoal = 0.5;
// The title the browser's page takes once its load event has run.
constexpr const char* kBrowserLoadedTitle = "qrv-startup-loaded";

struct ProcessMemory {
  int pid = 0;
  std::string comm;
  int64_t pssKb = 0;
  int64_t ussKb = 0;
};

// PSS in kB by "process: mapping": the tree's first process is "main", the
// others go by their name; a file mapping by its file's name, the side's own
// program as "[program]", anonymous memory as "[anon]".
using MappingPss = std::map<std::string, int64_t>;

struct Figures {
  double startMs = 0;
  int64_t pssKb = 0;
  int64_t ussKb = 0;
  int64_t footprintKb = 0;
  std::vector<ProcessMemory> processes;
  MappingPss mappings;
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

// Adds the PSS of each mapping of the process /proc/<pid>/smaps lists.
void addMappings(int pid, const std::string& process, MappingPss& out) {
  std::error_code ec;
  const std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  std::istringstream smaps(readFile("/proc/" + std::to_string(pid) + "/smaps"));
  std::string name;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long a = 0, b = 0;
    long long pss = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &a, &b) == 2) {
      // "start-end perms offset dev inode   path": the path is the sixth field.
      std::istringstream fields(line);
      std::string skip, path;
      for (int i = 0; i < 5; ++i)
        fields >> skip;
      std::getline(fields >> std::ws, path);
      if (path.empty())
        name = "[anon]";
      else if (path == exe)
        name = "[program]";
      else if (path[0] == '/')
        name = fs::path(path).filename().string();
      else
        name = path;
    } else if (std::sscanf(line.c_str(), "Pss: %lld kB", &pss) == 1) {
      out[process + ": " + name] += pss;
    }
  }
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
    addMappings(pid, pid == root ? "main" : m.comm, f.mappings);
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

// ---- The browser ----

// The client's main page as the browser shows it: its HTML with the script
// left out (it needs the program's native side) and, for the load's end, a
// load handler that sets the title; each style sheet it links, and the files
// (fonts) those name, copied out of the program's archive into `dir`. The
// page's file, or empty (reported) when the archive lacks one of them.
fs::path browserPage(const fs::path& dir) {
  auto archive = uie::Archive::open(Controllers::uiArchiveData());
  if (!archive) {
    std::fprintf(stderr, "the program's UI archive does not open\n");
    return {};
  }
  auto item = [&](const std::string& name, std::string& out) {
    const auto bytes = archive->read(name);
    out.assign(bytes.begin(), bytes.end());
    if (out.empty())
      std::fprintf(stderr, "the UI archive has no %s\n", name.c_str());
    return !out.empty();
  };
  auto write = [&](const std::string& name, const std::string& text) {
    const fs::path path = dir / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  };
  std::string html;
  if (!item("mainwindow.html", html))
    return {};
  for (size_t at; (at = html.find("<script")) != std::string::npos;) {
    const size_t end = html.find("</script>", at);
    if (end == std::string::npos)
      break;
    html.erase(at, end + 9 - at);
  }
  const std::string onload = std::string("<body onload=\"document.title='") + kBrowserLoadedTitle + "'\"";
  if (const size_t body = html.find("<body"); body != std::string::npos)
    html.replace(body, 5, onload);
  write("mainwindow.html", html);
  // The sheets: <link rel="stylesheet" href="...">, relative to the page.
  for (size_t at = 0; (at = html.find("href=\"", at)) != std::string::npos;) {
    at += 6;
    const std::string sheetName = html.substr(at, html.find('"', at) - at);
    std::string sheet;
    if (!item(sheetName, sheet))
      return {};
    write(sheetName, sheet);
    // url("...") in a sheet is relative to the sheet.
    const fs::path base = fs::path(sheetName).parent_path();
    for (size_t u = 0; (u = sheet.find("url(", u)) != std::string::npos;) {
      u += 4;
      const size_t end = sheet.find(')', u);
      std::string ref = sheet.substr(u, end - u);
      if (!ref.empty() && (ref.front() == '"' || ref.front() == '\''))
        ref = ref.substr(1, ref.size() - 2);
      if (ref.empty() || ref.rfind("data:", 0) == 0)
        continue;
      const std::string name = (base / ref).lexically_normal().string();
      std::string file;
      if (!item(name, file))
        return {};
      write(name, file);
    }
  }
  return dir / "mainwindow.html";
}

// A window on the display whose name is `title` (the browser's window takes
// its page's title, as _NET_WM_NAME in UTF-8).
bool windowTitled(Display* display, ::Window window, const char* title, int depth = 0) {
  // Interned on each connection: the server forgets its atoms when its last
  // client leaves, which happens between the rounds.
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long length = 0, after = 0;
  unsigned char* name = nullptr;
  if (XGetWindowProperty(display, window, netName, 0, 256, False, utf8, &type, &format, &length, &after, &name) ==
          Success &&
      name) {
    const bool match = type == utf8 && std::string(reinterpret_cast<char*>(name), length) == title;
    XFree(name);
    if (match)
      return true;
  }
  if (depth >= 2)
    return false;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  bool found = false;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i)
      found = windowTitled(display, children[i], title, depth + 1);
    if (children)
      XFree(children);
  }
  return found;
}

// Windows come and go while the tree is walked (the browser opens and drops
// helper windows as it starts): a window gone between the listing and the
// reading of its name is skipped instead of ending the bench.
int skipVanishedWindows(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow)
    return 0;
  char text[256];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "X error during the window walk: %s (request %d)\n", text, error->request_code);
  return 0;
}

// The browser: /usr/bin/chromium in app mode with a private profile in the
// bench's home (kept from round to round), timed until the page's load
// event has set the window's title. As root it must run without its sandbox.
bool runBrowser(const BenchHome& home, const fs::path& page, const fs::path& output, double settle,
                Figures& f) {
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return false;
  const auto previousHandler = XSetErrorHandler(skipVanishedWindows);
  std::vector<std::string> args = {"/usr/bin/chromium", "--app=file://" + page.string(),
                                   "--user-data-dir=" + (home.root() / "browser-profile").string(),
                                   "--no-first-run", "--no-default-browser-check", "--password-store=basic",
                                   "--window-size=1024,768"};
  if (::geteuid() == 0)
    args.push_back("--no-sandbox");
  const int64_t t0 = wallMs();
  const pid_t browser = spawn(args, home.env, -1, output);
  int64_t loaded = -1;
  const bool ok = browser > 0 && waitFor(
                                     [&] {
                                       if (!windowTitled(display, DefaultRootWindow(display), kBrowserLoadedTitle))
                                         return false;
                                       loaded = wallMs();
                                       return true;
                                     },
                                     std::chrono::seconds(120), std::chrono::milliseconds(10));
  XCloseDisplay(display);
  XSetErrorHandler(previousHandler);
  if (!ok) {
    std::fprintf(stderr, "the browser did not load its page (its output: %s)\n", output.c_str());
    stop(browser);
    return false;
  }
  f.startMs = double(loaded - t0);
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));
  measureMemory(browser, f);
  stop(browser);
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
// goal 0: none.
template <class Field>
void printRatio(const char* what, const std::vector<Figures>& ours, const std::vector<Figures>& bare,
                Field field, const char* unit, double goal) {
  std::vector<double> a, b, ratios;
  for (size_t i = 0; i < ours.size(); ++i) {
    a.push_back(field(ours[i]));
    b.push_back(field(bare[i]));
    ratios.push_back(b.back() > 0 ? a.back() / b.back() : 0.0);
  }
  const double ratio = median(ratios);
  std::printf("%-10s %10.1f %s %10.1f %s   %5.2fx", what, median(a), unit, median(b), unit, ratio);
  if (goal > 0)
    std::printf("   goal at most %.2fx: %s", goal, ratio <= goal ? "met" : "not met");
  else
    std::printf("   (no goal)");
  std::printf("   (rounds:");
  for (double r : ratios)
    std::printf(" %.2f", r);
  std::printf(")\n");
}

// The round whose PSS is the median of the side's.
const Figures& medianRound(const std::vector<Figures>& rounds) {
  std::vector<size_t> order(rounds.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rounds[a].pssKb < rounds[b].pssKb; });
  return rounds[order[order.size() / 2]];
}

// What the client's PSS holds beyond the bare window's: by process, then the
// mappings whose PSS differs most, largest first, and the rest together.
void printDifference(const Figures& ours, const Figures& bare) {
  std::map<std::string, int64_t> byProcess;
  std::map<std::string, std::pair<int64_t, int64_t>> both;
  for (const auto& [key, kb] : ours.mappings) {
    byProcess[key.substr(0, key.find(':'))] += kb;
    both[key].first += kb;
  }
  for (const auto& [key, kb] : bare.mappings) {
    byProcess[key.substr(0, key.find(':'))] -= kb;
    both[key].second += kb;
  }
  std::printf("\nThe client's PSS beyond the bare window's (median rounds: %.1f - %.1f MB = %+.1f MB)\n",
              ours.pssKb / 1024.0, bare.pssKb / 1024.0, (ours.pssKb - bare.pssKb) / 1024.0);
  std::printf("  by process (\"main\" is the program, or the bare window's own process):");
  for (const auto& [process, kb] : byProcess)
    std::printf("  %s %+.1f MB", process.c_str(), kb / 1024.0);
  std::printf("\n  by mapping (client, bare window, difference in MB):\n");
  std::vector<std::pair<int64_t, std::string>> rows;
  for (const auto& [key, kbs] : both)
    rows.emplace_back(kbs.first - kbs.second, key);
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::llabs(a.first) > std::llabs(b.first);
  });
  int64_t rest = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i >= 25) {
      rest += rows[i].first;
      continue;
    }
    const auto& kbs = both[rows[i].second];
    std::printf("    %-60s %8.1f %8.1f %+8.1f\n", rows[i].second.c_str(), kbs.first / 1024.0, kbs.second / 1024.0,
                rows[i].first / 1024.0);
  }
  std::printf("    %-60s %8s %8s %+8.1f\n", "the other mappings", "", "", rest / 1024.0);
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
  bool browser = true;
  for (int i = 1; i < argc; ++i)
    browser = browser && std::strcmp(argv[i], "--no-browser") != 0;
  ensureDisplay(argc, argv);

  BenchHome home("qrv-startup");
  const fs::path clientOutput = childOutputFile("startup_bench-client.txt");
  const fs::path serviceOutput = childOutputFile("startup_bench-service.txt");
  const fs::path bareOutput = childOutputFile("startup_bench-bare.txt");
  const fs::path browserOutput = childOutputFile("startup_bench-browser.txt");
  std::printf("The client's output goes to %s, the local service's to %s, the bare window's to %s, the "
              "browser's to %s\n",
              clientOutput.c_str(), serviceOutput.c_str(), bareOutput.c_str(), browserOutput.c_str());
  if (!home.startService(QRV_SOURCE_DIR, serviceOutput))
    return 1;
  fs::path page;
  if (browser && (page = browserPage(home.root() / "browser-page")).empty())
    return 1;

  std::vector<Figures> ours;
  std::vector<Figures> bare;
  std::vector<Figures> browsers;
  std::vector<std::vector<Figures>> others(also.size());
  std::vector<double> loads;
  for (int round = 1; round <= rounds; ++round) {
    loads.push_back(loadAverage());
    std::printf("\nRound %d of %d (memory after %.0f s idle; load average %.1f)\n", round, rounds, settle,
                loads.back());
    Figures client;
    Figures window;
    Figures app;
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
    if (browser)
      sides.push_back([&] {
        if (!runBrowser(home, page, browserOutput, settle, app))
          return false;
        printRound("chromium --app", app);
        return true;
      });
    for (size_t k = 0; k < also.size(); ++k)
      sides.push_back([&, k] {
        if (!runClient(also[k], home, clientOutput, settle, otherClients[k]))
          return false;
        const std::string label = "--also " + std::to_string(k + 1);
        printRound(label.c_str(), otherClients[k]);
        return true;
      });
    // Each round starts one side further on: with two sides, odd rounds
    // start with the client and even ones with the bare window; with more,
    // each goes first in turn.
    for (size_t i = 0; i < sides.size(); ++i)
      if (!sides[(i + size_t(round) - 1) % sides.size()]())
        return 1;
    std::fflush(stdout);
    ours.push_back(client);
    bare.push_back(window);
    browsers.push_back(app);
    for (size_t k = 0; k < also.size(); ++k)
      others[k].push_back(otherClients[k]);
  }

  std::printf("\nMedians of %d rounds   Quorvane       bare window     ratio (median of the rounds')"
              "   load average %.1f-%.1f\n",
              rounds, *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
  printRatio("start", ours, bare, [](const Figures& f) { return f.startMs; }, "ms", kGoal);
  printRatio("PSS", ours, bare, [](const Figures& f) { return f.pssKb / 1024.0; }, "MB", kGoal);
  printRatio("USS", ours, bare, [](const Figures& f) { return f.ussKb / 1024.0; }, "MB", 0);
  printRatio("footprint", ours, bare, [](const Figures& f) { return f.footprintKb / 1024.0; }, "MB", 0);
  if (browser) {
    std::printf("\nMedians of %d rounds   Quorvane       chromium --app  ratio (median of the rounds')\n", rounds);
    printRatio("start", ours, browsers, [](const Figures& f) { return f.startMs; }, "ms", kBrowserGoal);
    printRatio("PSS", ours, browsers, [](const Figures& f) { return f.pssKb / 1024.0; }, "MB", kBrowserGoal);
    printRatio("USS", ours, browsers, [](const Figures& f) { return f.ussKb / 1024.0; }, "MB", 0);
    printRatio("footprint", ours, browsers, [](const Figures& f) { return f.footprintKb / 1024.0; }, "MB", 0);
  }
  printDifference(medianRound(ours), medianRound(bare));
  for (size_t k = 0; k < also.size(); ++k) {
    std::printf("\n--also %zu: %s\n", k + 1, also[k]);
    printRatio("start", others[k], bare, [](const Figures& f) { return f.startMs; }, "ms", kGoal);
    printRatio("PSS", others[k], bare, [](const Figures& f) { return f.pssKb / 1024.0; }, "MB", kGoal);
    printRatio("USS", others[k], bare, [](const Figures& f) { return f.ussKb / 1024.0; }, "MB", 0);
    printRatio("footprint", others[k], bare, [](const Figures& f) { return f.footprintKb / 1024.0; }, "MB", 0);
  }
  return 0;
}
