// Catalog parsing and text rendering.
#include <benchmark/benchmark.h>

#include "i18n/i18n.hpp"

namespace {

using vond::ArgMap;
namespace i18n = vond::i18n;

// The one-time build that load_catalogs caches: all ten embedded catalogs.
void BM_ParseEmbeddedCatalogs(benchmark::State& state) {
  // The sources are gathered once, outside the timed loop, so each iteration times only
  // build_catalogs.
  auto sources = i18n::catalog_sources();
  int64_t bytes = 0;
  for (const auto& row : sources) bytes += static_cast<int64_t>(row.json.size());
  for (auto _ : state) {
    auto catalogs = i18n::build_catalogs(sources);
    // A failed build marks the run as errored with the builder's own message, instead of timing a
    // broken result.
    if (!catalogs) state.SkipWithError(catalogs.error().c_str());
    benchmark::DoNotOptimize(catalogs);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ParseEmbeddedCatalogs);

void BM_TextPlainKey(benchmark::State& state) {
  // The catalogs are loaded before the loop, so the timed calls to t() measure only lookup and
  // rendering, not the one-time build.
  i18n::load_catalogs();
  const ArgMap args;
  for (auto _ : state) benchmark::DoNotOptimize(i18n::t("ro", "act.open", args));
}
BENCHMARK(BM_TextPlainKey);

void BM_TextPluralKey(benchmark::State& state) {
  i18n::load_catalogs();
  // The count 102 feeds the plural key's n argument.
  const ArgMap args{{"n", "102"}};
  for (auto _ : state) benchmark::DoNotOptimize(i18n::t("ro", "clean.files", args));
}
BENCHMARK(BM_TextPluralKey);

void BM_TextAtArgument(benchmark::State& state) {
  i18n::load_catalogs();
  const ArgMap args{{"target", "@target.downloads"}};
  for (auto _ : state) benchmark::DoNotOptimize(i18n::t("ro", "notif.scanning", args));
}
BENCHMARK(BM_TextAtArgument);

}  // namespace

BENCHMARK_MAIN();
