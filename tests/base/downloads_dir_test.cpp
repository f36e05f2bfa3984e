#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/paths.hpp"

namespace vond {
namespace {

struct DownloadsCase {
  const char* name;
  std::optional<std::string> home;  // none: HOME unset
  std::optional<std::string> expected;
};

class DownloadsDir : public ::testing::TestWithParam<DownloadsCase> {};

TEST_P(DownloadsDir, JoinsHomeAsGiven) {
  const auto& c = GetParam();
  if (c.home) setenv("HOME", c.home->c_str(), 1); else unsetenv("HOME");
  EXPECT_EQ(downloads_dir(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Home, DownloadsDir,
    ::testing::Values(
        DownloadsCase{"plain", "/Users/ana", "/Users/ana/Downloads"},
        DownloadsCase{"trailing_separator", "/Users/ana/", "/Users/ana/Downloads"},
        DownloadsCase{"unset", std::nullopt, std::nullopt},
        // An empty HOME is used as it is, not replaced by the user database's folder.
        DownloadsCase{"empty", "", "Downloads"},
        DownloadsCase{"not_utf8", "/home/b\xff", "/home/b\xEF\xBF\xBD/Downloads"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vond
