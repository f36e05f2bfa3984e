// The program's own command line: the control client that shell, node and python tests use,
// its exit statuses, option errors, and running as another user.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/simtest/support/sim_fixture.hpp"

namespace vond::sim {
namespace {

// Runs the sim program named by VOND_SIM through the shell and checks what its command line does.
// run_sim pipes a given stdin into the program and collects its stdout into a ProgramRun together
// with the decoded exit status. quote turns each argument into a single shell word. The
// control-client tests use the SimTest fixture's running service. They check that each order gets
// one answer line, that a refused order ends with status 1 and an unreachable service with 2, and
// that option errors also end with 2. The last test needs root and checks what --peer-uid does to
// the credentials seen on the socket.
struct ProgramRun {
  // Stays -1 when popen fails or the program did not exit normally, for example when a signal
  // ended it, so tests can tell that apart from any real exit code.
  int status = -1;
  std::string out;
};

// Wraps s in single quotes and replaces each embedded quote with '\'' (close the quote, add an
// escaped quote, reopen), so it's becomes 'it'\''s' and any text reaches the program as one
// argument with no shell expansion.
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the sim program with args (already quoted) through the shell, stdin from input.
ProgramRun run_sim(const std::string& args, const std::string& input = "") {
  // printf %s writes the input exactly, with no added newline and no escape processing. Stderr is
  // discarded, so out holds only the program's stdout.
  std::string cmd = "printf %s " + quote(input) + " | " + quote(std::getenv("VOND_SIM")) + " " + args + " 2>/dev/null";
  ProgramRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  // Reads until fread returns 0 at end of stream, so out gathers everything the program printed
  // before it closed its stdout.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  int st = ::pclose(p);
  // pclose returns a wait status, which is decoded here the same way as for a child process.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The two orders given as arguments are sent in turn. The first makes the next service connection
// answer with garbage, which the raw exchange then shows. The second adds one pending entry.
TEST_F(SimTest, ControlClientSendsEachOrderAndPrintsEachAnswer) {
  ProgramRun r = run_sim("--control " + quote(sim.folder()) + " " +
                  quote(R"({"order":"behave","kind":"garbage","cmd":"status"})") + " " +
                  quote(R"({"order":"pending_add","id":"q77"})"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\"ok\":true,\"data\":null}\n{\"ok\":true,\"data\":{\"id\":\"q77\"}}\n");
  EXPECT_EQ(raw_exchange(sim.socket_path(), R"({"cmd":"status"})").bytes, "garbage\n");
  EXPECT_EQ(status().find("pending")->as_uint(), 1u);
}

TEST_F(SimTest, ControlClientReadsOrdersFromStandardInput) {
  // The blank line between the two orders produces no answer, so two orders give exactly two
  // answer lines, and the ping's answer comes first.
  ProgramRun r = run_sim("--control " + quote(sim.folder()),
                  "{\"order\":\"ping\"}\n\n{\"order\":\"clear\",\"what\":[\"requests\"]}\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
  EXPECT_TRUE(r.out.starts_with("{\"ok\":true,\"data\":{\"pid\":")) << r.out;
}

TEST_F(SimTest, ControlClientExitStatusTellsRefusalFromUnreachable) {
  // A valid ping comes before an unknown order. The run still ends with status 1, and the refusal
  // text appears among the printed answers.
  ProgramRun refused = run_sim("--control " + quote(sim.folder()) + " " + quote(R"({"order":"ping"})") + " " +
                        quote(R"({"order":"fly"})"));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("unknown order fly"), std::string::npos);
  // No control socket exists under this folder, so the client exits with 2 and prints nothing.
  ProgramRun unreachable = run_sim("--control /nonexistent/vond-sim " + quote(R"({"order":"ping"})"));
  EXPECT_EQ(unreachable.status, 2);
  EXPECT_EQ(unreachable.out, "");
}

TEST(SimCli, RejectsBadOptions) {
  // Each case must end with status 2: an unknown option, a non-numeric parent, a negative rate,
  // and two options that are missing their value.
  for (const char* args : {"--bogus x", "--parent abc", "--scan-rate -1", "--scan-files", "--home"}) {
    ProgramRun r = run_sim(args);
    EXPECT_EQ(r.status, 2) << args;
  }
  // No folder: no --home, no --socket and no VOND_HOME.
  std::string cmd = "env -u VOND_HOME " + quote(std::getenv("VOND_SIM")) + " 2>/dev/null";
  // env -u removes VOND_HOME from the program's environment. std::system returns a wait status, so
  // WEXITSTATUS is applied to it.
  EXPECT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 2);
}

TEST(SimCli, PeerUidMakesClientsSeeAnotherUser) {
  // Switching to another uid needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to change user";
  SimService sim;
  ASSERT_TRUE(sim.start({}, {"--peer-uid", "65534"}));
  int fd = connect_unix(sim.socket_path());
  ASSERT_GE(fd, 0);
  ucred cred{};
  socklen_t len = sizeof cred;
  // SO_PEERCRED reports the credentials of the process at the other end of a connected Unix
  // socket, which here is the service as a client sees it.
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len), 0);
  EXPECT_EQ(cred.uid, 65534u);
  ::close(fd);
  // It still serves and takes orders.
  EXPECT_TRUE(sim.call(Json::object({{"cmd", "status"}})));
  EXPECT_TRUE(sim.reply_garbage());
}

}  // namespace
}  // namespace vond::sim
