// The problem report's gzip of a 64 MB log (the one the report uploads as
// ".gz"), beside `gzip -6` on the same file in the same run. The log is
// written once into the temporary folder: lines as the client's logger
// writes them (time, thread, level, a tag and a message with ids, counters
// and addresses), varied from a fixed seed so that the compression has as
// much to find as in a real log. Each side writes its own .gz, which is
// checked to be a gzip stream; the figures are the medians of the
// repetitions, and the ratio ours / gzip (goal: at most 1.0).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "utils/ZipLib.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr size_t kLogBytes = 64u << 20;
constexpr double kGoal = 1.0;

fs::path folder() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("report_gzip_bench-" + std::to_string(getpid()));
    fs::create_directories(p);
    return p;
  }();
  return path;
}

const fs::path& logFile() {
  static const fs::path path = [] {
    const fs::path p = folder() / "quorvane.log";
    std::mt19937 random(20261229);
    const char* levels[] = {"INF", "INF", "INF", "DBG", "DBG", "WRN", "ERR"};
    const char* tags[] = {"[MeetingController]", "[ChatSession]", "[HTTPLoader]", "[VideoBridge]",
                          "[AudioDevices]", "[SettingsController]", "[Conference]", "[PhoneController]"};
    const char* texts[] = {"state changed from %u to %u",
                           "request https://api.quorvane.test/v1/meetings/%u answered %u",
                           "leg %u joined with %u streams",
                           "packet loss %u.%02u%% on ssrc %u",
                           "device list changed: %u inputs, %u outputs",
                           "reconnecting in %u ms (attempt %u)",
                           "sent %u bytes to 10.%u.%u.%u:3478",
                           "task %u finished in %u ms"};
    std::string text;
    text.reserve(kLogBytes + 256);
    unsigned ms = 0;
    char line[256];
    while (text.size() < kLogBytes) {
      ms += random() % 40;
      const unsigned a = random() % 100000, b = random() % 1000, c = random() % 256, d = random() % 256;
      int n = std::snprintf(line, sizeof line, "2026-12-29 07:%02u:%02u.%03u [%5u] %s %s ", (ms / 60000) % 60,
                            (ms / 1000) % 60, ms % 1000, 4000 + unsigned(random() % 12), levels[random() % 7],
                            tags[random() % 8]);
      n += std::snprintf(line + n, sizeof line - size_t(n), texts[random() % 8], a, b, c, d);
      line[n++] = '\n';
      text.append(line, size_t(n));
    }
    text.resize(kLogBytes);
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }();
  return path;
}

bool isGzip(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char head[2] = {};
  return in.read(reinterpret_cast<char*>(head), 2) && head[0] == 0x1f && head[1] == 0x8b &&
         fs::file_size(file) > 1024;
}

// The written file checked, its size and the speed as the run's counters.
void report(benchmark::State& state, const fs::path& target) {
  if (!isGzip(target))
    state.SkipWithError("no gzip stream written");
  state.counters["gz_MB"] = double(fs::file_size(target)) / (1 << 20);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLogBytes));
}

void reportGzip(benchmark::State& state) {
  const fs::path& source = logFile();
  const fs::path target = folder() / "ours.log.gz";
  for (auto _ : state) {
    if (!ZipLib::compress(source, target)) {
      state.SkipWithError("the report's gzip failed");
      return;
    }
  }
  report(state, target);
}

void gzipTool(benchmark::State& state) {
  const fs::path& source = logFile();
  const fs::path target = folder() / "gzip.log.gz";
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = {"/usr/bin/gzip", "-6", "-c", source.string()};
    std::vector<char*> args;
    for (std::string& w : words)
      args.push_back(w.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    int status = 1;
    const bool started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("gzip -6 failed");
      return;
    }
  }
  report(state, target);
}

BENCHMARK(reportGzip)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(gzipTool)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  logFile();  // written before the clock runs
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  const double ours = reporter.median("reportGzip");
  const double tool = reporter.median("gzipTool");
  if (ours > 0 && tool > 0)
    std::printf("\nGzip of a 64 MB log, median: ours %.1f ms, gzip -6 %.1f ms, %.2fx   goal at most %.1fx: %s\n",
                ours / 1e6, tool / 1e6, ours / tool, kGoal, ours / tool <= kGoal ? "met" : "not met");
  std::error_code ec;
  fs::remove_all(folder(), ec);
  return 0;
}
