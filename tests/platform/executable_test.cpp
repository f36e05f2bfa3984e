/*
 * Checks that the running program's own path is found, and that a trailing " (deleted)" mark is
 * dropped only when a name comes before it.
 */
#include <gtest/gtest.h>

#include "platform/executable.hpp"

namespace vond::platform {
namespace {

TEST(ExecutablePath, IsThisProgram) {
  auto path = current_executable_path();
  ASSERT_TRUE(path.ok());
  EXPECT_TRUE(path->ends_with("/test_platform")) << *path;
}

TEST(ExecutablePath, ReplacedFileKeepsItsPath) {
  EXPECT_EQ(without_deleted_mark("/opt/vond/vond-tray (deleted)"), "/opt/vond/vond-tray");
  EXPECT_EQ(without_deleted_mark("/opt/vond/vond-tray"), "/opt/vond/vond-tray");
  // A name made of the mark alone stays as it is, so a path is never cut to empty.
  EXPECT_EQ(without_deleted_mark(" (deleted)"), " (deleted)");
}

}  // namespace
}  // namespace vond::platform
