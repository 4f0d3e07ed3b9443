// Writes the same log lines through the project's file sink and through
// spdlog's synchronous file logger, each to a file of its own, in one run.
// Compare the items_per_second of the two.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/LogHandler.h"
#include "common/Logger.h"

namespace {

std::string benchFile(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("qrv_bench_") + std::to_string(getpid()) + "_" + name))
      .string();
}

void BM_QrvFileSink(benchmark::State& state) {
  static const std::string path = benchFile("qrv.log");
  static Log::Logger* logger = [] {
    Log::Logger* l = Log::Logger::instance();
    auto* sink = new Log::FileHandler("", false);
    sink->openFile(path, 0x1F, true);
    l->addHandler(sink);
    l->setThreadName("BENCH");
    return l;
  }();
  (void)logger;
  int64_t i = 0;
  for (auto _ : state) {
    // Every line differs, so repeat folding never skips one.
    LOG_INF("[bench] message number %lld with a little payload %s", static_cast<long long>(i++),
            "abcdefgh");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SpdlogFileSink(benchmark::State& state) {
  static std::shared_ptr<spdlog::logger> logger = [] {
    auto l = spdlog::basic_logger_mt("bench", benchFile("spdlog.log"), true);
    // The same fields as ours: time with milliseconds, thread, level, location.
    l->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%8t] [%L] [%15s:%#] %v");
    l->set_level(spdlog::level::info);
    return l;
  }();
  int64_t i = 0;
  for (auto _ : state) {
    SPDLOG_LOGGER_INFO(logger, "[bench] message number {} with a little payload {}", i++,
                       "abcdefgh");
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_QrvFileSink);
BENCHMARK(BM_SpdlogFileSink);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(benchFile("qrv.log"));
  std::filesystem::remove(benchFile("spdlog.log"));
  return 0;
}
