/*
 * Exercises claim_single_instance over a Unix socket at a per-test path. The first claim becomes
 * primary, and a later one hands its arguments and working folder to the primary's callback and
 * reports handed_over. Also checks that an ended or killed copy leaves the path free to claim,
 * that concurrent launches give one primary, and how instance_socket_path picks its folder.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>

#include "platform/single_instance.hpp"

namespace vond::platform {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the pattern must be a writable array; each test gets a
    // fresh folder, removed in TearDown.
    char pattern[] = "/tmp/vond-si-XXXXXX";
    dir = ::mkdtemp(pattern);
    path = dir + "/test.instance";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
  std::string path;
};

TEST_F(SingleInstanceTest, SecondLaunchHandsOverItsArgumentsAndFolder) {
  std::promise<std::pair<std::vector<std::string>, std::string>> got;
  // The promise carries the handed-over values from the callback, which may run on another thread,
  // back to the test.
  auto first = claim_single_instance(path, {"/A/vond-tray"}, "/", [&](std::vector<std::string> a, std::string cwd) {
    got.set_value({std::move(a), std::move(cwd)});
  });
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->primary);
  EXPECT_FALSE(first->handed_over);

  // The empty argument and the byte that is not valid UTF-8 check that arguments travel byte for
  // byte. This claim's own callback must never run.
  auto second = claim_single_instance(path, {"/A/vond-tray", "--background", "", "ü \xff"}, "/Users/ana",
                                      [](std::vector<std::string>, std::string) { ADD_FAILURE(); });
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_TRUE(second->handed_over);
  EXPECT_FALSE(second->primary);
  auto future = got.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto [args, cwd] = future.get();
  EXPECT_EQ(args, (std::vector<std::string>{"/A/vond-tray", "--background", "", "ü \xff"}));
  EXPECT_EQ(cwd, "/Users/ana");
}

TEST_F(SingleInstanceTest, ACopyThatEndedLeavesNoHandOver) {
  {
    // Scoped so the claim is destroyed before the next one, as when a copy exits normally.
    auto first = claim_single_instance(path, {}, "/", nullptr);
    ASSERT_TRUE(first.ok() && first->primary);
  }
  auto next = claim_single_instance(path, {}, "/", nullptr);
  ASSERT_TRUE(next.ok());
  EXPECT_TRUE(next->primary);
}

TEST_F(SingleInstanceTest, AStaleSocketIsReplaced) {
  // A socket file whose listener is gone, as a copy that was killed leaves it.
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(s);
  // Binding and then closing leaves a socket file that nothing listens on, and the claim must
  // still become primary.
  auto claim = claim_single_instance(path, {}, "/", nullptr);
  ASSERT_TRUE(claim.ok()) << claim.error();
  EXPECT_TRUE(claim->primary);
}

TEST_F(SingleInstanceTest, ManyLaunchesAtOnceLeaveOneRunningCopy) {
  std::vector<std::future<Result<InstanceClaim, std::string>>> launches;
  for (int i = 0; i < 6; ++i)
    launches.push_back(std::async(std::launch::async, [&] { return claim_single_instance(path, {}, "/", nullptr); }));
  int primaries = 0, handed = 0;
  // Each claim is kept, so none is released while later results are still being collected.
  std::vector<InstanceClaim> keep;
  for (auto& l : launches) {
    auto r = l.get();
    ASSERT_TRUE(r.ok()) << r.error();
    primaries += r->primary ? 1 : 0;
    handed += r->handed_over ? 1 : 0;
    keep.push_back(std::move(r).value());
  }
  EXPECT_EQ(primaries, 1);
  EXPECT_EQ(handed, 5);
}

TEST(InstanceSocketPath, InTheRuntimeFolder) {
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  std::string saved = old ? old : "";
  ::setenv("XDG_RUNTIME_DIR", "/tmp", 1);
  EXPECT_EQ(instance_socket_path("ro.brelvak.vond.ui"), "/tmp/ro.brelvak.vond.ui.instance");
  ::setenv("XDG_RUNTIME_DIR", "/nonexistent/run/user/1000", 1);  // a folder that is not there
  // A runtime folder that does not exist is not used, and neither is a relative one.
  EXPECT_EQ(instance_socket_path("x").rfind("/nonexistent", 0), std::string::npos);
  ::setenv("XDG_RUNTIME_DIR", "relative", 1);
  EXPECT_NE(instance_socket_path("x").rfind("relative", 0), 0u);
  // The fallback name puts the user id after a dash.
  EXPECT_TRUE(instance_socket_path("x").ends_with("x-" + std::to_string(getuid()) + ".instance"));
  std::string deep = "/tmp/" + std::string(100, 'd');
  std::filesystem::create_directories(deep);
  ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  // Under a 105-byte folder the full path would not fit in sun_path, so a shorter path under /tmp
  // in the dash form is used.
  std::string long_path = instance_socket_path("ro.brelvak.vond.ui");
  std::filesystem::remove(deep);
  EXPECT_LT(long_path.size(), 100u);
  EXPECT_EQ(long_path.rfind("/tmp/ro.brelvak.vond.ui-", 0), 0u);
  // Restores the variable as it was, or unsets it if it was unset.
  if (old)
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace vond::platform
