#pragma once
// A started sim per test, and a raw client that keeps what the socket did.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "tests/sim/sim_control.hpp"
#include "tests/sim/sim_wire.hpp"

namespace vond::sim {

// What one raw exchange produced: every byte until the sim closed, or the receive error.
struct Exchange {
  std::string bytes;
  int error = 0;  // errno of a failed receive
};

inline Exchange raw_exchange(const std::string& socket, std::string_view line) {
  Exchange x;
  int fd = connect_unix(socket);
  if (fd < 0) {
    x.error = errno;
    return x;
  }
  std::string out = std::string(line) + "\n";
  if (!send_all(fd, out)) x.error = errno;
  char buf[65536];
  while (x.error == 0) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) x.error = errno;
    if (n <= 0) break;
    x.bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return x;
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sim.start()) << "start failed"; }

  Json call_ok(const Json& request) {
    auto r = sim.call(request);
    EXPECT_TRUE(r.ok()) << request.dump() << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Json();
  }
  Json status() { return call_ok(Json::object({{"cmd", "status"}})); }
  Json events(std::optional<uint64_t> limit = std::nullopt) {
    return call_ok(Json::object({{"cmd", "events"}, {"limit", limit ? Json(*limit) : Json()}}));
  }

  SimService sim;
};

}  // namespace vond::sim
