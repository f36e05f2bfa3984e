// A page command's value on its way to the page: the dispatcher answers the call and the window's
// bridge turns the answer into the text the page gets (what the web engine is handed). The value
// here is a list of a large-file search's shape; its text grows with the argument (rows).
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "app/blocking_pool.hpp"
#include "app/dispatcher.hpp"
#include "base/json.hpp"
#include "platform/fake/fake_app.hpp"
#include "platform/gtk/bridge_script.hpp"

namespace {

using namespace vond;

Json rows(int64_t n) {
  Json list = Json::array();
  for (int64_t i = 0; i < n; ++i) {
    Json row = Json::object();
    row.set("path", Json("/home/user/Movies/holiday \"" + std::to_string(i) + "\"/clip-" + std::to_string(i) + ".mov"));
    row.set("bytes", Json(static_cast<uint64_t>(80'000'000 + i)));
    row.set("modified", Json(static_cast<uint64_t>(1'700'000'000 + i)));
    list.push_back(std::move(row));
  }
  return list;
}

void BM_ReplyToThePage(benchmark::State& state) {
  const Json value = rows(state.range(0));
  Json next;  // the body's value, made before each timed call
  const app::CommandTable table = {
      {"big", app::Run::Immediate, {}, [&](platform::App&, app::Args) -> Result<Json, Error> { return std::move(next); }}};
  platform::FakeApp fake;
  app::BlockingPool pool;
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    next = value;
    state.ResumeTiming();
    platform::CommandCall call("big", Json::object(), [&](platform::CommandAnswer answer) {
      const std::string text = platform::gtk::bridge_reply(std::move(answer));
      bytes = text.size();
      benchmark::DoNotOptimize(text.data());
    });
    app::dispatch(call, fake, table, pool);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_ReplyToThePage)->Arg(1000)->Arg(150000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
