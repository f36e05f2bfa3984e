// Starting, stopping and cleaning up after the simulated service.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/paths.hpp"
#include "tests/sim/sim_control.hpp"
#include "tests/sim/sim_wire.hpp"
#include "tests/simtest/support/sim_fixture.hpp"

namespace vond::sim {
namespace {

namespace fs = std::filesystem;

// Tests the SimService helper's lifecycle against the real sim binary. After start, both the
// service socket and the control socket exist in the sim's folder. stop ends the process and
// removes those sockets but keeps its request log readable. Destruction removes the sim's own
// files, and removes the folder too when the first start created it. process_alive probes a pid
// with signal 0. eventually polls a condition every 10 ms for about 5 s. fresh_dir gives an
// emptied per-process path under the temp directory. Further cases cover stale sockets, a busy
// folder, long paths, orphaning, a missing binary and probe connections.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0; }

bool eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 500; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last check after about 5 s of polling, so a condition that becomes true right at the end
  // still counts.
  return cond();
}

std::string fresh_dir(const std::string& name) {
  std::string d = path_join(temp_dir(), name + "-" + std::to_string(::getpid()));
  // Removes anything left by an earlier run with the same pid, so each test starts from a folder
  // that does not exist.
  fs::remove_all(d);
  return d;
}

TEST(SimLifecycle, StartListensAndDestructorLeavesNothing) {
  std::string folder;
  pid_t pid = -1;
  {
    SimService sim;
    ASSERT_TRUE(sim.start());
    folder = sim.folder();
    pid = sim.pid();
    EXPECT_TRUE(process_alive(pid));
    EXPECT_TRUE(fs::is_socket(sim.socket_path()));
    EXPECT_TRUE(fs::is_socket(sim.control_path()));
    EXPECT_EQ(sim.socket_path(), folder + "/vond.sock");
    auto reply = sim.ask(R"({"cmd":"status"})");
    ASSERT_TRUE(reply);
    // rfind with position 0 can match only at the start, so this checks that the reply begins with
    // the status prefix.
    EXPECT_EQ(reply->rfind(R"({"ok":true,"data":{"version":)", 0), 0u) << *reply;
  }
  EXPECT_FALSE(process_alive(pid));
  EXPECT_FALSE(fs::exists(folder));
}

TEST(SimLifecycle, StopRemovesSocketsButKeepsTheLogUntilDestruction) {
  std::string home = fresh_dir("vond-sim-keep");
  fs::create_directories(home);
  fs::path other = fs::path(home) / "ui.json";
  // This file was not made by the sim, so it must survive cleanup.
  std::ofstream(other) << "{}";
  {
    SimService sim;
    ASSERT_TRUE(sim.start(home));
    ASSERT_TRUE(sim.ask(R"({"cmd":"pending"})"));
    sim.stop();
    EXPECT_FALSE(sim.running());
    EXPECT_FALSE(fs::exists(home + "/vond.sock"));
    EXPECT_FALSE(fs::exists(home + "/control.sock"));
    // The log is still readable after stop, and it holds exactly the one request sent.
    EXPECT_EQ(sim.requests(), std::vector<std::string>{R"({"cmd":"pending"})"});
  }
  // A folder the test made survives with its own files; the sim's files are gone.
  EXPECT_TRUE(fs::exists(other));
  EXPECT_FALSE(fs::exists(home + "/requests.log"));
  fs::remove_all(home);
}

TEST(SimLifecycle, RestartOnTheSameFolderBeginsAfresh) {
  SimService sim;
  ASSERT_TRUE(sim.start());
  std::string folder = sim.folder();
  pid_t first = sim.pid();
  // The pause puts state in the model that a restart must not carry over.
  ASSERT_TRUE(sim.call(Json::object({{"cmd", "pause"}, {"minutes", 5u}})));
  sim.stop();
  ASSERT_TRUE(sim.start(folder));
  EXPECT_NE(sim.pid(), first);
  EXPECT_EQ(sim.folder(), folder);
  auto st = sim.call(Json::object({{"cmd", "status"}}));
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->find("paused_until")->is_null());
  // Only the request sent after the restart is logged, so the log was started afresh too.
  EXPECT_EQ(sim.requests(), std::vector<std::string>{R"({"cmd":"status"})"});
  sim.stop();
  // Still the folder the first start made, so the destructor removes it.
  EXPECT_TRUE(fs::exists(folder));
}

TEST(SimLifecycle, CreatesAMissingFolderAndRemovesItAfterwards) {
  std::string home = fresh_dir("vond-sim-made") + "/nested/home";
  {
    SimService sim;
    ASSERT_TRUE(sim.start(home));
    EXPECT_TRUE(fs::is_socket(home + "/vond.sock"));
  }
  EXPECT_FALSE(fs::exists(home));
  // home is two levels below the fresh directory, so going up twice removes everything this test
  // made.
  fs::remove_all(fs::path(home).parent_path().parent_path());
}

TEST(SimLifecycle, ReplacesAStaleSocketFile) {
  std::string home = fresh_dir("vond-sim-stale");
  fs::create_directories(home);
  // A socket file nobody listens on, as a crashed service leaves behind.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = home + "/vond.sock";
    // addr is zero-initialised, so the copied path ends with a terminator even though memcpy
    // copies none.
    std::memcpy(addr.sun_path, p.data(), p.size());
    // bind creates the socket file. Closing without calling listen leaves a file that nobody
    // listens on.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  SimService sim;
  ASSERT_TRUE(sim.start(home));
  EXPECT_TRUE(sim.ask(R"({"cmd":"status"})"));
  sim.stop();
  fs::remove_all(home);
}

TEST(SimLifecycle, RefusesAFolderWhereAnotherSimListens) {
  SimService first;
  ASSERT_TRUE(first.start());
  {
    SimService second;
    auto r = second.start(first.folder());
    ASSERT_FALSE(r);
    // The second sim's own exit status, 1, is reported in the start error text.
    EXPECT_NE(r.error().find("exited with status 1"), std::string::npos) << r.error();
  }
  // The failed one touched nothing of the first, which still serves.
  EXPECT_TRUE(first.ask(R"({"cmd":"status"})"));
  EXPECT_TRUE(first.order(Json::object({{"order", "ping"}})));
}

TEST(SimLifecycle, LongFolderMovesSocketsToTmpLikeTheClient) {
  // Adding 90 characters makes the path too long for a Unix socket address, so the sim must put
  // its socket somewhere else.
  std::string home = fresh_dir("vond-sim-long") + "/" + std::string(90, 'd');
  SimService sim;
  ASSERT_TRUE(sim.start(home));
  // The fallback name is /tmp/vond- followed by hex16 of the fnv1a64 hash of the folder path.
  std::string expected = "/tmp/vond-" + hex16(fnv1a64(home)) + ".sock";
  EXPECT_EQ(sim.socket_path(), expected);
  EXPECT_TRUE(fs::is_socket(expected));
  EXPECT_TRUE(sim.ask(R"({"cmd":"status"})"));
  sim.stop();
  EXPECT_FALSE(fs::exists(expected));
  // The parent of home is the fresh directory, and removing it also removes the long folder.
  fs::remove_all(fs::path(home).parent_path());
}

TEST(SimLifecycle, EndsWhenItsParentIsGone) {
  const char* sim_binary = std::getenv("VOND_SIM");
  ASSERT_NE(sim_binary, nullptr);
  std::string home = fresh_dir("vond-sim-orphan");
  // The shell starts the sim as its child, waits until it listens and exits, orphaning it.
  std::string cmd = "sh -c '\"" + std::string(sim_binary) + "\" --home \"" + home +
                    "\" --parent $$ 2>/dev/null & while [ ! -S \"" + home +
                    "/control.sock\" ]; do sleep 0.01; done; echo $!'";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  long pid = 0;
  // The pid printed by the shell is read, which confirms the sim got as far as listening.
  ASSERT_EQ(std::fscanf(p, "%ld", &pid), 1);
  ::pclose(p);
  ASSERT_GT(pid, 0);
  // It removes its sockets on the way out (whoever reaps it afterwards).
  EXPECT_TRUE(eventually([&] { return !fs::exists(home + "/vond.sock") && !fs::exists(home + "/control.sock"); }));
  fs::remove_all(home);
}

TEST(SimLifecycle, StartFailsClearlyWithoutAProgram) {
  // The program path does not exist, so start must fail and leave nothing running.
  SimService sim("/nonexistent/vond-sim");
  auto r = sim.start();
  ASSERT_FALSE(r);
  EXPECT_FALSE(sim.running());
}

TEST(SimLifecycle, ProbeConnectionsUseUpNoScriptedBehaviour) {
  SimService sim;
  ASSERT_TRUE(sim.start());
  ASSERT_TRUE(sim.reply_garbage());
  // This connection sends nothing and closes straight away.
  int fd = connect_unix(sim.socket_path());
  ASSERT_GE(fd, 0);
  ::close(fd);
  auto x = raw_exchange(sim.socket_path(), R"({"cmd":"status"})");
  // The scripted garbage reply was still waiting for the first real request, and only that request
  // was logged.
  EXPECT_EQ(x.bytes, "garbage\n");
  EXPECT_EQ(sim.requests(), std::vector<std::string>{R"({"cmd":"status"})"});
}

}  // namespace
}  // namespace vond::sim
