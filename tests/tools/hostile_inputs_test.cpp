// Hostile inputs against trash_file and clean_item: after every row, nothing outside the files the
// row means to remove has changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/fake/fake_runner.hpp"
#include "support/tool_fixture.hpp"
#include "tools/cleaner.hpp"
#include "tools/remove.hpp"
#include "tools/trash.hpp"

namespace vond::tools {
namespace {

using namespace testing;

// Builds the test's temporary tree: a home, a sibling whose name begins with home's whole name, an
// outside folder and a working folder. The sibling catches any check that compares paths as plain
// string prefixes.
struct Fixture {
  Fixture()
      : home(tree / "h\xC3\xB4me"),
        sibling(tree / "h\xC3\xB4me2"),
        outside(tree / "outside"),
        work(tree / "w\xC3\xB6rk") {
    write_file(outside + "/sentinel.txt", "do not touch");
    write_file(outside + "/dir/inner.txt", "nor this");
    // Source of the hard link made by the hard-link row. The snapshot shows its content is
    // unchanged after that link is trashed.
    write_file(outside + "/hardlinked.txt", "shared data");
    write_file(sibling + "/a.mov", "sibling's");
    write_file(home + "/keep/precious.txt", "the user's");
    // This file is left out of the snapshot. The test checks it on its own, so a row may delete it
    // only by listing it in gone.
    write_file(home + "/Movies/a.mov", "movie");
    // Relative homes resolve against the working folder; these must survive too.
    write_file(work + "/.Trash/precious", "123");
    write_file(work + "/rel/.Trash/precious", "123");
    write_file(work + "/Library/Caches/precious", "123");
  }
  // Takes in only home/keep from home, because rows create and remove things elsewhere in home.
  // Any change to the four snapshotted areas makes the row fail.
  std::string snapshot() const {
    return tree_snapshot(outside) + tree_snapshot(sibling) + tree_snapshot(home + "/keep") + tree_snapshot(work);
  }
  // Reduces trash_file's result to a short word. Success with a null value is "moved". An error
  // that is exactly "refused: " plus the same path is "refused". Any other error keeps its text,
  // so a refusal that names a different path still fails the row.
  std::string trash(const std::string& path) const {
    auto r = trash_file(path);
    if (r.ok()) return r->is_null() ? "moved" : "not null";
    return r.error() == "refused: " + path ? "refused" : "error: " + r.error();
  }
  // Returns the error text on failure. On success it flattens status, files and errors into one
  // line, for example "ok files=2 errors=0".
  std::string clean(const std::string& id, bool run = true) const {
    auto r = clean_item(id, run);
    if (!r.ok()) return r.error();
    return r->find("status")->as_string() + " files=" + std::to_string(r->find("files")->as_uint()) +
           " errors=" + std::to_string(r->find("errors")->as_uint());
  }

  // Must stay declared before the strings below, since their initializers read tree and members
  // are built in declaration order.
  TempTree tree;
  std::string home, sibling, outside, work;
};

struct HostileCase {
  const char* name;
  std::function<std::string(Fixture&)> act;  // builds what it needs, then acts
  std::string expected;
  // Paths are relative to home, and each one must no longer exist once the row has run.
  std::vector<std::string> gone = {};  // below home: what the row means to remove
  bool unprivileged = false;           // permission failures need a user other than root
};
// Lets gtest print a row by its name instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const HostileCase& c) { return os << c.name; }

class HostileInputs : public ::testing::TestWithParam<HostileCase> {};

// Sets up a fake trash, a fake program runner, HOME and TMPDIR inside the tree. It then moves into
// the working folder so that relative paths and relative homes resolve there. The snapshot is
// taken only after all setup and before the row acts.
TEST_P(HostileInputs, NothingOutsideTheIntendedFilesIsTouched) {
  ScopedFreedesktopTrash trash;
  Fixture f;
  platform::FakeRunner runner;  // pgrep missing: nothing counts as running
  platform::ScopedProgramRunner scoped(runner);
  ScopedEnv home("HOME", f.home);
  ScopedEnv temp("TMPDIR", f.tree / "tmp");
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  // The working directory is process-wide, so it is saved here and restored before any expectation
  // is checked.
  ASSERT_EQ(::chdir(f.work.c_str()), 0);
  const std::string before = f.snapshot();

  std::string outcome;
  if (GetParam().unprivileged) {
    f.tree.give_to_unprivileged();
    // The row's own setup also runs inside act, so it runs as that user. A folder it locks with
    // chmod 0 is then really unreadable to it, whereas root would pass through the mode bits.
    outcome = run_unprivileged([&] { return GetParam().act(f); });
  } else {
    outcome = GetParam().act(f);
  }
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_EQ(outcome, GetParam().expected);
  EXPECT_EQ(f.snapshot(), before);
  // Checks existence without following links, so a dangling link left behind still counts as
  // present.
  for (const auto& g : GetParam().gone) EXPECT_FALSE(exists_nofollow(f.home + "/" + g)) << g;
  EXPECT_TRUE(exists_nofollow(f.home + "/Movies/a.mov") ||
              std::any_of(GetParam().gone.begin(), GetParam().gone.end(), [](auto& g) { return g == "Movies/a.mov"; }));
}

// Appends a NUL and then the tail inside a std::string. For example, with_nul("system.trash", "")
// has 13 characters. Any code that passed it on through c_str() would see only the part before the
// NUL.
std::string with_nul(std::string s, std::string_view tail) {
  s.push_back('\0');
  s.append(tail);
  return s;
}

// Each row builds whatever it needs inside act, so the state it creates is part of what is
// checked. The rows are grouped as trash_file, clean_item, and removal with entries swapped
// mid-walk.
const HostileCase kCases[] = {
    // trash_file
    {"trash_relative_path", [](Fixture& f) { return f.trash("Movies/a.mov"); }, "refused"},
    {"trash_outside_home", [](Fixture& f) { return f.trash(f.outside + "/sentinel.txt"); }, "refused"},
    {"trash_sibling_home_sharing_a_prefix", [](Fixture& f) { return f.trash(f.sibling + "/a.mov"); }, "refused"},
    {"trash_home_itself", [](Fixture& f) { return f.trash(f.home); }, "refused"},
    {"trash_home_with_trailing_slash", [](Fixture& f) { return f.trash(f.home + "/"); }, "refused"},
    {"trash_dotdot_out_of_home", [](Fixture& f) { return f.trash(f.home + "/../outside/sentinel.txt"); }, "refused"},
    {"trash_dotdot_staying_inside", [](Fixture& f) { return f.trash(f.home + "/Movies/../Movies/a.mov"); }, "refused"},
    {"trash_folder", [](Fixture& f) { return f.trash(f.home + "/Movies"); }, "refused"},
    {"trash_link_to_outside_file",
     [](Fixture& f) {
       make_link(f.outside + "/sentinel.txt", f.home + "/Documents/link");
       return f.trash(f.home + "/Documents/link");
     },
     "refused"},
    {"trash_link_to_file_inside_home",
     [](Fixture& f) {
       // The link is refused even though its target lies inside home. The refusal is about the
       // link itself, not where it points.
       make_link(f.home + "/Movies/a.mov", f.home + "/Documents/link");
       return f.trash(f.home + "/Documents/link");
     },
     "refused"},
    {"trash_missing_file", [](Fixture& f) { return f.trash(f.home + "/Movies/none.mov"); }, "refused"},
    {"trash_through_linked_folder_leading_outside",
     [](Fixture& f) {
       // The file only exists through the linked folder. The path is refused even though its text
       // stays under home.
       make_link(f.outside, f.home + "/linked");
       return f.trash(f.home + "/linked/sentinel.txt");
     },
     "refused"},
    {"trash_through_linked_folder_deeper",
     [](Fixture& f) {
       make_link(f.outside, f.home + "/Documents/linked");
       return f.trash(f.home + "/Documents/linked/dir/inner.txt");
     },
     "refused"},
    {"trash_nul_byte_cutting_the_path", [](Fixture& f) { return f.trash(with_nul(f.home + "/Movies/a.mov", "x")); },
     "refused"},
    {"trash_with_empty_home",
     [](Fixture& f) {
       // The scoped variable restores HOME when the lambda returns, before the test's own checks
       // run.
       ScopedEnv h("HOME", "");
       return f.trash(f.outside + "/sentinel.txt");
     },
     "refused"},
    {"trash_with_relative_home",
     [](Fixture& f) {
       // With the working folder as current directory, "rel" would resolve to work/rel. The
       // precious file there must still be refused.
       ScopedEnv h("HOME", "rel");
       return f.trash(f.work + "/rel/.Trash/precious");
     },
     "refused"},
    {"trash_trailing_slash_on_a_file", [](Fixture& f) { return f.trash(f.home + "/Movies/a.mov/"); }, "refused"},
    {"trash_fifo",
     [](Fixture& f) {
       ::mkfifo((f.home + "/pipe").c_str(), 0600);
       // A FIFO is not a regular file and is refused, in the same way as the folder row.
       return f.trash(f.home + "/pipe");
     },
     "refused"},
    {"trash_file_in_unreadable_folder",
     [](Fixture& f) {
       write_file(f.home + "/locked/secret.bin", "s");
       ::chmod((f.home + "/locked").c_str(), 0);
       return f.trash(f.home + "/locked/secret.bin");
     },
     "refused", {}, true},
    {"trash_name_that_is_not_utf8",
     [](Fixture& f) {
       // A name that is not valid UTF-8 is still moved. It is then listed in gone so the test
       // checks that it disappeared.
       write_file(f.home + "/Movies/\xFF\xFE.mov", "raw");
       return f.trash(f.home + "/Movies/\xFF\xFE.mov");
     },
     "moved", {"Movies/\xFF\xFE.mov"}},
    {"trash_hard_link_to_outside_file_moves_only_the_link",
     [](Fixture& f) {
       // link() does not create parent folders, so Documents is made first.
       make_dirs(f.home + "/Documents");
       ::link((f.outside + "/hardlinked.txt").c_str(), (f.home + "/Documents/hard").c_str());
       // Only the name inside home is moved. The shared data still reachable from outside stays as
       // it was.
       return f.trash(f.home + "/Documents/hard");
     },
     "moved", {"Documents/hard"}},
    // clean_item
    {"clean_id_with_path_segments", [](Fixture& f) { return f.clean("../../outside"); },
     "unknown cleaner item: ../../outside"},
    {"clean_empty_id", [](Fixture& f) { return f.clean(""); }, "unknown cleaner item: "},
    {"clean_id_with_nul", [](Fixture& f) { return f.clean(with_nul("system.trash", "")); },
     with_nul("unknown cleaner item: system.trash", "")},
    {"clean_with_unset_home",
     [](Fixture& f) {
       // std::nullopt unsets HOME entirely, which differs from the empty-string row that follows.
       ScopedEnv h("HOME", std::nullopt);
       return f.clean("system.trash");
     },
     "refused: system.trash"},
    {"clean_with_empty_home",
     [](Fixture& f) {
       ScopedEnv h("HOME", "");
       return f.clean("system.caches");
     },
     "refused: system.caches"},
    {"clean_with_relative_home",
     [](Fixture& f) {
       ScopedEnv h("HOME", "rel");
       return f.clean("system.trash");
     },
     "refused: system.trash"},
    {"clean_link_in_trash_to_outside_folder",
     [](Fixture& f) {
       // Both links are removed as links: files=2 counts them. Nothing under outside is touched.
       make_link(f.outside, f.home + "/.Trash/link");
       make_link(f.outside + "/sentinel.txt", f.home + "/.Trash/file-link");
       return f.clean("system.trash");
     },
     "ok files=2 errors=0", {".Trash/link", ".Trash/file-link"}},
    {"clean_links_deep_inside_a_cache_folder",
     [](Fixture& f) {
       std::string deep = f.home + "/Library/Caches/app";
       // The fourteen nested folders push the link far below the folder that is removed.
       for (int i = 0; i < 14; ++i) deep += "/d" + std::to_string(i);
       make_link(f.outside, deep + "/to-outside");
       make_link(f.outside + "/dir", f.home + "/Library/Caches/app/to-dir");
       write_file(deep + "/own.bin", "x");
       // The two links and own.bin make files=3, and the whole app folder is removed.
       return f.clean("system.caches");
     },
     "ok files=3 errors=0", {"Library/Caches/app"}},
    {"clean_names_that_are_not_utf8",
     [](Fixture& f) {
       write_file(f.home + "/Library/Caches/\xFF\xFE/\xC3", "1");
       // Only the two other entries count, so this entry stays in place.
       write_file(f.home + "/Library/Caches/com.apple.\xFF", "1");  // skip prefix read lossily
       make_link(f.outside, f.home + "/Library/Caches/\xFFlink");
       return f.clean("system.caches");
     },
     "ok files=2 errors=0", {"Library/Caches/\xFF\xFE", "Library/Caches/\xFFlink"}},
    {"clean_unreadable_folder_inside_a_candidate",
     [](Fixture& f) {
       // The expected result is status denied with files=0 and errors=1, even though the free file
       // and the link are gone afterwards.
       write_file(f.home + "/Library/Caches/app/locked/inner", "1");
       write_file(f.home + "/Library/Caches/app/free", "1");
       make_link(f.outside, f.home + "/Library/Caches/app/link");
       ::chmod((f.home + "/Library/Caches/app/locked").c_str(), 0);
       return f.clean("system.caches");
     },
     "denied files=0 errors=1", {"Library/Caches/app/free", "Library/Caches/app/link"}, true},
    // the removal step of cleaning, with links swapped in while it runs
    {"clean_folder_swapped_for_a_link_mid_walk",
     [](Fixture& f) {
       write_file(f.home + "/Library/Caches/app/victim/inner", "1");
       int fd = ::open((f.home + "/Library/Caches").c_str(), O_RDONLY | O_DIRECTORY);
       // The callback runs for each walked entry. When it reaches victim, it moves the real folder
       // away and puts a link to outside under the same name. The removal must still succeed
       // without reaching into outside.
       auto r = remove_entry_at(fd, "app", [&](const WalkEntry& e) {
         if (e.name != "victim") return;
         std::rename((f.home + "/Library/Caches/app/victim").c_str(), (f.home + "/victim-moved").c_str());
         make_link(f.outside, f.home + "/Library/Caches/app/victim");
       });
       ::close(fd);
       return std::string(r.ok() ? "removed" : "failed");
     },
     "removed", {"Library/Caches/app"}},
    {"clean_deep_file_swapped_for_a_link_mid_walk",
     [](Fixture& f) {
       std::string deep = f.home + "/Library/Caches/app";
       for (int i = 0; i < 12; ++i) deep += "/d" + std::to_string(i);
       write_file(deep + "/file", "1");
       int fd = ::open((f.home + "/Library/Caches").c_str(), O_RDONLY | O_DIRECTORY);
       // Same swap for a file twelve levels deep, now replaced by a link to the outside sentinel,
       // which must keep its content.
       auto r = remove_entry_at(fd, "app", [&](const WalkEntry& e) {
         if (e.name != "file") return;
         ::unlink((deep + "/file").c_str());
         make_link(f.outside + "/sentinel.txt", deep + "/file");
       });
       ::close(fd);
       return std::string(r.ok() ? "removed" : "failed");
     },
     "removed", {"Library/Caches/app"}},
};

// Names each generated test after its row, so a failure shows which hostile input broke.
INSTANTIATE_TEST_SUITE_P(Rows, HostileInputs, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vond::tools
