/*
 * Tests InstanceHandOver, which asks a claim facility whether this launch becomes the running copy
 * or must hand its arguments and working folder to a copy already running. A fake facility records
 * what claim passes it and answers as told, covering both outcomes, a facility error and a working
 * folder that no longer exists. Once an app is attached to the running copy, each later launch
 * shows its window; launches heard before attach are held and show it once on attach. The last
 * test runs two instances through the socket facility in a temporary runtime folder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/instance_hand_over.hpp"
#include "platform/fake/fake_app.hpp"
#include "tests/support/temp_env.hpp"

namespace vond::app {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;
using Claimed = InstanceHandOver::Claimed;

// An empty SingleInstance the fake hands back as the claimed primary.
class RunningCopy final : public platform::SingleInstance {};

// The facility as the hand-over sees it: what it was given, and the answer it is told to give.
struct FakeFacility {
  // The closure captures this, so the facility must outlive any InstanceHandOver holding it.
  ClaimInstance claim() {
    return [this](const std::vector<std::string>& args, const std::string& cwd,
                  platform::HandOver on_hand_over) -> Result<platform::InstanceClaim, std::string> {
      ++claims;
      given_args = args;
      given_cwd = cwd;
      // The callback is kept so tests can play a later launch against the running copy.
      later_launch = std::move(on_hand_over);
      // An error is answered after the arguments are recorded, so a failing claim still counts and
      // can be inspected.
      if (error) return err(*error);
      platform::InstanceClaim c;
      c.handed_over = another_copy_runs;
      // Only a launch that becomes the running copy gets a primary object.
      if (!another_copy_runs) c.primary = std::make_unique<RunningCopy>();
      return c;
    };
  }

  bool another_copy_runs = false;
  std::optional<std::string> error;
  int claims = 0;
  std::vector<std::string> given_args;
  std::string given_cwd;
  platform::HandOver later_launch;
};

TEST(InstanceHandOver, ALaterLaunchHandsItsArgumentsAndFolderOverAndIsToldToExit) {
  FakeFacility facility;
  facility.another_copy_runs = true;
  InstanceHandOver hand_over(facility.claim());
  auto r = hand_over.claim({"/A/vond-tray", "--background"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Claimed::handed_over);
  EXPECT_EQ(facility.claims, 1);
  EXPECT_EQ(facility.given_args, (std::vector<std::string>{"/A/vond-tray", "--background"}));
  // The working folder is read by claim itself; the caller passes only the arguments.
  EXPECT_EQ(facility.given_cwd, std::filesystem::current_path().string());
}

TEST(InstanceHandOver, TheFirstLaunchBecomesTheRunningCopy) {
  FakeFacility facility;
  InstanceHandOver hand_over(facility.claim());
  auto r = hand_over.claim({"/A/vond-tray"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Claimed::running_copy);
  // Becoming the running copy registers a callback for later launches.
  EXPECT_TRUE(facility.later_launch);
}

TEST(InstanceHandOver, TheFacilitysErrorIsReturnedAsItIs) {
  FakeFacility facility;
  facility.error = "cannot listen on /run/user/1000/x.instance: Permission denied (os error 13)";
  InstanceHandOver hand_over(facility.claim());
  auto r = hand_over.claim({"/A/vond-tray"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), *facility.error);
}

// The working folder may be gone (removed while the shell stood in it): the launch still hands
// over, with an empty folder.
TEST(InstanceHandOver, AWorkingFolderThatCannotBeReadIsHandedOverEmpty) {
  // Keeps a descriptor to the current folder so the test can return to it after that folder is
  // removed.
  const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(back, 0);
  std::string gone;
  {
    TempDir dir;
    gone = dir.path() + "/gone";
    std::filesystem::create_directory(gone);
    ASSERT_EQ(::chdir(gone.c_str()), 0);
  }
  FakeFacility facility;
  facility.another_copy_runs = true;
  InstanceHandOver hand_over(facility.claim());
  auto r = hand_over.claim({"/A/vond-tray"});
  // Returns to the saved folder before any assertion, so a failure does not leave the process in
  // the removed one.
  const int restored = ::fchdir(back);
  ::close(back);
  ASSERT_EQ(restored, 0);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(facility.given_cwd, "");
}

class RunningCopyWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = hand_over.claim({"/A/vond-tray"});
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(*r, Claimed::running_copy);
  }
  // Plays a launch handed over with these arguments and a fixed working folder.
  void later_launch(std::vector<std::string> args) { facility.later_launch(std::move(args), "/Users/ana"); }

  FakeFacility facility;
  // Members are built in declaration order, so the facility exists before the hand-over takes its
  // claim closure.
  InstanceHandOver hand_over{facility.claim()};
  platform::FakeApp app;
};

TEST_F(RunningCopyWindow, ALaterLaunchShowsTheWindowWhateverItsArguments) {
  hand_over.attach(app);
  EXPECT_EQ(app.windows_shown(), 0);
  later_launch({"/A/vond-tray", "--background"});
  // The --background argument does not stop the window from showing.
  EXPECT_EQ(app.windows_shown(), 1);
  later_launch({"/A/vond-tray"});
  EXPECT_EQ(app.windows_shown(), 2);
}

// A launch handed over while the application was being built is kept, and shows the window once
// the application exists.
TEST_F(RunningCopyWindow, ALaunchBeforeTheApplicationExistsShowsTheWindowOnceItDoes) {
  later_launch({"/A/vond-tray"});
  later_launch({"/A/vond-tray", "--background"});
  EXPECT_EQ(app.windows_shown(), 0);
  hand_over.attach(app);
  // Two held launches show the window once on attach, not twice.
  EXPECT_EQ(app.windows_shown(), 1);
  later_launch({"/A/vond-tray"});
  EXPECT_EQ(app.windows_shown(), 2);
}

// The program's facility: two launches in one runtime folder, the second handed over to the first.
TEST(InstanceHandOverSocket, TheSecondLaunchIsHandedToTheFirst) {
  TempDir runtime;
  // The socket is made under XDG_RUNTIME_DIR, so each run gets its own folder.
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path());
  platform::FakeApp app;
  InstanceHandOver first(claim_instance_socket("ro.brelvak.vond.test"));
  auto claimed = first.claim({"/A/vond-tray"});
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  ASSERT_EQ(*claimed, Claimed::running_copy);
  // The socket file is named after the id with ".instance" appended.
  EXPECT_TRUE(std::filesystem::exists(runtime.path() + "/ro.brelvak.vond.test.instance"));
  first.attach(app);

  InstanceHandOver second(claim_instance_socket("ro.brelvak.vond.test"));
  auto handed = second.claim({"/A/vond-tray", "--background"});
  ASSERT_TRUE(handed.ok()) << handed.error();
  ASSERT_EQ(*handed, Claimed::handed_over);
  // The running copy hears of it on its listener's thread, after the second launch was answered.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 5 ms for up to 10 seconds, since the showing happens on another thread.
  while (app.windows_shown() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(app.windows_shown(), 1);
}

}  // namespace
}  // namespace vond::app
