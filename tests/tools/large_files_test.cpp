/*
 * Tests the large-file report for a home folder. include_in_large_files decides from a path's
 * place and extensions whether it belongs under home's report. large_file_entry reads one regular
 * file's size, path and modification time. LargeFileSelection keeps the hundred greatest entries
 * in a fixed order. large_files ties these together: it first runs /usr/bin/mdfind through the
 * fake program runner, which records every call. It walks home itself when no answer is set or the
 * program exits with status 1.
 */
#include <gtest/gtest.h>

#include "platform/fake/fake_runner.hpp"
#include "support/tool_fixture.hpp"
#include "tools/large_files.hpp"

namespace vond::tools {
namespace {

using namespace testing;

struct IncludeCase {
  const char* name;
  const char* path;  // home is /Users/ana
  bool included;
};
std::ostream& operator<<(std::ostream& os, const IncludeCase& c) { return os << c.name; }

class IncludeInLargeFiles : public ::testing::TestWithParam<IncludeCase> {};

TEST_P(IncludeInLargeFiles, FiltersByPlaceNameAndExtension) {
  EXPECT_EQ(include_in_large_files("/Users/ana", GetParam().path), GetParam().included);
}

// The rows show the rules. Library and AppData are excluded only directly under home and only in
// that exact case. A name starting with a dot is excluded anywhere. Package extensions match in
// any case, and only the last extension of a component counts. Paths outside home or relative
// paths are excluded, while repeated separators and "." segments still match home.
INSTANTIATE_TEST_SUITE_P(
    Cases, IncludeInLargeFiles,
    ::testing::Values(IncludeCase{"movie", "/Users/ana/Movies/a.mov", true},
                      IncludeCase{"home_itself", "/Users/ana", true},
                      IncludeCase{"home_with_slash", "/Users/ana/", true},
                      IncludeCase{"library", "/Users/ana/Library/Caches/big", false},
                      IncludeCase{"appdata", "/Users/ana/AppData/big", false},
                      IncludeCase{"library_lower_case_is_ordinary", "/Users/ana/library/big", true},
                      IncludeCase{"library_deeper_is_ordinary", "/Users/ana/Documents/Library/big", true},
                      IncludeCase{"hidden_folder", "/Users/ana/.cache/big", false},
                      IncludeCase{"hidden_file", "/Users/ana/Documents/.big", false},
                      IncludeCase{"photos_library", "/Users/ana/Pictures/Photos Library.photoslibrary/x", false},
                      IncludeCase{"package_in_capitals", "/Users/ana/Apps/Tool.APP/Contents/big", false},
                      IncludeCase{"package_mixed_case", "/Users/ana/Apps/Tool.App", false},
                      IncludeCase{"own_name_is_a_package", "/Users/ana/Documents/backup.bundle", false},
                      IncludeCase{"last_extension_counts", "/Users/ana/Documents/x.app.zip", true},
                      IncludeCase{"last_extension_is_a_package", "/Users/ana/Documents/x.zip.framework", false},
                      IncludeCase{"no_dot", "/Users/ana/Documents/app", true},
                      IncludeCase{"kelvin_sign_lower_cases_to_k", "/Users/ana/X.FRAMEWOR\xE2\x84\xAA/big", false},
                      IncludeCase{"invalid_utf8_read_lossily", "/Users/ana/\xFF.app/big", false},
                      IncludeCase{"invalid_utf8_ordinary", "/Users/ana/\xFF.mov", true},
                      IncludeCase{"sibling_with_longer_name", "/Users/anabel/a.mov", false},
                      IncludeCase{"parent", "/Users/a.mov", false},
                      IncludeCase{"relative", "Users/ana/a.mov", false},
                      IncludeCase{"repeated_separators_and_dots", "/Users//ana/./Movies/a.mov", true}),
    [](const auto& info) { return std::string(info.param.name); });

constexpr uint64_t kMin = LARGE_FILE_MIN_BYTES;

// Only a regular file yields an entry. A symbolic link to that same file, a folder and a missing
// path all give none.
TEST(LargeFileEntry, RegularFilesOnly) {
  TempTree t;
  write_sized(t / "f\xC3\xA9.bin", 1234);
  set_mtime(t / "f\xC3\xA9.bin", 1700000000);
  make_link(t / "f\xC3\xA9.bin", t / "link");
  make_dirs(t / "folder");
  auto e = large_file_entry(t / "f\xC3\xA9.bin");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->bytes, 1234u);
  EXPECT_EQ(e->path, t / "f\xC3\xA9.bin");
  EXPECT_EQ(e->modified, 1700000000u);
  EXPECT_FALSE(large_file_entry(t / "link"));
  EXPECT_FALSE(large_file_entry(t / "folder"));
  EXPECT_FALSE(large_file_entry(t / "missing"));
}

// A modification time one year before 1970 is reported as 0 rather than as a negative number.
TEST(LargeFileEntry, TimeBefore1970IsZero) {
  TempTree t;
  write_sized(t / "old", 1);
  set_mtime(t / "old", -86400 * 365);
  EXPECT_EQ(large_file_entry(t / "old")->modified, 0u);
}

// 150 entries go in and 100 come out: all 90 in the 1000 to 1089 range plus 10 of the sixty
// 500-byte files. The zero padding makes the paths sort p00 to p59, and the ties keep p50 to p59,
// the greatest paths.
TEST(LargeFileSelection, KeepsTheHundredGreatestAndCutsEqualSizesByPath) {
  LargeFileSelection sel;
  for (int i = 0; i < 60; ++i) sel.add({500, "/h/p" + std::string(i < 10 ? "0" : "") + std::to_string(i), 0});
  for (int i = 0; i < 90; ++i) sel.add({1000u + i, "/h/big" + std::to_string(i), 0});
  auto kept = sel.take();
  ASSERT_EQ(kept.size(), 100u);
  EXPECT_EQ(kept.front().bytes, 1089u);
  for (size_t i = 1; i < kept.size(); ++i) EXPECT_GE(kept[i - 1].bytes, kept[i].bytes);
  std::vector<std::string> small;
  for (const auto& f : kept)
    if (f.bytes == 500) small.push_back(f.path);
  std::sort(small.begin(), small.end());
  ASSERT_EQ(small.size(), 10u);
  EXPECT_EQ(small.front(), "/h/p50");
  EXPECT_EQ(small.back(), "/h/p59");
}

TEST(LargeFileSelection, OrderComparesPathsByComponentThenTime) {
  // Plain byte order would put "/h/a-b" first, because '-' sorts before '/'. Comparing by
  // component compares "a" with "a-b" instead.
  EXPECT_TRUE(large_file_less({1, "/h/a/b", 0}, {1, "/h/a-b", 0}));  // "a" < "a-b"
  EXPECT_TRUE(large_file_less({1, "/h/a", 5}, {1, "/h/a", 6}));
  EXPECT_TRUE(large_file_less({1, "/h/z", 9}, {2, "/h/a", 0}));
}

class LargeFiles : public ::testing::Test {
 protected:
  // home_env reads home and scoped reads runner, so the member declaration order below has to stay
  // as it is.
  LargeFiles() : home(tree / "h\xC3\xB4me"), home_env("HOME", home), scoped(runner) { make_dirs(home); }
  std::string at(std::string_view relative) const { return home + "/" + std::string(relative); }
  // On failure the error is recorded as a test failure and an empty Json is returned, so paths()
  // gets no entries.
  Json answer() {
    auto r = large_files();
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Json();
  }
  static std::vector<std::string> paths(const Json& j) {
    std::vector<std::string> out;
    for (const auto& e : j.as_array()) out.push_back(e.find("path")->as_string());
    return out;
  }

  TempTree tree;
  std::string home;
  ScopedEnv home_env;
  platform::FakeRunner runner;  // no mdfind: the walk runs
  platform::ScopedProgramRunner scoped;
};

// The threshold is inclusive: exactly kMin is reported and kMin minus one is not. The huge outside
// file is reachable only through links, which the walk does not follow. The runner has no answer
// set for mdfind, yet the call is still recorded with its arguments.
TEST_F(LargeFiles, WalkReportsOrdinaryFilesFromTheThresholdUp) {
  write_sized(at("Movies/a.mov"), kMin + 10 * 1024 * 1024);
  write_sized(at("Documents/deep/er/exact.bin"), kMin);
  write_sized(at("Documents/one-less.bin"), kMin - 1);
  for (const char* hidden : {"Library/big", ".cache/big", "Pictures/Photos Library.photoslibrary/big",
                             "Apps/Tool.APP/big", "Apps/Tool.app/big", "Documents/backup.bundle"})
    write_sized(at(hidden), kMin * 2);
  write_sized(tree / "outside/huge.bin", kMin * 20);
  make_link(tree / "outside/huge.bin", at("Documents/link-to-huge"));
  make_link(tree / "outside", at("Documents/link-to-folder"));
  set_mtime(at("Movies/a.mov"), 1600000000);

  Json j = answer();
  EXPECT_EQ(paths(j), (std::vector<std::string>{at("Movies/a.mov"), at("Documents/deep/er/exact.bin")}));
  // The dumped keys come in the order bytes, path, modified.
  EXPECT_EQ(j.as_array()[0].dump(), "{\"bytes\":" + std::to_string(kMin + 10 * 1024 * 1024) +
                                        ",\"path\":\"" + at("Movies/a.mov") + "\",\"modified\":1600000000}");
  ASSERT_EQ(runner.calls().size(), 1u);
  EXPECT_EQ(runner.calls()[0].program, "/usr/bin/mdfind");
  EXPECT_EQ(runner.calls()[0].args, (std::vector<std::string>{"-onlyin", home, "kMDItemFSSize >= 52428800"}));
}

// The same cut as the selection test, but through a real walk: the 90 larger files plus s50 to
// s59.
TEST_F(LargeFiles, WalkOfManyFilesKeepsTheHundredLargest) {
  for (int i = 0; i < 90; ++i) write_sized(at("big/b" + std::to_string(i)), kMin + 1 + i);
  for (int i = 0; i < 60; ++i) write_sized(at("same/s" + std::string(i < 10 ? "0" : "") + std::to_string(i)), kMin);
  Json j = answer();
  ASSERT_EQ(j.as_array().size(), 100u);
  uint64_t previous = UINT64_MAX;
  std::vector<std::string> cut;
  for (const auto& e : j.as_array()) {
    EXPECT_LE(e.find("bytes")->as_uint(), previous);
    previous = e.find("bytes")->as_uint();
    if (previous == kMin) cut.push_back(e.find("path")->as_string());
  }
  std::sort(cut.begin(), cut.end());
  ASSERT_EQ(cut.size(), 10u);
  EXPECT_EQ(cut.front(), at("same/s50"));
  EXPECT_EQ(cut.back(), at("same/s59"));
}

// The invalid small file stays below the threshold and causes no failure. Once a reported file has
// such a name, the whole command fails.
TEST_F(LargeFiles, ReportedPathThatIsNotUtf8FailsTheCommand) {
  write_sized(at("small-\xFF.txt"), 10);
  write_sized(at("Movies/ok.mov"), kMin);
  EXPECT_EQ(answer().as_array().size(), 1u);
  write_sized(at("Movies/big-\xFF.mov"), kMin);
  auto r = large_files();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "path contains invalid UTF-8 characters");
}

TEST_F(LargeFiles, IndexAnswerIsUsedLineByLine) {
  write_sized(at("Movies/a.mov"), kMin * 3);
  write_sized(at("Documents/small.txt"), 10);  // the index decides the size
  write_sized(at("Documents/last.bin"), kMin * 2);
  write_sized(at("Library/hidden.bin"), kMin * 4);
  write_sized(tree / "elsewhere.bin", kMin * 5);
  make_link(at("Movies/a.mov"), at("Documents/link.mov"));
  write_sized(at("Walked/only-by-walk.bin"), kMin * 6);
  // Expected: the "\r\n" ending still names a.mov. Library and the outside file are filtered out,
  // and the missing path, the link and the empty line are skipped. Reported files are ordered by
  // their own sizes, and the walked-only file never appears because the index answered.
  runner.answer_text("/usr/bin/mdfind",
                     at("Movies/a.mov") + "\r\n" + at("Library/hidden.bin") + "\n" + tree / "elsewhere.bin" + "\n" +
                         at("Documents/missing.bin") + "\n" + at("Documents/link.mov") + "\n\n" +
                         at("Documents/small.txt") + "\n" + at("Documents/last.bin"));
  EXPECT_EQ(paths(answer()), (std::vector<std::string>{at("Movies/a.mov"), at("Documents/last.bin"),
                                                       at("Documents/small.txt")}));
}

TEST_F(LargeFiles, StandardErrorLinesAreReadLikeTheOthers) {
  write_sized(at("a.mov"), kMin);
  write_sized(at("b.mov"), kMin);
  // Standard error follows standard output directly, so an unterminated last line runs into it.
  runner.answer_text("/usr/bin/mdfind", at("a.mov") + "\n" + at("b.mov"), 0, std::string("\n").append(at("a.mov")).append("\n"));
  auto got = paths(answer());
  std::sort(got.begin(), got.end());  // equal sizes: their order is not fixed
  EXPECT_EQ(got, (std::vector<std::string>{at("a.mov"), at("a.mov"), at("b.mov")}));
  runner.answer_text("/usr/bin/mdfind", at("b.mov"), 0, "mdfind: warning\n");
  EXPECT_TRUE(answer().as_array().empty());
}

TEST_F(LargeFiles, LineHoldingANulByteNamesNoFile) {
  write_sized(at("Movies/a.mov"), kMin);
  std::string line = at("Movies/a.mov");
  line.push_back('\0');
  line += "/not-a-file";
  runner.answer_text("/usr/bin/mdfind", line + "\n");
  EXPECT_TRUE(answer().as_array().empty());
  // A NUL inside the path makes large_file_entry find nothing, not the file named before the NUL.
  EXPECT_FALSE(large_file_entry(line));
}

TEST_F(LargeFiles, CarriageReturnIsKeptWithoutALineFeed) {
  write_sized(at("a.mov"), kMin);
  // The lone carriage return stays part of the name, so the line names no file.
  runner.answer_text("/usr/bin/mdfind", at("a.mov") + "\r");
  EXPECT_TRUE(answer().as_array().empty());
}

TEST_F(LargeFiles, EmptyIndexAnswerMeansNoWalk) {
  write_sized(at("Movies/a.mov"), kMin);
  // An empty answer counts as a successful index search that found nothing, so no walk happens.
  runner.answer_text("/usr/bin/mdfind", "");
  EXPECT_TRUE(answer().as_array().empty());
}

TEST_F(LargeFiles, FailingIndexFallsBackToTheWalk) {
  write_sized(at("Movies/a.mov"), kMin);
  // Exit status 1 discards the standard output and falls back to walking home.
  runner.answer_text("/usr/bin/mdfind", at("Movies/other.mov") + "\n", 1, "index disabled\n");
  EXPECT_EQ(paths(answer()), std::vector<std::string>{at("Movies/a.mov")});
}

TEST_F(LargeFiles, HomeIsHandedToTheIndexAsLossyText) {
  ScopedEnv raw("HOME", home + "/\xFF");
  runner.answer_text("/usr/bin/mdfind", "");
  answer();
  ASSERT_EQ(runner.calls().size(), 1u);
  // The invalid byte in HOME reaches mdfind replaced, as in a lossy UTF-8 conversion, rather than
  // passed through raw.
  EXPECT_EQ(runner.calls()[0].args[1], home + "/\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vond::tools
