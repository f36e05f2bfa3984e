// Misbehaviour that a hostile service run needs: a flood of array elements made on the fly, and
// slow answers that release cuts short like silent ones.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "tests/simtest/support/sim_fixture.hpp"

namespace vond::sim {
namespace {

// Checks two hostile behaviours of the sim. The first is a flood reply that streams a JSON array
// of "0," pairs to a pending request. The second is a normal reply trickled out one byte at a
// time, which a release order must cut off. held asks the control channel, through a ping order,
// how many connections the service is holding. wait_held polls that number so tests can wait until
// the service notices a client leaving or a release.
constexpr std::string_view kPending = R"({"cmd":"pending"})";

uint64_t held(const SimService& sim) { return sim.order(Json::object({{"order", "ping"}}))->find("held")->as_uint(); }

bool wait_held(const SimService& sim, uint64_t want) {
  // Tries up to 1000 times, 5 ms apart (about 5 s), and then lets one final check decide.
  for (int i = 0; i < 1000 && held(sim) != want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return held(sim) == want;
}

TEST_F(SimTest, FloodIsOneWellFormedArrayOfTheGivenSize) {
  // Odd sizes round down to whole "0," pairs.
  for (uint64_t size : {0u, 8u, 9u}) {
    ASSERT_TRUE(sim.behave(Json::object({{"kind", "flood"}, {"size", size}})));
    auto x = raw_exchange(sim.socket_path(), kPending);
    const std::string elements = size >= 8 ? "0,0,0,0," : "";
    EXPECT_EQ(x.bytes, "{\"ok\":true,\"data\":[" + elements + "0]}\n") << size;
    // Drops the trailing newline before parsing, since the reply is one JSON line.
    auto parsed = parse_json(std::string_view(x.bytes).substr(0, x.bytes.size() - 1));
    ASSERT_TRUE(parsed) << size;
    // The element count is size/2 + 1. A size of 0 gives 1 element, and sizes 8 and 9 both give 5
    // (four pairs plus the final 0).
    EXPECT_EQ(parsed->find("data")->as_array().size(), size / 2 + 1);
  }
}

TEST_F(SimTest, FloodEndsWhenTheClientLeaves) {
  // A size of 2^40 bytes cannot finish during the test, so only the client closing can end the
  // answer.
  ASSERT_TRUE(sim.behave(Json::object({{"kind", "flood"}, {"size", uint64_t{1} << 40}})));
  int fd = connect_unix(sim.socket_path());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(send_all(fd, std::string(kPending) + "\n"));
  char buf[4096];
  size_t got = 0;
  // Reading 1 MiB shows the flood is being streamed while the connection is still counted as held.
  while (got < (1u << 20)) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  EXPECT_EQ(held(sim), 1u);
  ::close(fd);
  EXPECT_TRUE(wait_held(sim, 0));
  EXPECT_EQ(raw_exchange(sim.socket_path(), kPending).bytes, "{\"ok\":true,\"data\":[]}\n");
}

TEST_F(SimTest, ReleaseCutsASlowAnswerShort) {
  // Each one-byte chunk is followed by a 60 s gap, far longer than the test waits, so only the
  // release can end the answer.
  ASSERT_TRUE(sim.behave(Json::object({{"kind", "normal"}, {"chunk", 1}, {"gap_ms", 60000}})));
  int fd = connect_unix(sim.socket_path());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(send_all(fd, std::string(kPending) + "\n"));
  char c;
  ASSERT_EQ(::recv(fd, &c, 1, 0), 1);  // the first byte, then a long gap
  EXPECT_EQ(c, '{');
  ASSERT_TRUE(wait_held(sim, 1));
  auto released = sim.order(Json::object({{"order", "release"}}));
  ASSERT_TRUE(released);
  EXPECT_EQ(released->find("released")->as_uint(), 1u);
  pollfd p{fd, POLLIN, 0};
  // Waits up to 5 s for the socket to become readable. The recv that follows returns 0, an orderly
  // close, instead of the rest of the reply.
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  EXPECT_EQ(::recv(fd, &c, 1, 0), 0);  // ended without the rest
  ::close(fd);
  EXPECT_TRUE(wait_held(sim, 0));
}

}  // namespace
}  // namespace vond::sim
