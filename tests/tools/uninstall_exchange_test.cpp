// A process of the user exchanging the names of two bundles in ~/Applications while one of them is
// uninstalled: what moves is the bundle whose Info.plist was read, with its own leftovers, or
// nothing at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/trash.hpp"
#include "support/app_fixture.hpp"
#include "support/tool_fixture.hpp"
#include "tools/apps.hpp"
#include "tools/trash.hpp"

namespace vond::tools {
namespace {

using namespace testing;

const std::string kReplaced(platform::kItemReplacedText);

struct ExchangeCase {
  const char* name;
  const char* when;  // "read": before the bundle's folder is opened; "rename": just before the Trash renames it
  bool name_taken_after_rename;  // a new folder takes the name once the bundle left it
  std::string expected;          // the uninstall's answer
  std::vector<std::string> in_trash;    // the marks in the Trash's files/, sorted
  std::vector<std::string> records;     // the names in the Trash's info/, sorted
  std::string at_x, at_y;               // the bundle mark left at X.app and at .Y.app ("" none, "new" the new folder)
};
std::ostream& operator<<(std::ostream& os, const ExchangeCase& c) { return os << c.name; }

class ExchangedNames : public AppsTest, public ::testing::WithParamInterface<ExchangeCase> {
 protected:
  ExchangedNames() : trash_dir(use_freedesktop_trash()) {
    make_bundle(x, "com.home.x");
    write_file(x + "/mark", "X-BUNDLE");
    make_bundle(y, "com.victim");
    write_file(y + "/mark", "Y-BUNDLE");
    write_file(lib("Caches/com.home.x/mark"), "X-LEFT");
    write_file(lib("Preferences/com.home.x.plist"), "X-LEFT");
    write_file(lib("Caches/com.victim/mark"), "Y-LEFT");
    write_file(lib("Application Support/com.victim/mark"), "Y-LEFT");
  }
  // What the user's process does in a loop; here exactly once, at the moment the row names.
  void exchange() const {
    ASSERT_EQ(::renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, y.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);
  }
  // The marks found below a folder, sorted.
  static std::vector<std::string> marks(const std::string& folder) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
      if (e.is_regular_file() && e.path().filename() != "Info.plist" && e.path().parent_path().filename() != "MacOS")
        out.push_back(read_file(e.path().string()));
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string bundle_at(const std::string& path) const {
    if (!exists_nofollow(path)) return "";
    if (!exists_nofollow(path + "/mark")) return "new";
    return read_file(path + "/mark");
  }

  const std::string trash_dir;
  const std::string x = user_apps() + "/X.app", y = user_apps() + "/.Y.app";
};

TEST_P(ExchangedNames, TheBundleReadMovesWithItsOwnLeftoversOrNothingMoves) {
  const ExchangeCase& c = GetParam();
  BeforeTrashOpen before_open{[&](const std::string& item) {
    if (std::string_view(c.when) == "read" && item == x) exchange();
  }};
  ScopedBeforeTrashOpen scoped_open(before_open);
  int renames = 0;
  platform::TrashRenameHook hook{[&] {
                                   if (std::string_view(c.when) == "rename" && ++renames == 1) exchange();
                                 },
                                 [&] {
                                   if (c.name_taken_after_rename && renames == 1) make_dirs(x);
                                 }};
  platform::ScopedTrashRenameHook scoped_rename(hook);

  EXPECT_EQ(uninstall(x), c.expected);

  EXPECT_EQ(marks(trash_dir + "/files"), c.in_trash);
  EXPECT_EQ(names(trash_dir + "/info"), c.records);
  EXPECT_EQ(bundle_at(x), c.at_x);
  EXPECT_EQ(bundle_at(y), c.at_y);
  // Leftovers not in the Trash are where they were.
  std::vector<std::string> left = marks(home + "/Library"), all = {"X-LEFT", "X-LEFT", "Y-LEFT", "Y-LEFT"};
  for (const auto& m : c.in_trash) {
    auto at = std::find(all.begin(), all.end(), m);
    if (at != all.end()) all.erase(at);
  }
  EXPECT_EQ(left, all);
}

const ExchangeCase kExchanges[] = {
    // Exchanged before anything was read: the bundle found under the name is the one read, and its
    // own leftovers go with it.
    {"before_the_bundle_is_read", "read", false,
     "trashed $H/Applications/X.app $H/Library/Application Support/com.victim $H/Library/Caches/com.victim",
     {"Y-BUNDLE", "Y-LEFT", "Y-LEFT"},
     {"X.app.trashinfo", "com.victim.2.trashinfo", "com.victim.trashinfo"},
     "",
     "X-BUNDLE"},
    // Exchanged once the Info.plist was read: the bundle that left under the name is not the one
    // read, so it comes back, its record goes, and no leftover moves.
    {"just_before_the_rename", "rename", false, "error: " + kReplaced, {}, {}, "Y-BUNDLE", "X-BUNDLE"},
    // The same, with the name taken again before the other bundle could come back: it stays in the
    // Trash with its record, restorable, and the answer says so; still no leftover moves.
    {"just_before_the_rename_and_the_name_taken_again", "rename", true,
     "error: the item was replaced by another while it was being moved, and the other one could not be put back "
     "(" + std::string(std::strerror(EEXIST)) + "): it is in the Trash",
     {"Y-BUNDLE"},
     {"X.app.trashinfo"},
     "new",
     "X-BUNDLE"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ExchangedNames, ::testing::ValuesIn(kExchanges),
                         [](const auto& info) { return std::string(info.param.name); });

// A leftover's name given to another entry of its Library folder just before its rename: that
// entry stays, the leftover is reported as failed, the rest moves.
TEST_F(ExchangedNames, ALeftoverWhoseNameWasGivenToAnotherEntryStays) {
  write_file(lib("Caches/other.app/mark"), "OTHER-LEFT");
  const std::string leftover = lib("Caches/com.home.x"), other = lib("Caches/other.app");
  int renames = 0;
  platform::TrashRenameHook hook{[&] {
    if (++renames == 2) {
      ASSERT_EQ(::renameat2(AT_FDCWD, leftover.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE), 0);
    }
  }};
  platform::ScopedTrashRenameHook scoped_rename(hook);

  EXPECT_EQ(uninstall(x), "trashed $H/Applications/X.app $H/Library/Preferences/com.home.x.plist failed "
                          "$H/Library/Caches/com.home.x (" + kReplaced + ")");
  EXPECT_EQ(marks(trash_dir + "/files"), (std::vector<std::string>{"X-BUNDLE", "X-LEFT"}));
  EXPECT_EQ(read_file(leftover + "/mark"), "OTHER-LEFT");
  EXPECT_EQ(read_file(other + "/mark"), "X-LEFT");
}

}  // namespace
}  // namespace vond::tools
