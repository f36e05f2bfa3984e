/*
 * Checks the paths and command runner the tools share. user_roots reads HOME and TMPDIR,
 * run_command runs a program and returns its decoded output, and system_root and system_path place
 * absolute system paths below an optional test root. ScopedEnv and ScopedSystemRoot set their
 * value for one block only. The last test starts a second copy of this program, because
 * VOND_SYSTEM_ROOT is read only once per process.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/fake/fake_runner.hpp"
#include "support/tool_fixture.hpp"
#include "tools/roots.hpp"

namespace vond::tools {
namespace {

using testing::ScopedEnv;

// HOME is returned byte for byte, trailing separator and non-ASCII text included. Only an unset
// HOME falls back to "."; a HOME that is set but empty stays empty.
TEST(UserRoots, HomeIsTakenUnchangedAndDotWhenUnset) {
  {
    ScopedEnv home("HOME", "/Users/ana/r\xC3\xA9sum\xC3\xA9/");
    EXPECT_EQ(user_roots().home, "/Users/ana/r\xC3\xA9sum\xC3\xA9/");
  }
  {
    ScopedEnv home("HOME", "");
    EXPECT_EQ(user_roots().home, "");
  }
  {
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_EQ(user_roots().home, ".");
  }
}

// TMPDIR is taken even when it is relative; an unset TMPDIR gives "/tmp".
TEST(UserRoots, TempIsTmpdirWhenSetElseTmp) {
  {
    ScopedEnv tmp("TMPDIR", "relative/t\xC3\xA9mp");
    EXPECT_EQ(user_roots().temp, "relative/t\xC3\xA9mp");
  }
  ScopedEnv tmp("TMPDIR", std::nullopt);
  EXPECT_EQ(user_roots().temp, "/tmp");
}

// The real runner: these programs exist here and only exercise the runner itself.
TEST(RunCommand, FailingProgramWithoutOutput) {
  // A program that starts yields a value even when it fails. "exit 1" prints nothing, so the text
  // is empty and success is false.
  auto out = run_command("/bin/sh", {"-c", "exit 1"});
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->success);
  EXPECT_EQ(out->text, "");
}

// A program that cannot be started gives no value at all, unlike one that starts and then fails.
TEST(RunCommand, MissingProgramGivesNone) { EXPECT_FALSE(run_command("/nonexistent/vond-tool", {"x"})); }

TEST(RunCommand, StandardOutputThenStandardErrorWithNothingBetween) {
  // stderr is written first yet comes last: the text is all of stdout followed by all of stderr,
  // with no separator added.
  auto out = run_command("/bin/sh", {"-c", "echo err-line >&2; echo out-line"});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->success);
  EXPECT_EQ(out->text, "out-line\nerr-line\n");
}

TEST(RunCommand, ArgumentWithSpacesAndQuotesIsOneArgument) {
  // With -c, "sh" becomes $0 and the last two arguments become $@. printf prints each one followed
  // by a bar, so exactly two fields show that spaces and quotes were not split and "$HOME" was not
  // expanded.
  auto out = run_command("/bin/sh", {"-c", "printf '%s|' \"$@\"", "sh", "a b \"c\" 'd'", "$HOME"});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->text, "a b \"c\" 'd'|$HOME|");
}

TEST(RunCommand, SignalledProgramIsNotSuccess) {
  // The shell kills itself with signal 9. It started, so a value comes back, but a signalled exit
  // is not a success.
  auto out = run_command("/bin/sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->success);
}

TEST(RunCommand, EachStreamIsDecodedOnItsOwn) {
  platform::FakeRunner fake;
  // Joined first, "\xE2\x82" + "\x82" would read as the valid character U+2082.
  fake.answer_text("/usr/bin/tool", "a\xE2\x82", 0, "\x82" "b\xFF");
  // While scoped lives, run_command asks the fake instead of starting a process.
  platform::ScopedProgramRunner scoped(fake);
  auto out = run_command("/usr/bin/tool", {"one", "two", "three"});
  ASSERT_TRUE(out);
  // The truncated sequence ending stdout, the stray byte opening stderr and the invalid byte after
  // "b" each become one replacement sequence: three in all.
  EXPECT_EQ(out->text, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(fake.calls()[0].args, (std::vector<std::string>{"one", "two", "three"}));
}

TEST(SystemRoot, DefaultsToSlashAndFollowsTheTestRoot) {
  // With no test root in effect the root is "/", and system_path returns its argument unchanged.
  EXPECT_EQ(system_root(), "/");
  EXPECT_EQ(system_path("/Library/LaunchAgents"), "/Library/LaunchAgents");
  {
    ScopedSystemRoot root("/tmp/fixture-\xC3\xA9");
    // Inside the scope the root is put before the absolute path; once the scope ends, the default
    // returns.
    EXPECT_EQ(system_path("/Applications"), "/tmp/fixture-\xC3\xA9/Applications");
  }
  EXPECT_EQ(system_path("/Applications"), "/Applications");
}

TEST(SystemRoot, SettingTakesOnlyAnAbsoluteFolder) {
  // Only a value starting with a separator is taken. Unset, empty, relative, "./" and "~/" values
  // fall back to "/", and a trailing separator is kept as given.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "/"},
      {"", "/"},
      {"fixture/root", "/"},
      {"./root", "/"},
      {"~/root", "/"},
      {"/", "/"},
      {"/tmp/fixture-\xC3\xA9", "/tmp/fixture-\xC3\xA9"},
      {"/tmp/fixture/", "/tmp/fixture/"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(system_root_setting(value), expected) << value.value_or("<unset>");
}

// VOND_SYSTEM_ROOT is read once, on first use; so the check runs in a fresh copy of this program.
TEST(SystemRoot, EnvironmentSettingIsReadOnceAndATestRootStillWins) {
  // In the child copy this branch prints three lines for the parent to search, then returns before
  // the parent's part can run.
  if (std::getenv("VOND_ROOTS_CHILD")) {
    // This first use reads VOND_SYSTEM_ROOT, so the setenv that follows must not change what
    // "after=" shows.
    std::printf("first=%s\n", system_path("/Applications").c_str());
    ::setenv("VOND_SYSTEM_ROOT", "/changed-later", 1);
    {
      ScopedSystemRoot root("/scoped");
      std::printf("scoped=%s\n", system_root().c_str());
    }
    std::printf("after=%s\n", system_root().c_str());
    return;
  }
  testing::TempTree tree;
  ScopedEnv child("VOND_ROOTS_CHILD", "1");
  // The child runs this one test whole, whichever shard of the program its parent is.
  ScopedEnv shards("GTEST_TOTAL_SHARDS", std::nullopt), shard("GTEST_SHARD_INDEX", std::nullopt);
  auto run_child = [&](std::optional<std::string> setting) {
    ScopedEnv root("VOND_SYSTEM_ROOT", std::move(setting));
    // The filter makes the child run only this test, and it takes the child branch because
    // VOND_ROOTS_CHILD is set.
    auto out = run_command("/proc/self/exe", {"--gtest_filter=SystemRoot.EnvironmentSettingIsReadOnceAndATestRootStillWins"});
    EXPECT_TRUE(out && out->success);
    // Empty text on failure makes each find below fail and print what was seen.
    return out ? out->text : std::string();
  };
  const std::string fixture = tree / "sys";
  std::string text = run_child(fixture);
  EXPECT_NE(text.find("first=" + fixture + "/Applications\n"), std::string::npos) << text;
  EXPECT_NE(text.find("scoped=/scoped\n"), std::string::npos) << text;
  EXPECT_NE(text.find("after=" + fixture + "\n"), std::string::npos) << text;
  // Empty and relative settings are ignored, just as system_root_setting ignores them, so both
  // lines show the default root.
  for (const char* ignored : {"", "relative/root"}) {
    text = run_child(std::string(ignored));
    EXPECT_NE(text.find("first=/Applications\n"), std::string::npos) << ignored << ": " << text;
    EXPECT_NE(text.find("after=/\n"), std::string::npos) << ignored << ": " << text;
  }
  text = run_child(std::nullopt);
  EXPECT_NE(text.find("first=/Applications\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace vond::tools
