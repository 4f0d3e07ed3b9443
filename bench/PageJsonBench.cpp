// The pages' JSON reader (the page bridge's requests, the pages' state file)
// on one object with many keys: the case that used to cost a scan of the
// object per key. Reported per size, so the growth shows.
#include <benchmark/benchmark.h>

#include <string>

#include "ui/engine/Value.h"

namespace {

std::string objectWithKeys(int64_t keys) {
  std::string text = "{";
  for (int64_t i = 0; i < keys; ++i) {
    if (i) text += ',';
    text += "\"key" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + "}";
}

void parseObjectWithManyKeys(benchmark::State& state) {
  const std::string text = objectWithKeys(state.range(0));
  for (auto _ : state) {
    std::optional<uie::Value> v = uie::parseJson(text);
    if (!v) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(parseObjectWithManyKeys)->Arg(40'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
