#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "frontend/manifest.hpp"
#include "tray/poll.hpp"

namespace vond::app {
namespace {

// The VERSION of the project() call in the top CMakeLists.txt.
std::string project_version() {
  std::ifstream f(std::string(VOND_SOURCE_DIR) + "/CMakeLists.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"(project\s*\([^)]*\bVERSION\s+([0-9][0-9.]*))"))) return "";
  return m[1];
}

// A release bumps the version in one place: what the manifest reports and what the relaunch check
// compares an installed bundle with must never drift apart, or a release relaunches itself for
// ever.
TEST(Version, ManifestAndRelaunchCheckReadTheProjectVersion) {
  const std::string version = project_version();
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(frontend::kVersion, version);
  EXPECT_EQ(tray::kRunningVersion, version);
  EXPECT_EQ(frontend::kVersion, tray::kRunningVersion);
  // The relaunch check finds the manifest's own version no newer than itself.
  EXPECT_FALSE(tray::version_is_newer(frontend::kVersion, tray::kRunningVersion));
}

}  // namespace
}  // namespace vond::app
