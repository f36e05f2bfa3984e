/*
 * Tests trash_file, which moves a file into the Trash. It is checked against a fake facility that
 * records what it receives, against a real freedesktop Trash in a temporary XDG_DATA_HOME, and
 * against home Trash folders that cannot be used. Swap tests turn folders on the path into links
 * to an outside tree, through hooks that run before the Trash is opened or just before the rename.
 * Tree snapshots then show that nothing outside the home moved.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "platform/fake/fake_trash.hpp"
#include "platform/trash.hpp"
#include "support/tool_fixture.hpp"
#include "tests/support/top_trash.hpp"
#include "tools/trash.hpp"

namespace vond::tools {
namespace {

using namespace testing;

class TrashFile : public ::testing::Test {
 protected:
  // home is built from tree, which is declared first and so already exists. HOME points at it for
  // the fixture's life. The film is sparse, so its 60 MB cost no disk.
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
  // The doubled slash must reach the facility as written. The move itself is named by the last
  // component, inside the folder identified by its device and inode.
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
  // Each path is refused: a relative path, the home itself with and without a slash, a folder, a
  // path through .., and a missing file. The text is always "refused: " plus the path as given.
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
  ScopedFreedesktopTrash freedesktop;
  const std::string& trash = freedesktop.path();
  const std::string name = "film \xC3\xA9t\xC3\xA9.mov";
  auto r = trash_file(home + "/Movies/" + name);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
  EXPECT_FALSE(exists_nofollow(home + "/Movies/" + name));
  struct stat st {};
  ASSERT_EQ(::lstat((trash + "/files/" + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 60 * 1000 * 1000);
  const std::string info = read_file(trash + "/info/" + name + ".trashinfo");
  // The record's Path is absolute and percent-encoded: each space becomes %20 and each non-ASCII
  // byte its %XX form.
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=/"));
  EXPECT_NE(info.find("/Movies/film%20%C3%A9t%C3%A9.mov\nDeletionDate="), std::string::npos);
}

// The record names the file as a restore must put it back, however the path was written.
TEST_F(TrashFile, RecordNamesTheFileByItsCleanAbsolutePath) {
  ScopedEnv data("XDG_DATA_HOME", tree / "share");
  const std::string name = "film \xC3\xA9t\xC3\xA9.mov";
  const std::string info_dir = tree / "share/Trash/info/";
  std::string clean;  // home + "/Movies/" + name as the record writes it
  // Bytes of 0x80 and up, and spaces, are written as %XX in upper-case hex, so a space gives %20.
  // All other ASCII bytes stay as they are.
  for (unsigned char c : home + "/Movies/" + name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (c < 0x80 && c != ' ')
      clean.push_back(static_cast<char>(c));
    else
      clean += {'%', kHex[c >> 4], kHex[c & 0xF]};
  }
  struct Case {
    std::string home_env, path, record;
  };
  // The same file name is trashed three times, so the record names gain .2 and .3. Every case must
  // still record the same clean path, including the one where HOME ends in a slash.
  const Case cases[] = {
      {home, home + "/Movies//" + name, name},
      {home, home + "/./Movies/./" + name, name + ".2"},
      {home + "/", home + "//Movies/" + name, name + ".3"},
  };
  for (const auto& c : cases) {
    ScopedEnv home_slash("HOME", c.home_env);
    // The file is written again in each round because the round before moved it away.
    write_file(home + "/Movies/" + name, "film");
    auto r = trash_file(c.path);
    ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
    const std::string record = read_file(info_dir + c.record + ".trashinfo");
    const std::string head = "[Trash Info]\nPath=" + clean + "\nDeletionDate=";
    ASSERT_TRUE(record.starts_with(head)) << c.path << "\n" << record;
    // After the date, the record holds only seconds and a newline: no zone and no fraction.
    EXPECT_TRUE(std::regex_match(record.substr(head.size()), std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
        << record;
  }
}

// A home Trash that cannot be used, on the file system of the home: the file stays where it is
// rather than going to the Trash at the top of that file system, out of the home.
class TrashFileBesideUnusableHomeTrash : public ::testing::Test {
 protected:
  void SetUp() override {
    // A non-empty why_not skips the test with its text.
    if (!top.why_not().empty()) GTEST_SKIP() << top.why_not();
    home = top.base() + "/h\xC3\xB4me";
    elsewhere = top.base() + "/elsewhere";
    write_file(home + "/Movies/clip.mov", "clip");
    make_dirs(home + "/.local/share/Trash/files");
    make_dirs(home + "/.local/share/Trash/info");
    make_dirs(elsewhere + "/files");
    make_dirs(elsewhere + "/info");
  }
  void expect_refused_and_untouched(const std::string& why) {
    ScopedEnv home_env("HOME", home);
    // With XDG_DATA_HOME unset, the home Trash is the one below HOME.
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    // Snapshots of both trees, inode numbers included, show that nothing in either was touched.
    const std::string home_before = tree_snapshot(home), elsewhere_before = tree_snapshot(elsewhere);
    auto r = trash_file(home + "/Movies/clip.mov");
    ASSERT_FALSE(r.ok()) << why;
    EXPECT_EQ(r.error(), "the home Trash cannot be used") << why;
    EXPECT_EQ(tree_snapshot(home), home_before) << why;
    EXPECT_EQ(tree_snapshot(elsewhere), elsewhere_before) << why;
    EXPECT_FALSE(exists_nofollow(top.trash())) << why;
  }
  test_support::ScopedTopTrash top;
  std::string home, elsewhere;
};

TEST_F(TrashFileBesideUnusableHomeTrash, LinkedTrashOrTrashFolder) {
  const std::string trash = home + "/.local/share/Trash";
  std::filesystem::remove_all(trash + "/files");
  // First only files/ becomes a link to the outside folder, then the whole Trash folder does; both
  // must be refused.
  make_link(elsewhere + "/files", trash + "/files");
  expect_refused_and_untouched("files/ a link");
  std::filesystem::remove_all(trash);
  make_link(elsewhere, trash);
  expect_refused_and_untouched("Trash a link");
}

TEST_F(TrashFileBesideUnusableHomeTrash, TrashFolderThatIsAPlainFile) {
  const std::string info = home + "/.local/share/Trash/info";
  std::filesystem::remove_all(info);
  write_file(info, "plain");
  expect_refused_and_untouched("info/ a plain file");
}

TEST_F(TrashFileBesideUnusableHomeTrash, TrashOfAnotherUser) {
  if (!running_as_root()) GTEST_SKIP() << "only root can hand a folder to another user";
  for (const char* part : {"", "/files", "/info"}) {
    const std::string folder = home + "/.local/share/Trash" + part;
    // Each folder in turn goes to uid 65534 and then back to root, so only one folder belongs to
    // another user in each round.
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    expect_refused_and_untouched(std::string("owned by another user: Trash") + part);
    ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
  }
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
  // The same file path exists below home and outside, with different content, and one more file
  // exists only outside. A move through a swapped link would therefore carry SENTINEL into the
  // Trash.
  TrashFileSwap() : outside(tree / "outside") {
    write_file(file(home), "INSIDE");
    write_file(file(outside), "SENTINEL");
    write_file(outside + "/Photos/Trip/SENTINEL.txt", "SENTINEL other");
  }
  static std::string file(const std::string& root) { return root + "/Photos/Trip/\xC3\xA9t\xC3\xA9.jpg"; }
  // Moves the swapped entry aside and puts a link to its outside twin in its place.
  void swap() const {
    const std::string at = home + "/" + GetParam().swapped;
    // The real entry is kept under .real beside the link, so the inside file still exists but can
    // no longer be reached by its path.
    std::filesystem::rename(at, at + ".real");
    make_link(outside + "/" + GetParam().swapped, at);
  }
  std::string outside;
};

TEST_P(TrashFileSwap, NothingOutsideHomeEverMoves) {
  ScopedFreedesktopTrash freedesktop;
  const std::string& trash = freedesktop.path();
  const std::string outside_before = tree_snapshot(outside);
  const std::string trash_before = tree_snapshot(trash);
  // before_open chooses which of the two hooks swaps, so each row swaps exactly once.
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
  // The SENTINEL count in the Trash must not grow, whichever way the command ended.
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

// Swaps made before the open end in refusal. Swaps of a folder made just before the rename still
// move the checked inside file and nothing of the outside tree.
const SwapCase kSwaps[] = {
    {"parent_before_open", "Photos/Trip", true, false},
    {"grandparent_before_open", "Photos", true, false},
    {"file_itself_before_open", "Photos/Trip/\xC3\xA9t\xC3\xA9.jpg", true, false},
    {"parent_before_rename", "Photos/Trip", false, true},
    {"grandparent_before_rename", "Photos", false, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, TrashFileSwap, ::testing::ValuesIn(kSwaps), [](const auto& info) { return std::string(info.param.name); });

// A process of the user giving the file's name to another file of the folder between the checks
// and the rename: the file checked is the only one that may move, so nothing moves.
TEST_F(TrashFile, AFileWhoseNameWasGivenToAnotherJustBeforeTheMoveStays) {
  ScopedFreedesktopTrash freedesktop;
  const std::string checked = home + "/Movies/checked.mov", other = home + "/Movies/other.mov";
  write_file(checked, "CHECKED");
  write_file(other, "OTHER");
  platform::TrashRenameHook before_rename{[&] {
    // RENAME_EXCHANGE swaps the two names atomically, so checked.mov now holds OTHER and other.mov
    // holds the file that was checked.
    ASSERT_EQ(::renameat2(AT_FDCWD, checked.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
  }};
  platform::ScopedTrashRenameHook scoped_rename(before_rename);

  auto r = trash_file(checked);

  ASSERT_FALSE(r.ok());
  // The command then fails with kItemReplacedText. Both files stay in place under their swapped
  // names, and no trashinfo record is written.
  EXPECT_EQ(r.error(), platform::kItemReplacedText);
  EXPECT_EQ(read_file(checked), "OTHER");
  EXPECT_EQ(read_file(other), "CHECKED");
  EXPECT_EQ(occurrences(tree_snapshot(freedesktop.path()), "OTHER"), 0u);
  EXPECT_EQ(occurrences(tree_snapshot(freedesktop.path()), ".trashinfo"), 0u);
}

}  // namespace
}  // namespace vond::tools
