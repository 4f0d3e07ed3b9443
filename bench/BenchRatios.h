// A console reporter that also keeps each benchmark's median, so a bench can
// print our figure beside the reference's as a ratio after the usual table.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qrv_bench {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        m_medians[run.run_name.function_name +
                  (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
            run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Real time in nanoseconds by name and arguments ("BM_X/64/10"); 0 when it
  // did not run.
  double median(const std::string& name) const {
    auto it = m_medians.find(name);
    return it == m_medians.end() ? 0 : it->second;
  }
  // reference time / our time: above 1 means we are faster.
  void printRatio(const char* label, const std::string& ours, const std::string& reference) const {
    const double a = median(ours);
    const double b = median(reference);
    if (a > 0 && b > 0)
      std::printf("%-40s %12.3f ms %12.3f ms   %.2fx\n", label, a / 1e6, b / 1e6, b / a);
  }
  static void printRatioHeader(const char* ours, const char* reference) {
    std::printf("\nMedians (real time)                      %15s %15s   speed of ours\n", ours,
                reference);
  }

 private:
  std::map<std::string, double> m_medians;
};

// Runs the benchmarks selected on the command line with the reporter. The
// repetitions of ours and of the yardstick run interleaved in random order
// unless the command line says otherwise: on a machine shared with other
// work a slow spell then falls on both sides alike instead of on whichever
// ran during it, so the ratio holds from one run to the next.
inline void run(MedianReporter& reporter, int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  bool given = false;
  for (char* a : args) given = given || std::string(a).rfind("--benchmark_enable_random_interleaving", 0) == 0;
  if (!given) args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave);
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}

}  // namespace qrv_bench
