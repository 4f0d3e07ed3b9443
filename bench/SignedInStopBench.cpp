// How soon a signed-in program ends after SIGTERM. Each round starts the
// Release program against the local service in the same home, signs it in
// on its home screen when it did not start signed in, waits for its phone to
// be ready, sends SIGTERM and times the end two ways: by the program's own
// log, from the close's first line ("[exit] Application close. Exiting") to
// its last line, and by the wall clock, from SIGTERM until the process has
// ended. Reports the medians of --rounds rounds (10 by default) beside the
// goal (at most 1000 ms by the program's clock), and, for the slowest round,
// the waits of 100 ms or more between its log lines after the close.
//
// Runs on a private PulseAudio daemon with null sinks, under Xvfb when no
// display is set; starts the local service and the program itself.
// --keep keeps the home.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ProcessHarness.h"
#include "ProgramControl.h"
#include "SignedInPrograms.h"
#include "TwoProgramSound.h"
#include "qrv_test/PulseDaemon.h"

using namespace qrv_bench;

namespace {

constexpr const char* kCloseLine = "[exit] Application close. Exiting";

struct Round {
  bool startedSignedIn = false;
  double ownMs = -1;   // the close's first line to the last line
  double wallMs = -1;  // SIGTERM to the process's end
  std::string waits;   // the gaps of 100 ms or more after the close
};

// The program's own figures from the part of its log this round wrote.
void readStop(const std::string& text, Round& round) {
  const size_t close = text.find(kCloseLine);
  if (close == std::string::npos)
    return;
  const size_t lineStart = text.rfind('\n', close);
  std::optional<double> began, last;
  double before = 0;
  for (size_t at = lineStart == std::string::npos ? 0 : lineStart + 1; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (const std::optional<double> t = stampOf(line)) {
      if (!began)
        began = before = *t;
      if (*t - before >= 100)
        round.waits += "  " + std::to_string(static_cast<long long>(*t - before)) + " ms, then: " + line + "\n";
      before = *t;
      last = t;
    }
    if (end == std::string::npos)
      break;
    at = end + 1;
  }
  if (began && last)
    round.ownMs = *last - *began;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 10;
  bool keep = false;
  for (int i = 1; i < argc; ++i)
    keep = keep || std::strcmp(argv[i], "--keep") == 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::max(1, std::atoi(argv[i + 1]));
  ensureDisplay(argc, argv);

  qrv_test::PulseDaemon pulse(twoProgramSinks(), 0);
  if (!pulse.error().empty()) {
    std::fprintf(stderr, "no sound server: %s\n", pulse.error().c_str());
    return 1;
  }
  BenchHome home("qrv-stop-bench");
  if (!home.startService(QRV_SOURCE_DIR, home.root() / "service.txt"))
    return 1;
  std::printf("A signed-in program's end after SIGTERM, %d rounds\n", rounds);

  std::vector<Round> done;
  for (int r = 0; r < rounds; ++r) {
    Round round;
    Program program;
    // The start is seen in the log, so each round's program writes a log of
    // its own; the home, the sign-in kept included, stays.
    std::error_code ec;
    fs::rename(home.root() / ".qrv" / "QRV.log", home.root() / ".qrv" / ("QRV.round-" + std::to_string(r) + ".log"),
               ec);
    fs::remove(home.root() / "control.sock", ec);
    if (!startProgram(program, home, home.root(), "AIn-Mic", "AOut"))
      break;
    round.startedSignedIn =
        answerOf(program.control, "main",
                 "const end = performance.now() + 5000;"
                 "while (performance.now() < end) {"
                 "  if (document.getElementById('account-email')) return 'in';"
                 "  await new Promise((r) => setTimeout(r, 50));"
                 "}"
                 "return 'out';") == "in";
    const auto signedIn = signInOnHome(program.control, "demo@quorvane.test", "demo-password");
    const std::string ready =
        answerOf(program.control, "main",
                 "const end = performance.now() + 60000;"
                 "while (performance.now() < end) {"
                 "  if ((await (await ScriptOM.phone).getState())?.ready === true) return 'ready';"
                 "  await new Promise((r) => setTimeout(r, 50));"
                 "}"
                 "return 'not ready';");
    if (!signedIn || *signedIn != "in" || ready != "ready") {
      std::fprintf(stderr, "round %d: not signed in with its phone ready (%s, %s; log: %s)\n", r + 1,
                   signedIn ? signedIn->c_str() : "no answer", ready.c_str(), program.log().c_str());
      stop(program.pid);
      break;
    }
    const size_t from = readFile(program.log()).size();
    const auto asked = std::chrono::steady_clock::now();
    ::kill(program.pid, SIGTERM);
    const bool ended = waitFor([&] { return ::waitpid(program.pid, nullptr, WNOHANG) == program.pid; },
                               std::chrono::seconds(60), std::chrono::milliseconds(5));
    if (!ended) {
      std::fprintf(stderr, "round %d: the program runs on a minute after SIGTERM\n", r + 1);
      stop(program.pid);
      break;
    }
    round.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    readStop(readFile(program.log()).substr(from), round);
    std::printf("round %2d (%s): %6.0f ms by its own clock, %6.0f ms to its end\n", r + 1,
                round.startedSignedIn ? "started signed in" : "signed in during the run", round.ownMs,
                round.wallMs);
    done.push_back(round);
  }

  std::vector<double> own, wall;
  for (const Round& r : done) {
    own.push_back(r.ownMs);
    wall.push_back(r.wallMs);
  }
  std::printf("\n");
  report("The close to the last log line", own, "rounds");
  report("SIGTERM to the process's end", wall, "rounds");
  int status = 0;
  if (own.empty() || medianOf(own) < 0) {
    status = 1;
  } else {
    std::printf("Median by its own clock: %.0f ms (goal: at most 1000 ms)\n", medianOf(own));
    const auto slowest =
        std::max_element(done.begin(), done.end(), [](const Round& a, const Round& b) { return a.ownMs < b.ownMs; });
    if (!slowest->waits.empty())
      std::printf("The slowest round's waits after the close:\n%s", slowest->waits.c_str());
  }
  if (keep) {
    const fs::path kept = fs::temp_directory_path() / ("stop-bench-kept-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::copy(home.root(), kept, fs::copy_options::recursive, ec);
    std::printf("Copied to %s\n", kept.c_str());
  }
  return status;
}
