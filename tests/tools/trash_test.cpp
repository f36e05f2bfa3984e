#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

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

TEST_F(TrashFile, RegularFileBelowHomeIsHandedOverByItsFolderAndExactlyAsReceived) {
  platform::FakeTrash fake;
  platform::ScopedTrash scoped(fake);
  const std::string path = home + "/Movies//film \xC3\xA9t\xC3\xA9.mov";
  auto r = trash_file(path);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(fake.paths(), std::vector<std::string>{path});
  struct stat movies {};
  ASSERT_EQ(::stat((home + "/Movies").c_str(), &movies), 0);
  const auto moves = fake.moves();
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].name, "film \xC3\xA9t\xC3\xA9.mov");
  EXPECT_EQ(moves[0].folder_device, movies.st_dev);
  EXPECT_EQ(moves[0].folder_inode, movies.st_ino);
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
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=/"));
  EXPECT_NE(info.find("/Movies/film%20%C3%A9t%C3%A9.mov\nDeletionDate="), std::string::npos);
}

// A folder on the way to the file, swapped for a link to an outside tree holding a file of the
// same name, either before the command opens the folder or after (just before the rename).
struct SwapCase {
  const char* name;
  const char* swapped;  // below home: the folder turned into a link, or the file itself
  bool before_open;     // else just before the rename
  bool moves;           // the checked file is moved (else refused and nothing moves)
};
std::ostream& operator<<(std::ostream& os, const SwapCase& c) { return os << c.name; }

class TrashFileSwap : public TrashFile, public ::testing::WithParamInterface<SwapCase> {
 protected:
  TrashFileSwap() : outside(tree / "outside") {
    write_file(file(home), "INSIDE");
    write_file(file(outside), "SENTINEL");
    write_file(outside + "/Photos/Trip/SENTINEL.txt", "SENTINEL other");
  }
  static std::string file(const std::string& root) { return root + "/Photos/Trip/\xC3\xA9t\xC3\xA9.jpg"; }
  // Moves the swapped entry aside and puts a link to its outside twin in its place.
  void swap() const {
    const std::string at = home + "/" + GetParam().swapped;
    std::filesystem::rename(at, at + ".real");
    make_link(outside + "/" + GetParam().swapped, at);
  }
  std::string outside;
};

TEST_P(TrashFileSwap, NothingOutsideHomeEverMoves) {
  const std::string& trash = temporary_freedesktop_trash();
  const std::string outside_before = tree_snapshot(outside);
  const std::string trash_before = tree_snapshot(trash);
  BeforeTrashOpen before_open{[&](const std::string&) {
    if (GetParam().before_open) swap();
  }};
  ScopedBeforeTrashOpen scoped_open(before_open);
  platform::TrashRenameHook before_rename{[&] {
    if (!GetParam().before_open) swap();
  }};
  platform::ScopedTrashRenameHook scoped_rename(before_rename);

  const std::string path = file(home);
  auto r = trash_file(path);

  EXPECT_EQ(tree_snapshot(outside), outside_before);
  const std::string trash_after = tree_snapshot(trash);
  EXPECT_EQ(occurrences(trash_after, "SENTINEL"), occurrences(trash_before, "SENTINEL"));
  if (GetParam().moves) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(occurrences(trash_after, "INSIDE"), occurrences(trash_before, "INSIDE") + 1);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "refused: " + path);
    EXPECT_EQ(trash_after, trash_before);
  }
}

const SwapCase kSwaps[] = {
    {"parent_before_open", "Photos/Trip", true, false},
    {"grandparent_before_open", "Photos", true, false},
    {"file_itself_before_open", "Photos/Trip/\xC3\xA9t\xC3\xA9.jpg", true, false},
    {"parent_before_rename", "Photos/Trip", false, true},
    {"grandparent_before_rename", "Photos", false, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, TrashFileSwap, ::testing::ValuesIn(kSwaps), [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vond::tools
