/*
 * Tests the tray's version parsing and its check for a newer installed bundle. version_parts
 * splits a dotted string into numeric pieces. bundle_check finds the bundle three directories
 * above the running executable, reads the short version from its Info.plist and compares it with
 * the running version, which the expectations treat as 0.7.0. When the bundle is newer, it starts
 * a detached /bin/sh that reopens the bundle and asks the app to exit with code 0. A fake program
 * runner records each shell start, and poll_round wraps the check inside the polling loop's round
 * count.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <new>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fake/fake_runner.hpp"
#include "tests/tray/support/tray_fixture.hpp"
#include "tray/poll.hpp"

namespace vond::tray::testing {
namespace {

// One parsing case: the input text and the numeric pieces version_parts must return for it.
struct PartsCase {
  const char* text;
  std::vector<uint64_t> parts;
};

class VersionParts : public ::testing::TestWithParam<PartsCase> {};

TEST_P(VersionParts, EachPieceOrZero) { EXPECT_EQ(version_parts(GetParam().text), GetParam().parts); }

// An empty or non-numeric piece becomes 0 ("1..2" gives {1,0,2}, "abc" gives {0}). A leading '+'
// is accepted. Parsing stops at a suffix such as "-beta". A piece too large for 64 bits becomes 0,
// while UINT64_MAX itself still parses.
INSTANTIATE_TEST_SUITE_P(Cases, VersionParts,
                         ::testing::Values(PartsCase{"0.7.0", {0, 7, 0}}, PartsCase{"1..2", {1, 0, 2}},
                                           PartsCase{"1.", {1, 0}}, PartsCase{"+3", {3}}, PartsCase{"", {0}},
                                           PartsCase{"abc", {0}}, PartsCase{"1.0.0-beta", {1, 0, 0}},
                                           PartsCase{"-1.+", {0, 0}}, PartsCase{"2.99999999999999999999", {2, 0}},
                                           PartsCase{"18446744073709551615", {UINT64_MAX}}));

// The name becomes the test's name through the lambda that closes the instantiation.
struct BundleCase {
  const char* name;
  std::string plist;  // Info.plist text ("" with write = false: no file)
  bool relaunch;
};

// Places the version after a CFBundleName entry, with a newline and a tab between the
// CFBundleShortVersionString key and its string, so the reader must skip whitespace and other
// keys.
std::string plist_with(const std::string& version) {
  return "<?xml version=\"1.0\"?>\n<plist><dict>\n<key>CFBundleName</key><string>Vond</string>\n"
         "<key>CFBundleShortVersionString</key>\n\t<string>" + version + "</string>\n</dict></plist>\n";
}

class BundleCheck : public TrayTest {
 protected:
  // The fake executable sits at <bundle>/Contents/MacOS/vond-tray, so its third parent is the .app
  // directory that bundle_check reads.
  void SetUp() override {
    TrayTest::SetUp();
    bundle = home + "/Apps/Vond.app";
    std::filesystem::create_directories(bundle + "/Contents/MacOS");
    app.set_executable_path(bundle + "/Contents/MacOS/vond-tray");
  }
  void write_plist(const std::string& text) {
    std::ofstream(bundle + "/Contents/Info.plist", std::ios::binary) << text;
  }
  // Any recorded runner call counts as an attempted relaunch, whether it succeeded or not.
  bool relaunched() { return !runner.calls().empty(); }

  std::string bundle;
  platform::FakeRunner runner;
  // Declared after runner, so it is built after runner and destroyed before it.
  platform::ScopedProgramRunner use{runner};
};

class BundleVersions : public BundleCheck, public ::testing::WithParamInterface<BundleCase> {};

TEST_P(BundleVersions, RelaunchesOnlyForANewerBundle) {
  // An answer lets the fake start the shell; without one the start fails, as
  // ShellThatCannotStartKeepsRunning shows.
  runner.answer_text("/bin/sh", "");
  write_plist(GetParam().plist);
  EXPECT_EQ(bundle_check(app), GetParam().relaunch);
  EXPECT_EQ(relaunched(), GetParam().relaunch);
  // A relaunch asks for exit code 0 exactly once; no relaunch asks for no exit.
  EXPECT_EQ(app.exit_requests(), GetParam().relaunch ? std::vector<int>{0} : std::vector<int>{});
  if (GetParam().relaunch) {
    const auto call = runner.calls()[0];
    EXPECT_EQ(call.program, "/bin/sh");
    EXPECT_TRUE(call.detached);
    // The whole command is the single argument after -c: sleep one second, then open the bundle
    // path with --background.
    EXPECT_EQ(call.args, (std::vector<std::string>{
                             "-c", "sleep 1; /usr/bin/open -a '" + bundle + "' --args --background"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, BundleVersions,
    ::testing::Values(BundleCase{"patch_newer", plist_with("0.7.1"), true},
                      BundleCase{"minor_newer", plist_with("0.8"), true},
                      BundleCase{"leading_v", plist_with("v0.7.1"), true},
                      BundleCase{"leading_vs_and_space", plist_with(" vv0.7.1\n"), true},
                      BundleCase{"beta_suffix", plist_with("1.0.0-beta"), true},
                      BundleCase{"fourth_part", plist_with("0.7.0.1"), true},
                      BundleCase{"shorter_equal", plist_with("0.7"), false},
                      BundleCase{"equal", plist_with("0.7.0"), false},
                      BundleCase{"equal_with_unicode_space", plist_with("\u00a0 0.7.0 \u3000"), false},
                      BundleCase{"older", plist_with("0.6.9"), false},
                      BundleCase{"not_a_number", plist_with("abc"), false},
                      BundleCase{"no_key", "<plist><dict><key>CFBundleVersion</key><string>9.9</string></dict></plist>", false},
                      BundleCase{"no_string_before_next_key",
                                 "<key>CFBundleShortVersionString</key><integer>1</integer>"
                                 "<key>CFBundleShortVersionString</key><string>9.0</string>", false},
                      BundleCase{"unclosed_string", "<key>CFBundleShortVersionString</key><string>9.0", false},
                      BundleCase{"not_utf8", "<key>CFBundleShortVersionString</key><string>9.0\xff</string>", false}),
    [](const auto& info) { return std::string(info.param.name); });

// With no Info.plist written, the check returns false and starts nothing.
TEST_F(BundleCheck, MissingPlistEndsSilently) {
  EXPECT_FALSE(bundle_check(app));
  EXPECT_FALSE(relaunched());
}

// Opened for reading, a FIFO would wait for a writer: the test would hang here.
TEST_F(BundleCheck, AFifoOrAnOversizedPlistEndsSilently) {
  runner.answer_text("/bin/sh", "");
  const std::string plist = bundle + "/Contents/Info.plist";
  ASSERT_EQ(::mkfifo(plist.c_str(), 0600), 0);
  EXPECT_FALSE(bundle_check(app));
  std::filesystem::remove(plist);
  // About a megabyte of comment padding makes the file too large to be read, so even 9.0 is not
  // acted on.
  write_plist(plist_with("9.0") + "<!--" + std::string(1024 * 1024, ' ') + "-->");
  EXPECT_FALSE(bundle_check(app));
  EXPECT_FALSE(relaunched());
}

TEST_F(BundleCheck, ExecutableWithoutThirdParentEndsSilently) {
  // None of these paths has a directory three levels above the executable.
  for (const char* exe : {"/vond-tray", "/a/vond-tray", "vond-tray"}) {
    app.set_executable_path(std::string(exe));
    EXPECT_FALSE(bundle_check(app)) << exe;
  }
  // An error in place of the executable path also ends the check without a relaunch.
  app.set_executable_path(Result<std::string, int>(err(2)));
  EXPECT_FALSE(bundle_check(app));
  EXPECT_FALSE(relaunched());
}

TEST_F(BundleCheck, ShellThatCannotStartKeepsRunning) {
  write_plist(plist_with("1.0"));
  EXPECT_FALSE(bundle_check(app));  // /bin/sh not answered: the fake fails to start it
  // The start was attempted exactly once; its failure is swallowed, and no exit is requested.
  EXPECT_EQ(runner.calls().size(), 1u);
  EXPECT_TRUE(app.exit_requests().empty());
}

// A round whose bundle check runs out of memory fails as that check; the loop's count and its
// later rounds go on.
TEST_F(BundleCheck, ARoundThatRunsOutOfMemoryFailsAsThatRound) {
  no_service();
  write_plist(plist_with("1.0"));
  int starts = 0;
  runner.answer_with("/bin/sh", [&](const std::vector<std::string>&) -> Result<platform::ProgramOutput, int> {
    if (++starts == 1) throw std::bad_alloc();
    return platform::ProgramOutput{};
  });
  std::optional<uint64_t> last_event_id;
  // The count starts at 29, and the round that throws still advances it to 30.
  uint64_t count = 29;
  poll_round(app, last_event_id, count);
  EXPECT_EQ(count, 30u);
  EXPECT_TRUE(app.exit_requests().empty());
  // Over the next 30 rounds the check runs exactly once more. That second shell start succeeds and
  // requests one exit.
  for (int i = 0; i < 30; ++i) poll_round(app, last_event_id, count);
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(app.exit_requests().size(), 1u);
}

// Inside single quotes, an apostrophe becomes '\'' (close the quote, escaped quote, reopen). The
// invalid byte \xff becomes EF BF BD, the UTF-8 encoding of U+FFFD.
TEST(RelaunchCommand, QuotesApostrophes) {
  EXPECT_EQ(relaunch_command("/Applications/Bob's Tools/X.app"),
            "sleep 1; /usr/bin/open -a '/Applications/Bob'\\''s Tools/X.app' --args --background");
  EXPECT_EQ(relaunch_command("/A/b\xff.app"), "sleep 1; /usr/bin/open -a '/A/b\xEF\xBF\xBD.app' --args --background");
}

// A bundle path containing an apostrophe must still reach sh as the single argument after -c, so
// args has exactly two entries.
TEST_F(BundleCheck, PathWithApostropheIsOneArgument) {
  runner.answer_text("/bin/sh", "");
  bundle = home + "/Bob's Tools/X.app";
  std::filesystem::create_directories(bundle + "/Contents/MacOS");
  app.set_executable_path(bundle + "/Contents/MacOS/X");
  write_plist(plist_with("0.7.1"));
  ASSERT_TRUE(bundle_check(app));
  const auto args = runner.calls()[0].args;
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[1], "sleep 1; /usr/bin/open -a '" + home + "/Bob'\\''s Tools/X.app' --args --background");
}

}  // namespace
}  // namespace vond::tray::testing
