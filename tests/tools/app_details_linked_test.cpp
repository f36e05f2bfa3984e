// app_details reads by path and moves nothing: an application the list shows from a linked
// ~/Applications gets its details wherever the link leads, while the uninstaller still moves only
// bundles inside the home.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/json.hpp"
#include "support/app_fixture.hpp"
#include "support/tool_fixture.hpp"
#include "tools/apps.hpp"
#include "tools/measure.hpp"

namespace vond::tools {
namespace {

using namespace testing;

struct LinkedCase {
  const char* name;
  const char* folder;      // below the fixture tree: where ~/Applications leads
  std::string uninstall;   // app_uninstall's answer for the same bundle
};
std::ostream& operator<<(std::ostream& os, const LinkedCase& c) { return os << c.name; }

class LinkedApplications : public AppsTest, public ::testing::WithParamInterface<LinkedCase> {};

TEST_P(LinkedApplications, EveryListedApplicationHasItsDetails) {
  const std::string real = tree / GetParam().folder;
  make_bundle(real + "/Far.app", "org.far", "2.0", PlistForm::Xml, 4000);
  write_file(lib("Caches/org.far/cache.db"), std::string(300, 'c'));
  write_file(lib("Preferences/org.far.plist"), std::string(20, 'p'));
  std::filesystem::remove(user_apps());
  make_link(real, user_apps());
  const std::string app = user_apps() + "/Far.app";

  auto listed = apps_list();
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->as_array().size(), 1u);
  EXPECT_EQ(listed->as_array()[0].find("path")->as_string(), app);

  auto r = app_details(app);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), Json::object({{"bytes", Json(measure_path(real + "/Far.app").bytes)},
                                     {"leftovers", Json::array({Json(lib("Caches/org.far")),
                                                                Json(lib("Preferences/org.far.plist"))})},
                                     {"leftover_bytes", Json(uint64_t{320})}})
                           .dump());
  EXPECT_GE(r->find("bytes")->as_uint(), 4000u);

  // Details moved nothing; the uninstaller keeps to the home.
  EXPECT_TRUE(trash.paths().empty());
  EXPECT_EQ(uninstall(app), GetParam().uninstall);
}

const LinkedCase kLinked[] = {
    {"out_of_the_home", "away/Apps", "error: only apps from Applications folders"},
    {"inside_the_home", "h\xC3\xB4me/Stuff/Apps",
     "trashed $H/Applications/Far.app $H/Library/Caches/org.far $H/Library/Preferences/org.far.plist"},
};
INSTANTIATE_TEST_SUITE_P(Rows, LinkedApplications, ::testing::ValuesIn(kLinked),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vond::tools
