// Reading JSON objects with many members. Both modes should grow linearly with the member count;
// the merging mode (page commands, ui.json) indexes member names while it reads.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.hpp"

namespace {

// {"k0":0,"k1":1,...}; with `repeat` every key comes a second time after the first pass.
std::string many_keys(int64_t n, bool repeat) {
  std::string text = "{";
  for (int pass = 0; pass < (repeat ? 2 : 1); ++pass)
    for (int64_t i = 0; i < n; ++i) {
      if (text.size() > 1) text += ',';
      text += "\"k" + std::to_string(i) + "\":" + std::to_string(i + pass);
    }
  text += '}';
  return text;
}

void run(benchmark::State& state, bool repeat, vond::JsonDuplicates mode) {
  const std::string text = many_keys(state.range(0), repeat);
  for (auto _ : state) {
    auto r = vond::parse_json(text, mode);
    if (!r) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(r);
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_DistinctKeysMerged(benchmark::State& state) { run(state, false, vond::JsonDuplicates::Merge); }
void BM_RepeatedKeysMerged(benchmark::State& state) { run(state, true, vond::JsonDuplicates::Merge); }
void BM_DistinctKeysKept(benchmark::State& state) { run(state, false, vond::JsonDuplicates::Keep); }

BENCHMARK(BM_DistinctKeysMerged)->RangeMultiplier(4)->Range(16, 1 << 17)->Complexity();
BENCHMARK(BM_RepeatedKeysMerged)->RangeMultiplier(4)->Range(16, 1 << 17)->Complexity();
BENCHMARK(BM_DistinctKeysKept)->RangeMultiplier(4)->Range(16, 1 << 17)->Complexity();

}  // namespace

BENCHMARK_MAIN();
