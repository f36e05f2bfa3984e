/*
 * Runs real programs through program_runner to check the exit status, separate capture of both
 * streams, literal arguments, empty stdin and errno for a missing program. It then swaps in
 * FakeRunner with ScopedProgramRunner to check that canned answers come back and that calls are
 * recorded.
 */
#include <gtest/gtest.h>

#include "platform/fake/fake_runner.hpp"
#include "platform/program_runner.hpp"

namespace vond::platform {
namespace {

TEST(ProgramRunner, CapturesBothStreamsSeparately) {
  auto r = program_runner().run("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->success);
  EXPECT_EQ(r->exit_status, 3);
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
}

TEST(ProgramRunner, LargeOutputOnBothStreamsDoesNotBlock) {
  // 300000 bytes on each stream is more than a pipe buffer holds, so a runner that read one stream
  // to its end before the other would stall.
  auto r = program_runner().run("/bin/sh", {"-c", "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2"});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->success);
  EXPECT_EQ(r->out.size(), 300000u);
  EXPECT_EQ(r->err.size(), 300000u);
}

TEST(ProgramRunner, ArgumentsArePassedUnchanged) {
  // No shell is involved, so spaces, quotes and $HOME reach echo as written.
  auto r = program_runner().run("/bin/echo", {"a b", "\"q\" $HOME"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "a b \"q\" $HOME\n");
}

TEST(ProgramRunner, StdinIsEmpty) {
  auto r = program_runner().run("/bin/cat", {});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->success);
  EXPECT_EQ(r->out, "");
}

TEST(ProgramRunner, MissingProgramFailsWithErrno) {
  auto r = program_runner().run("/nonexistent/program", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ENOENT);
  EXPECT_FALSE(program_runner().start_detached("/nonexistent/program", {}).ok());
}

TEST(ProgramRunner, SignalledProgramIsNotSuccess) {
  auto r = program_runner().run("/bin/sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->success);
  // A program killed by a signal has no exit code and reports -1.
  EXPECT_EQ(r->exit_status, -1);
}

TEST(ProgramRunner, FakeAnswersAndRecords) {
  FakeRunner fake;
  fake.answer_text("/usr/bin/sw_vers", "14.5\n");
  ScopedProgramRunner scoped(fake);
  auto r = program_runner().run("/usr/bin/sw_vers", {"-productVersion"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "14.5\n");
  // A program with no answer set fails but is still recorded, which makes two calls.
  EXPECT_FALSE(program_runner().run("/usr/sbin/sysctl", {"-n"}).ok());
  auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args, std::vector<std::string>{"-productVersion"});
}

}  // namespace
}  // namespace vond::platform
