// One daemon_request exchange with the simulated service next to a bare exchange over the same
// socket (connect, write the same line, read to the line feed, close, no parsing), and their ratio:
// what the client adds on top of the socket round trip.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "service/client.hpp"
#include "service/request.hpp"
#include "tests/sim/sim_control.hpp"

namespace {

using vond::service::Request;
namespace req = vond::service::req;

vond::sim::SimService* g_sim = nullptr;

const Request& request_for(int64_t which) {
  static const Request status = req::Status{};
  static const Request events = req::Events{100};
  return which == 0 ? status : events;
}

// The same bytes the client writes, sent the plainest way.
size_t bare_exchange(const std::string& path, const std::string& line) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return 0;
  }
  (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  std::string reply;
  char buf[8192];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
    if (std::memchr(buf, '\n', static_cast<size_t>(n))) break;
  }
  ::close(fd);
  return reply.size();
}

void BM_DaemonRequest(benchmark::State& state) {
  const Request& request = request_for(state.range(0));
  for (auto _ : state) {
    auto r = vond::service::daemon_request(request);
    if (!r.ok()) {
      state.SkipWithError("daemon_request failed");
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}

void BM_BareExchange(benchmark::State& state) {
  const std::string path = g_sim->socket_path();
  const std::string line = vond::service::write_request(request_for(state.range(0))).value() + "\n";
  for (auto _ : state) {
    size_t n = bare_exchange(path, line);
    if (n == 0) {
      state.SkipWithError("bare exchange failed");
      break;
    }
    benchmark::DoNotOptimize(n);
  }
}

// 0: status, 1: events with limit 100.
BENCHMARK(BM_DaemonRequest)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_BareExchange)->Arg(0)->Arg(1)->UseRealTime();

// Keeps the times per iteration of each run (the median when repetitions are asked for) so the
// ratios can be printed at the end. Real time includes the sim's share of the round trip; CPU
// time is this process alone, the client's own cost.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.error_occurred || run.iterations <= 0) continue;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      auto& slot = times_[run.run_name.str()];
      if (median || !slot.median) {
        const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
        slot = {run.GetAdjustedRealTime() / unit, run.GetAdjustedCPUTime() / unit, median};
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const char* arg : {"0", "1"}) {
      auto client = times_.find(std::string("BM_DaemonRequest/") + arg + "/real_time");
      auto bare = times_.find(std::string("BM_BareExchange/") + arg + "/real_time");
      if (client == times_.end() || bare == times_.end()) continue;
      const auto& c = client->second;
      const auto& b = bare->second;
      std::printf("%s: daemon_request %.1f us real / %.1f us cpu, bare exchange %.1f us real / %.1f us cpu, "
                  "ratio %.2f real / %.2f cpu\n",
                  arg[0] == '0' ? "status" : "events(100)", c.real * 1e6, c.cpu * 1e6, b.real * 1e6, b.cpu * 1e6,
                  c.real / b.real, c.cpu / b.cpu);
    }
  }

 private:
  struct Times {
    double real = 0;
    double cpu = 0;
    bool median = false;
  };
  std::map<std::string, Times> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Outside ctest VOND_SIM is unset: use the sim built next to this program.
  std::string sim_binary;
  if (!std::getenv("VOND_SIM")) {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      std::string dir(self, static_cast<size_t>(n));
      sim_binary = dir.substr(0, dir.rfind('/')) + "/../tests/sim/vond-sim";
    }
  }
  vond::sim::SimService sim(sim_binary);
  if (auto started = sim.start(); !started.ok()) {
    std::fprintf(stderr, "cannot start the simulated service: %s\n", started.error().c_str());
    return 1;
  }
  g_sim = &sim;
  // Give the events answer something to carry.
  for (int i = 0; i < 100; ++i)
    (void)sim.add_event(vond::Json::object({{"kind", "detection"},
                                            {"code", "ev.detection"},
                                            {"args", vond::Json::object({{"threat", "EICAR"}, {"path", "/tmp/x"}})},
                                            {"path", "/tmp/x"},
                                            {"threat", "EICAR"},
                                            {"action", "quarantined"}}));
  ::setenv("VOND_HOME", sim.folder().c_str(), 1);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
