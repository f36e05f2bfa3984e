// vond-sim: a simulated Vond service for the application's integration and end-to-end tests.
//
//   vond-sim [--home DIR] [--socket PATH] [--parent PID] [--scan-rate FILES_PER_SEC]
//            [--scan-files N] [--scan-count-ms MS] [--peer-uid UID]
//   vond-sim --control DIR [ORDER-JSON...]
//
// The first form serves until SIGTERM, SIGINT or SIGHUP (or until the process PID given with
// --parent is no longer its parent), then removes its socket files. The second sends orders to
// the sim that uses DIR (each argument, or each line of standard input when none is given) and
// prints each answer line; it exits with 0 when all were accepted, 1 when one was refused and 2
// when the sim cannot be reached. See README.md.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/paths.hpp"
#include "tests/sim/sim_server.hpp"
#include "tests/sim/sim_wire.hpp"

namespace {

using namespace vond;
using namespace vond::sim;

int usage(const std::string& why) {
  std::cerr << "vond-sim: " << why << "\n"
            << "usage: vond-sim [--home DIR] [--socket PATH] [--parent PID] [--scan-rate R]\n"
            << "                [--scan-files N] [--scan-count-ms MS] [--peer-uid UID]\n"
            << "       vond-sim --control DIR [ORDER-JSON...]\n";
  return 2;
}

template <class T>
bool number(const std::string& text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

int control_client(const std::string& folder, std::vector<std::string> orders) {
  if (orders.empty())
    for (std::string line; std::getline(std::cin, line);)
      if (!line.empty()) orders.push_back(line);
  int status = 0;
  for (const auto& order : orders) {
    auto r = exchange(control_socket_path(folder), order);
    if (!r) {
      std::cerr << "vond-sim: " << r.error() << "\n";
      return 2;
    }
    std::cout << *r << std::flush;
    auto answer = parse_json(*r);
    const Json* ok = answer ? answer->find("ok") : nullptr;
    if (!ok || !ok->is_bool() || !ok->as_bool()) status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> home, socket;
  std::optional<pid_t> parent;
  std::optional<uid_t> peer_uid;
  ScanConfig scan;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") return usage("a simulated Vond service"), 0;
    if (a == "--control") {
      if (i + 1 >= args.size()) return usage("--control needs a folder");
      return control_client(args[i + 1], std::vector<std::string>(args.begin() + static_cast<long>(i) + 2, args.end()));
    }
    if (i + 1 >= args.size()) return usage(a + " needs a value or is unknown");
    const std::string& v = args[++i];
    if (a == "--home") {
      home = v;
    } else if (a == "--socket") {
      socket = v;
    } else if (a == "--parent") {
      pid_t p = 0;
      if (!number(v, p)) return usage("--parent needs a process id");
      parent = p;
    } else if (a == "--peer-uid") {
      uid_t u = 0;
      if (!number(v, u)) return usage("--peer-uid needs a user id");
      peer_uid = u;
    } else if (a == "--scan-rate") {
      char* end = nullptr;
      scan.rate = std::strtod(v.c_str(), &end);
      if (v.empty() || *end || scan.rate < 0) return usage("--scan-rate needs a number of files per second");
    } else if (a == "--scan-files") {
      uint64_t n = 0;
      if (!number(v, n)) return usage("--scan-files needs a count");
      scan.files = n;
    } else if (a == "--scan-count-ms") {
      if (!number(v, scan.count_ms)) return usage("--scan-count-ms needs milliseconds");
    } else {
      return usage("unknown option " + a);
    }
  }

  if (!home) {
    if (auto h = env_bytes("VOND_HOME"); h && !h->empty()) home = *h;
    else if (socket) home = std::string(path_parent(*socket).value_or(""));
    else return usage("no folder: give --home or --socket, or set VOND_HOME");
  }
  if (peer_uid && ::geteuid() != 0) return usage("--peer-uid needs root");

  // Signals go to the main thread's sigwait only; writes to a closed peer must not end the process.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (parent && ::getppid() != *parent) return 0;  // the parent is already gone

  Model model(home_dir().value_or("/Users/user"), now_ms());
  model.set_scan_config(scan);
  Server server({*home, socket.value_or(service_socket_path(*home)), peer_uid}, std::move(model));
  if (auto r = server.open(); !r) {
    std::cerr << "vond-sim: " << r.error() << "\n";
    server.remove_sockets();
    return 1;
  }
  server.start();
  if (parent) {
    pid_t watched = *parent;
    std::thread([watched] {
      while (::getppid() == watched) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ::kill(::getpid(), SIGTERM);
    }).detach();
  }
  // Tests start many sims; only a person at a terminal needs to be told where it listens.
  if (::isatty(STDERR_FILENO))
    std::cerr << "vond-sim: listening at " << server.options().socket << " (control " << server.control_path()
            << ", pid " << ::getpid() << ")\n";

  int sig = 0;
  while (sigwait(&stop, &sig) != 0) {
  }
  server.remove_sockets();
  std::fflush(nullptr);
  _exit(0);
}
