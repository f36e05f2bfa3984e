/*
 * Tests that measuring counts each entry's own bytes and files without following links, and that
 * the tree walker visits folders depth first while holding few handles. The parameterized cases
 * first build a temporary tree, then measure one path in it. Handle-based measuring is tested
 * after the opened folder has been renamed away, and permission cases run as an unprivileged user.
 * The last tests check that path_to_json accepts only valid UTF-8.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "support/tool_fixture.hpp"
#include "tools/measure.hpp"
#include "tools/walker.hpp"

namespace vond::tools {
namespace {

using namespace testing;

// build fills the fresh tree before measuring, and expected holds bytes then files.
struct MeasureCase {
  const char* name;
  std::function<void(const TempTree&)> build;
  const char* measured;  // relative to the tree
  Measure expected;
};

// Gives each case's name in failure output.
std::ostream& operator<<(std::ostream& os, const MeasureCase& c) { return os << c.name; }

const std::string kLinkTarget = "../fold\xC3\xA9r-big";  // 14 bytes: a link's own size

class MeasurePath : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(MeasurePath, CountsOwnSizesWithoutFollowingLinks) {
  TempTree t;
  GetParam().build(t);
  // The measured path is joined below the tree, so "nope" names nothing there and must give {0,
  // 0}.
  EXPECT_EQ(measure_path(t / GetParam().measured), GetParam().expected);
}

void big_folder(const TempTree& t) {
  // Each file is 1 << 20 = 1048576 bytes, so following a link into this folder would give about 2
  // MiB and 2 files instead of the link's 14 bytes.
  write_sized(t / "fold\xC3\xA9r-big/a.bin", 1 << 20);
  write_sized(t / "fold\xC3\xA9r-big/sub/b.bin", 1 << 20);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MeasurePath,
    ::testing::Values(
        MeasureCase{"missing", [](const TempTree&) {}, "nope", {0, 0}},
        MeasureCase{"empty_folder", [](const TempTree& t) { make_dirs(t / "empty"); }, "empty", {0, 0}},
        MeasureCase{"ten_byte_file", [](const TempTree& t) { write_file(t / "f\xC3\xBC.txt", "0123456789"); },
                    "f\xC3\xBC.txt", {10, 1}},
        MeasureCase{"link_to_big_folder",
                    [](const TempTree& t) {
                      big_folder(t);
                      // The target is relative to w, so it reaches the big folder at the tree
                      // root.
                      make_link(kLinkTarget, t / "w/link");
                    },
                    "w/link", {kLinkTarget.size(), 1}},
        MeasureCase{"folder_holding_a_link_to_a_big_folder",
                    [](const TempTree& t) {
                      big_folder(t);
                      make_link(kLinkTarget, t / "w/link");
                      // Folder w totals 3 bytes for abc plus 14 for the link, which is 17 bytes in
                      // 2 files.
                      write_file(t / "w/abc", "abc");
                    },
                    "w", {3 + kLinkTarget.size(), 2}},
        MeasureCase{"nested_folders_count_only_their_files",
                    [](const TempTree& t) {
                      // The three files hold 1 + 2 + 3 = 6 bytes; folders, including the empty
                      // one, add nothing to either count.
                      write_file(t / "n/a", "1");
                      write_file(t / "n/x/y/z/b", "22");
                      write_file(t / "n/x/c", "333");
                      make_dirs(t / "n/x/empty");
                    },
                    "n", {6, 3}},
        MeasureCase{"names_that_are_not_utf8",
                    [](const TempTree& t) {
                      // Neither name is valid UTF-8, yet both files count: 5 + 2 = 7 bytes in 2
                      // files.
                      write_file(t / "raw/\xFF\xFE.bin", "12345");
                      write_file(t / "raw/d\xC3/\x80x", "12");
                    },
                    "raw", {7, 2}},
        MeasureCase{"fifo_is_a_file_of_its_own_size",
                    [](const TempTree& t) {
                      make_dirs(t / "p");
                      // A FIFO has size 0 but still counts as one file.
                      ASSERT_EQ(::mkfifo((t / "p/fifo").c_str(), 0600), 0);
                    },
                    "p", {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder handle decides what is measured, not the path it was opened by, which may since lead
// elsewhere.
TEST(MeasureEntryAt, MeasuresWhatTheHandleHolds) {
  TempTree t;
  write_file(t / "d/x/a.bin", "123");
  write_file(t / "d/f\xC3\xBCnf", "12345");
  big_folder(t);
  // The handle is taken before the rename, so it keeps referring to the folder now at d-moved.
  int fd = ::open((t / "d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::rename((t / "d").c_str(), (t / "d-moved").c_str()), 0);
  make_dirs(t / "d");
  // At the old path, x is now a link, so measuring by path gives a different answer than measuring
  // by handle.
  make_link(kLinkTarget, t / "d/x");
  // Through the handle, x is still the original folder holding only a.bin, which is 3 bytes.
  EXPECT_EQ(measure_entry_at(fd, "x"), (Measure{3, 1}));
  EXPECT_EQ(measure_entry_at(fd, "f\xC3\xBCnf"), (Measure{5, 1}));
  EXPECT_EQ(measure_entry_at(fd, "none"), (Measure{0, 0}));
  // AT_FDCWD with the new path measures the link itself: 14 bytes, 1 file.
  EXPECT_EQ(measure_entry_at(AT_FDCWD, t / "d/x"), (Measure{kLinkTarget.size(), 1}));
  ::close(fd);
}

TEST(MeasurePathPermissions, UnreadableSubfolderIsSkippedAndTheRestCounted) {
  TempTree t;
  write_file(t / "m/a.txt", "12345");
  write_file(t / "m/locked/b.txt", "123456789");
  write_file(t / "m/listable-only/c.txt", "1234567");  // listed but entries cannot be read
  // The tree is handed over so that the permission bits below actually apply; root would bypass
  // them.
  t.give_to_unprivileged();
  ::chmod((t / "m/locked").c_str(), 0);
  ::chmod((t / "m/listable-only").c_str(), 0444);
  std::string got = run_unprivileged([&] {
    Measure m = measure_path(t / "m");
    // The locked folder itself cannot be listed, so it gives 0 bytes and 0 files.
    Measure locked = measure_path(t / "m/locked");
    return std::to_string(m.bytes) + "," + std::to_string(m.files) + ";" + std::to_string(locked.bytes) + "," +
           std::to_string(locked.files);
  });
  // a.txt counted; locked/ skipped; c.txt counted as one file of unknown size.
  EXPECT_EQ(got, "5,2;0,0");
}

// Includes the handle the iterator holds, so it is only meaningful as a difference from a baseline
// taken the same way.
size_t open_fds() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Reference order: the listing order of each folder, depth first.
void reference_walk(const std::string& path, std::vector<std::string>& out) {
  DIR* d = ::opendir(path.c_str());
  ASSERT_NE(d, nullptr);
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    // Skipping . and .. keeps the recursion from looping forever.
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const auto& n : names) {
    std::string child = path + "/" + n;
    out.push_back(child);
    struct stat st {};
    // lstat keeps links to folders from being entered, just as the walker does not enter them.
    if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) reference_walk(child, out);
  }
}

TEST(TreeWalker, DeepTreeKeepsAtMostTenHandlesAndVisitsEverythingDepthFirst) {
  TempTree t;
  std::string deep = t / "root";
  // 30 nested levels, each holding a 1-byte file, exceed MAX_OPEN_FOLDERS, so the walker must give
  // up handles and find its place again.
  for (int i = 0; i < 30; ++i) {
    deep += "/d\xC3\xA9" + std::to_string(i);
    write_file(deep + "/file", "x");
  }
  // A sibling in d1 that lists after the deep chain checks that listing resumes correctly after
  // coming back up.
  write_file(t / "root/d\xC3\xA9" "0/d\xC3\xA9" "1/late-sibling", "yy");
  write_file(t / "root/zz", "zzz");

  std::vector<std::string> expected;
  reference_walk(t / "root", expected);

  const size_t baseline = open_fds();
  size_t most = 0;
  std::vector<std::string> seen;
  TreeWalker walker(t / "root");
  while (const WalkEntry* e = walker.next()) {
    seen.push_back(e->path);
    EXPECT_LE(walker.open_folders(), MAX_OPEN_FOLDERS);
    // Open handles above the baseline, checked at every step.
    most = std::max(most, open_fds() - baseline);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_LE(most, MAX_OPEN_FOLDERS);
  // 30 one-byte files plus 2 and 3 bytes give 35 bytes; the files number 30 + 2 = 32.
  EXPECT_EQ(measure_path(t / "root"), (Measure{30 + 2 + 3, 32}));
}

TEST(TreeWalker, SkippedFolderIsNotEntered) {
  TempTree t;
  write_file(t / "r/skip/inner", "1");
  write_file(t / "r/keep/inner", "1");
  TreeWalker walker(t / "r");
  std::vector<std::string> seen;
  while (const WalkEntry* e = walker.next()) {
    seen.push_back(e->name);
    // skip_children is called right after the folder's entry is returned, before the next call to
    // next(), so skip/inner is never listed.
    if (e->name == "skip") walker.skip_children();
  }
  std::sort(seen.begin(), seen.end());
  // Sorted, because listing order is not fixed.
  EXPECT_EQ(seen, (std::vector<std::string>{"inner", "keep", "skip"}));
}

TEST(TreeWalker, StartThatIsALinkIsOnlyEnteredWhenAllowed) {
  TempTree t;
  write_file(t / "real/f", "1");
  make_link("real", t / "link");
  TreeWalker strict(t / "link");
  // By default a start that is a link is refused, and next() then yields nothing.
  EXPECT_NE(strict.start_error(), 0);
  EXPECT_EQ(strict.next(), nullptr);
  TreeWalker follow(AT_FDCWD, t / "link", t / "link", {.follow_start = true});
  const WalkEntry* e = follow.next();
  ASSERT_NE(e, nullptr);
  // The entry's path keeps the link's name rather than the real folder's.
  EXPECT_EQ(e->path, t / "link/f");
}

// A folder left after its walk and one that could not be opened are reported alike: the path of
// the folder (also when the walk builds no entry paths), the folder holding it, no metadata.
TEST(TreeWalker, EveryLeaveHasTheSameFields) {
  TempTree t;
  write_file(t / "r/open/f", "1");
  write_file(t / "r/locked/f", "1");
  t.give_to_unprivileged();
  ::chmod((t / "r/locked").c_str(), 0);
  std::string got = run_unprivileged([&] {
    auto shown = [&](std::string_view path) {
      // Strips the tree's prefix so the expected text does not depend on where the tree lives.
      return std::string(path.starts_with(t.path()) ? path.substr(t.path().size()) : path);
    };
    // paths is false, yet leave entries still carry the folder's path.
    TreeWalker walker(AT_FDCWD, t / "r", t / "r", {.report_leave = true, .paths = false});
    std::vector<std::string> leaves;
    while (const WalkEntry* e = walker.next()) {
      // Only Leave entries are collected; entries for files and folders entered are ignored.
      if (e->kind != WalkEntry::Kind::Leave) continue;
      leaves.push_back(e->name + ": " + shown(e->path) + " in " + shown(e->folder) + ", depth " +
                       std::to_string(e->depth) + (e->has_stat ? ", stat" : "") + (e->is_dir ? ", folder" : "") +
                       (e->parent_fd >= 0 ? ", held" : "") + ", error " + std::to_string(e->error) + "\n");
    }
    std::sort(leaves.begin(), leaves.end());
    std::string out;
    for (const auto& l : leaves) out += l;
    return out;
  });
  // The locked folder's leave carries EACCES from its failed open, while the open folder's carries
  // 0; neither has stat data.
  EXPECT_EQ(got, "locked: /r/locked in /r, depth 1, folder, held, error " + std::to_string(EACCES) +
                     "\nopen: /r/open in /r, depth 1, folder, held, error 0\n");
}

TEST(PathToJson, WritesValidUtf8Unchanged) {
  Json reply = Json::object({{"bytes", 1}});
  ASSERT_TRUE(path_to_json(reply, "/Users/ana/Film\xC3\xA9/a.mov/").ok());
  // The new key goes after bytes, and é and the trailing slash come through byte for byte.
  EXPECT_EQ(reply.dump(), "{\"bytes\":1,\"path\":\"/Users/ana/Film\xC3\xA9/a.mov/\"}");
}

TEST(PathToJson, RefusesInvalidUtf8) {
  Json reply = Json::object();
  auto r = path_to_json(reply, "/Users/ana/\xFF.mov");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "path contains invalid UTF-8 characters");
  // A refused path leaves the reply without a path key.
  EXPECT_EQ(reply.find("path"), nullptr);
}

}  // namespace
}  // namespace vond::tools
