#include <gtest/gtest.h>

#include "platform/fake/fake_trash.hpp"
#include "platform/trash.hpp"
#include "support/tool_fixture.hpp"
#include "tools/trash.hpp"

namespace vond::tools {
namespace {

using namespace testing;

class TrashFile : public ::testing::Test {
 protected:
  TrashFile() : home(tree / "h\xC3\xB4me"), home_env("HOME", home) {
    write_sized(home + "/Movies/film \xC3\xA9t\xC3\xA9.mov", 60 * 1000 * 1000);
  }
  TempTree tree;
  std::string home;
  ScopedEnv home_env;
};

TEST_F(TrashFile, RegularFileBelowHomeIsHandedOverExactlyAsReceived) {
  platform::FakeTrash fake;
  platform::ScopedTrash scoped(fake);
  const std::string path = home + "/Movies//film \xC3\xA9t\xC3\xA9.mov";
  auto r = trash_file(path);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(fake.paths(), std::vector<std::string>{path});
}

TEST_F(TrashFile, RefusalNeverReachesTheFacility) {
  platform::FakeTrash fake;
  platform::ScopedTrash scoped(fake);
  for (const std::string& path : {std::string("Movies/film.mov"), home, home + "/", home + "/Movies",
                                  home + "/Movies/../Movies/film \xC3\xA9t\xC3\xA9.mov", home + "/missing.mov"}) {
    auto r = trash_file(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), "refused: " + path);
  }
  EXPECT_TRUE(fake.paths().empty());
}

TEST_F(TrashFile, FacilityFailureTextIsPassedOnUnchanged) {
  platform::FakeTrash fake;
  fake.fail_with("Unable to trash file: no Trash here");
  platform::ScopedTrash scoped(fake);
  auto r = trash_file(home + "/Movies/film \xC3\xA9t\xC3\xA9.mov");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Unable to trash file: no Trash here");
}

TEST_F(TrashFile, RealMoveIntoTheFreedesktopTrash) {
  const std::string& trash = temporary_freedesktop_trash();
  const std::string name = "film \xC3\xA9t\xC3\xA9.mov";
  auto r = trash_file(home + "/Movies/" + name);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_FALSE(exists_nofollow(home + "/Movies/" + name));
  struct stat st {};
  ASSERT_EQ(::lstat((trash + "/files/" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 60 * 1000 * 1000);
  const std::string info = read_file(trash + "/info/" + name + ".trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
  EXPECT_NE(info.find("DeletionDate="), std::string::npos);
}

TEST_F(TrashFile, RealFacilityReportsItsOwnErrorForAVanishedFile) {
  temporary_freedesktop_trash();
  auto r = platform::trash().move_to_trash(home + "/Movies/vanished.mov");
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
}

}  // namespace
}  // namespace vond::tools
