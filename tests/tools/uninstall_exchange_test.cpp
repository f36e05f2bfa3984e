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
#include <functional>
#include <iterator>
#include <map>
#include <regex>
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

// The moments of an uninstall at which the user's process acts: before the bundle's folder is
// opened, just before the Trash renames an item, just after, and while the Trash puts another
// item back (at the start of each round, and between its look at the name and what it does).
enum class At { kRead, kRename, kAfterRename, kPutBack, kPutBackAct };

class ExchangedNames;
struct ExchangeCase {
  const char* name;
  // What the process does at the n-th coming (from 1) of a moment.
  std::function<void(const ExchangedNames&, At, int n)> process;
  std::string expected;                 // the uninstall's answer
  std::vector<std::string> in_trash;    // the marks in the Trash's files/, sorted
  std::vector<std::string> records;     // the names in the Trash's info/, sorted
  // The bundle mark left at X.app, .Y.app and "X 2.app" ("" none, "new" a new folder).
  std::string at_x, at_y, at_x2 = "";
};
std::ostream& operator<<(std::ostream& os, const ExchangeCase& c) { return os << c.name; }

class ExchangedNames : public AppsTest, public ::testing::WithParamInterface<ExchangeCase> {
 public:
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
  // What the user's process does in a loop, one step at a time.
  void exchange() const {
    ASSERT_EQ(::renameat2(AT_FDCWD, x.c_str(), AT_FDCWD, y.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);
  }
  void rename(const std::string& from, const std::string& to) const {
    ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from << ": " << std::strerror(errno);
  }
  void take_x_with_a_new_folder() const { make_dirs(x); }

 protected:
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

 public:
  const std::string trash_dir;
  const std::string x = user_apps() + "/X.app", y = user_apps() + "/.Y.app";
};

TEST_P(ExchangedNames, TheBundleReadMovesWithItsOwnLeftoversOrNothingMoves) {
  const ExchangeCase& c = GetParam();
  std::map<At, int> came;
  auto at = [&](At moment) { c.process(*this, moment, ++came[moment]); };
  BeforeTrashOpen before_open{[&](const std::string& item) {
    if (item == x) at(At::kRead);
  }};
  ScopedBeforeTrashOpen scoped_open(before_open);
  platform::TrashRenameHook hook{[&] { at(At::kRename); }, [&] { at(At::kAfterRename); },
                                 [&] { at(At::kPutBack); }, [&] { at(At::kPutBackAct); }};
  platform::ScopedTrashRenameHook scoped_rename(hook);

  EXPECT_EQ(uninstall(x), c.expected);

  EXPECT_EQ(marks(trash_dir + "/files"), c.in_trash);
  EXPECT_EQ(names(trash_dir + "/info"), c.records);
  EXPECT_EQ(bundle_at(x), c.at_x);
  EXPECT_EQ(bundle_at(y), c.at_y);
  EXPECT_EQ(bundle_at(user_apps() + "/X 2.app"), c.at_x2);
  // Leftovers not in the Trash are where they were.
  std::vector<std::string> left = marks(home + "/Library"), all = {"X-LEFT", "X-LEFT", "Y-LEFT", "Y-LEFT"};
  for (const auto& m : c.in_trash) {
    auto found = std::find(all.begin(), all.end(), m);
    if (found != all.end()) all.erase(found);
  }
  EXPECT_EQ(left, all);
}

// Steps of the process at the first coming of a moment; later ones (a leftover's rename) pass.
auto first(At moment, void (*step)(const ExchangedNames&)) {
  return [moment, step](const ExchangedNames& f, At at, int n) {
    if (at == moment && n == 1) step(f);
  };
}
void exchange_names(const ExchangedNames& f) { f.exchange(); }
// The bundle read, left at .Y.app by the exchange, takes X.app back.
void read_bundle_to_x(const ExchangedNames& f) { f.rename(f.y, f.x); }
void read_bundle_to_y(const ExchangedNames& f) { f.rename(f.x, f.y); }

const std::string kXRecords[] = {"X.app.trashinfo", "com.home.x.plist.trashinfo", "com.home.x.trashinfo"};
const std::string kTrashedWithX =
    "trashed $H/Applications/X.app $H/Library/Caches/com.home.x $H/Library/Preferences/com.home.x.plist";

const ExchangeCase kExchanges[] = {
    // Exchanged before anything was read: the bundle found under the name is the one read, and its
    // own leftovers go with it.
    {"before_the_bundle_is_read", first(At::kRead, exchange_names),
     "trashed $H/Applications/X.app $H/Library/Application Support/com.victim $H/Library/Caches/com.victim",
     {"Y-BUNDLE", "Y-LEFT", "Y-LEFT"},
     {"X.app.trashinfo", "com.victim.2.trashinfo", "com.victim.trashinfo"},
     "",
     "X-BUNDLE"},
    // Exchanged once the Info.plist was read: the bundle that left under the name is not the one
    // read, so it comes back, its record goes, and no leftover moves.
    {"just_before_the_rename", first(At::kRename, exchange_names), "error: " + kReplaced, {}, {}, "Y-BUNDLE",
     "X-BUNDLE"},
    // The same, with the name taken again before the other bundle could come back: by the bundle
    // read, which the Trash then exchanges with the other one, so the bundle read moves with its
    // own leftovers; by a new folder, which stays, the other bundle coming back beside it.
    {"just_before_the_rename_and_the_name_taken_again_by_the_bundle_read",
     [](const ExchangedNames& f, At at, int n) {
       first(At::kRename, exchange_names)(f, at, n);
       first(At::kAfterRename, read_bundle_to_x)(f, at, n);
     },
     kTrashedWithX, {"X-BUNDLE", "X-LEFT", "X-LEFT"}, {std::begin(kXRecords), std::end(kXRecords)}, "Y-BUNDLE",
     ""},
    {"just_before_the_rename_and_the_name_taken_again_by_a_new_folder",
     [](const ExchangedNames& f, At at, int n) {
       first(At::kRename, exchange_names)(f, at, n);
       if (at == At::kAfterRename && n == 1) f.take_x_with_a_new_folder();
     },
     "error: the item was replaced by another while it was being moved, and its name was taken again: the other "
     "one is back in its folder as \"X 2.app\"; nothing was moved to the Trash",
     {}, {}, "new", "X-BUNDLE", "Y-BUNDLE"},
    // The process goes on moving the bundle read between the two names while the other one is put
    // back: away from X.app just before the exchange, back just before the put-back; the third
    // round finds it there and exchanges it in.
    {"the_bundle_read_moving_between_the_names_while_the_other_is_put_back",
     [](const ExchangedNames& f, At at, int n) {
       first(At::kRename, exchange_names)(f, at, n);
       first(At::kAfterRename, read_bundle_to_x)(f, at, n);
       if (at == At::kPutBackAct && n == 1) read_bundle_to_y(f);
       if (at == At::kPutBackAct && n == 2) read_bundle_to_x(f);
     },
     kTrashedWithX, {"X-BUNDLE", "X-LEFT", "X-LEFT"}, {std::begin(kXRecords), std::end(kXRecords)}, "Y-BUNDLE",
     ""},
    // ... and a process that never stops doing so: the Trash gives up after its rounds and puts the
    // other bundle back under the name, free at that moment; nothing moves.
    {"the_bundle_read_moving_between_the_names_in_every_round",
     [](const ExchangedNames& f, At at, int n) {
       first(At::kRename, exchange_names)(f, at, n);
       if (at == At::kPutBack) read_bundle_to_x(f);
       if (at == At::kPutBackAct) read_bundle_to_y(f);
     },
     "error: " + kReplaced, {}, {}, "Y-BUNDLE", "X-BUNDLE"},
};
INSTANTIATE_TEST_SUITE_P(Rows, ExchangedNames, ::testing::ValuesIn(kExchanges),
                         [](const auto& info) { return std::string(info.param.name); });

// The bundle that left under the name is put back beside the new folder that took it, under a name
// that is free whatever is taken: with "X 2.app" to "X 100.app" all taken, a number drawn at random.
TEST_F(ExchangedNames, WithEveryNumberedNameBesideTakenTheOtherBundleStillGoesBack) {
  for (int n = 2; n <= platform::kPutBackNames; ++n)
    write_file(user_apps() + "/X " + std::to_string(n) + ".app/mark", "TAKEN");
  int renames = 0;
  platform::TrashRenameHook hook{[&] {
                                   if (++renames == 1) exchange();
                                 },
                                 [&] { take_x_with_a_new_folder(); }};
  platform::ScopedTrashRenameHook scoped_rename(hook);

  const std::string answer = uninstall(x);

  std::smatch as;
  ASSERT_TRUE(std::regex_match(answer, as,
                               std::regex("error: the item was replaced by another while it was being moved, and its "
                                          "name was taken again: the other one is back in its folder as \"(X "
                                          "[0-9]+\\.app)\"; nothing was moved to the Trash")))
      << answer;
  EXPECT_EQ(bundle_at(user_apps() + "/" + as[1].str()), "Y-BUNDLE");
  EXPECT_EQ(bundle_at(x), "new");
  EXPECT_EQ(bundle_at(y), "X-BUNDLE");
  for (int n = 2; n <= platform::kPutBackNames; ++n)
    EXPECT_EQ(read_file(user_apps() + "/X " + std::to_string(n) + ".app/mark"), "TAKEN") << n;
  EXPECT_TRUE(marks(trash_dir + "/files").empty());
  EXPECT_TRUE(names(trash_dir + "/info").empty());
  EXPECT_EQ(marks(home + "/Library"), (std::vector<std::string>{"X-LEFT", "X-LEFT", "Y-LEFT", "Y-LEFT"}));
}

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
