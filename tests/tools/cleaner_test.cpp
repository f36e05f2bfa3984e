/*
 * Tests the cleaner's item listing, measuring (run false) and cleaning (run true), driven through
 * clean_items, clean_item, run_cleaner_item and a few lower helpers. The Cleaner fixture points
 * HOME and TMPDIR into a fresh temporary tree and installs a fake program runner, so the pgrep
 * check is scripted and every call to it is recorded. A folder named outside sits beside the home:
 * it is written in the constructor, snapshotted in SetUp and compared in TearDown. Any test that
 * changes outside on purpose must retake that snapshot before it ends. The parametrised suites
 * cover which items appear, links out of and within the home, links on every folder of a target's
 * way, opening below a base, and homes that are not absolute.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/fake/fake_runner.hpp"
#include "support/tool_fixture.hpp"
#include "tools/cleaner.hpp"
#include "tools/extensions.hpp"

namespace vond::tools {
namespace {

using namespace testing;

// Shared fixture. Most suites derive from it, so each case starts with an empty home and temp
// folder and the same outside check.
class Cleaner : public ::testing::Test {
 protected:
  // Members initialise in declaration order. tree is declared first, so it exists before home and
  // temp are built from it, and both paths are ready before the ScopedEnv members read them.
  Cleaner()
      : home(tree / "h\xC3\xB4me ana"),
        temp(tree / "t\xC3\xA9mp"),
        home_env("HOME", home),
        temp_env("TMPDIR", temp),
        scoped_runner(runner) {
    // The home and temp folders are made at once because some items need their base folder to
    // exist. outside is kept beside the home, never below it.
    make_dirs(home);
    make_dirs(temp);
    write_file(tree / "outside/big/data.bin", std::string(4096, 'x'));
    write_file(tree / "outside/note.txt", "keep");
  }
  // The snapshot is taken after the constructor has written outside. Any item that wanders out of
  // the home and touches outside therefore fails in TearDown, whatever test it ran in.
  void SetUp() override { outside = tree_snapshot(tree / "outside"); }
  void TearDown() override { EXPECT_EQ(tree_snapshot(tree / "outside"), outside); }

  std::string at(std::string_view relative) const { return home + "/" + std::string(relative); }
  // Calls run_cleaner_item on the default user roots. On error it records a failure and returns a
  // default CleanReport, so the Report matcher then fails on the values instead of dereferencing a
  // failed result.
  CleanReport report(const std::string& id, bool run) {
    auto r = run_cleaner_item(user_roots(), id, run);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : CleanReport{};
  }
  // Gathers the "id" of each entry of clean_items() in listed order. Callers compare the whole
  // vector, so order is part of what is checked. The result of clean_items is used without
  // checking ok().
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    auto items = clean_items();
    for (const auto& j : items->as_array()) ids.push_back(j.find("id")->as_string());
    return ids;
  }
  // Scripts /usr/bin/pgrep to succeed, with exit status 0 and a pid line, only for the exact
  // arguments "-f" and pattern. Any other pattern gets exit status 1 and no output, which the
  // cleaner reads as not running.
  void answer_pgrep_for(std::string pattern) {
    runner.answer_with("/usr/bin/pgrep", [pattern](const std::vector<std::string>& args) -> Result<platform::ProgramOutput, int> {
      platform::ProgramOutput o;
      o.success = args.size() == 2 && args[0] == "-f" && args[1] == pattern;
      o.exit_status = o.success ? 0 : 1;
      if (o.success) o.out = "4242\n";
      return o;
    });
  }

  TempTree tree;
  std::string home, temp;
  ScopedEnv home_env, temp_env;
  platform::FakeRunner runner;
  platform::ScopedProgramRunner scoped_runner;
  std::string outside;
};

// Matches a CleanReport on status and all three counters. The int arguments are cast to uint64_t
// so literals and size() values compare alike. The listener prints the actual values when a match
// fails.
MATCHER_P4(Report, status, bytes, files, errors, "") {
  *result_listener << "status " << arg.status << " bytes " << arg.bytes << " files " << arg.files << " errors "
                   << arg.errors;
  return arg.status == status && arg.bytes == static_cast<uint64_t>(bytes) &&
         arg.files == static_cast<uint64_t>(files) && arg.errors == static_cast<uint64_t>(errors);
}

// The system items come first and in this order even when nothing is installed. Every listing test
// appends its app items after them.
const std::vector<std::string> kSystemIds{"system.caches", "system.logs", "system.crash", "system.temp", "system.trash"};

// With an empty home only the five system items are listed. The dump pins the key order and field
// values of the first entry.
TEST_F(Cleaner, ListingWithNothingInstalledShowsTheSystemItems) {
  EXPECT_EQ(listed_ids(), kSystemIds);
  auto items = clean_items();
  EXPECT_EQ(items->as_array()[0].dump(),
            "{\"id\":\"system.caches\",\"group\":\"system\",\"app\":\"@clean.app.system\",\"what\":\"user_caches\","
            "\"default_on\":true}");
}

// One listing case: folders made below home, and the app item ids expected after the system ids,
// in order.
struct ShowCase {
  const char* name;
  std::vector<const char*> folders;  // created below home
  std::vector<std::string> shown;    // after the system items
};
std::ostream& operator<<(std::ostream& os, const ShowCase& c) { return os << c.name; }

// Reuses the Cleaner fixture, so each listing case gets a fresh home and the outside check.
class CleanerListing : public Cleaner, public ::testing::WithParamInterface<ShowCase> {};

// Only the folders are created, with no files. The listing therefore depends on folder existence
// alone.
TEST_P(CleanerListing, ItemsAppearWhenTheirFoldersExist) {
  for (const char* f : GetParam().folders) make_dirs(at(f));
  // The expected listing is the system ids followed by the case's shown ids. For example,
  // npm_cache_folder expects the five system ids and then "npm.cache".
  auto expected = kSystemIds;
  expected.insert(expected.end(), GetParam().shown.begin(), GetParam().shown.end());
  EXPECT_EQ(listed_ids(), expected);
}

// These cases fix which folder reveals an item. The Chrome data folder shows four chrome items,
// but a Chrome cache folder alone shows none. ".npm" needs "_cacache". Either of two Code folders
// shows vscode.cache. Safari's cache folder alone shows nothing without Library/Safari.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanerListing,
    ::testing::Values(
        ShowCase{"chrome_data_folder_without_profile",
                 {"Library/Application Support/Google/Chrome"},
                 {"chrome.cache", "chrome.history", "chrome.cookies", "chrome.session"}},
        ShowCase{"chrome_cache_folder_alone_shows_nothing", {"Library/Caches/Google/Chrome/Default/Cache"}, {}},
        ShowCase{"npm_cache_folder", {".npm/_cacache"}, {"npm.cache"}},
        ShowCase{"npm_without_cacache", {".npm"}, {}},
        ShowCase{"vscode_by_its_last_folder", {"Library/Application Support/Code/CachedExtensionVSIXs"}, {"vscode.cache"}},
        ShowCase{"vscode_by_service_worker_storage",
                 {"Library/Application Support/Code/Service Worker/CacheStorage"},
                 {"vscode.cache"}},
        ShowCase{"firefox_profiles_folder",
                 {"Library/Application Support/Firefox/Profiles"},
                 {"firefox.cache", "firefox.cookies", "firefox.session", "firefox.forms"}},
        ShowCase{"safari_folder", {"Library/Safari"}, {"safari.cache", "safari.history"}},
        ShowCase{"safari_cache_without_safari_folder", {"Library/Caches/com.apple.Safari"}, {}},
        ShowCase{"spotify_by_second_target", {"Library/Application Support/Spotify/PersistentCache"}, {"spotify.cache"}},
        ShowCase{"developer_and_download_caches",
                 {"Library/Developer/CoreSimulator/Caches", "Library/Caches/Homebrew", ".cargo/registry/cache",
                  "Library/Logs/zoom.us"},
                 {"xcode.simcache", "homebrew.cache", "cargo.cache", "zoom.logs"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The installed folder is a link to a folder outside the home. The listing still counts it, and
// brave.cache appears exactly once.
TEST_F(Cleaner, InstalledFolderThatIsALinkCounts) {
  make_dirs(tree / "outside-brave");
  make_link(tree / "outside-brave", at("Library/Application Support/BraveSoftware/Brave-Browser"));
  auto ids = listed_ids();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "brave.cache"), 1);
}

// An unknown id fails with its name in the message and never reaches the runner. No pgrep call is
// recorded.
TEST_F(Cleaner, UnknownItemFails) {
  auto r = clean_item("nope", false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "unknown cleaner item: nope");
  EXPECT_TRUE(runner.calls().empty());
}

// One 5-byte file in the trash gives bytes 5 and files 1. The dump keeps the key order id, status,
// bytes, files, errors.
TEST_F(Cleaner, ReportIsWrittenWithItsKeysInOrder) {
  write_file(at(".Trash/a\xC3\xA9"), "12345");
  auto r = clean_item("system.trash", false);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->dump(), "{\"id\":\"system.trash\",\"status\":\"ok\",\"bytes\":5,\"files\":1,\"errors\":0}");
}

// When pgrep matches, both modes report "running" with all counters at zero and the cache file
// stays. There is one pgrep call per report, which makes two calls, each with "-f" and the
// pattern.
TEST_F(Cleaner, RunningApplicationStopsMeasuringAndCleaning) {
  write_file(at("Library/Caches/com.apple.Safari/cache.db"), "1234");
  answer_pgrep_for("Safari.app/Contents/MacOS/Safari");
  EXPECT_THAT(report("safari.cache", false), Report("running", 0, 0, 0));
  EXPECT_THAT(report("safari.cache", true), Report("running", 0, 0, 0));
  EXPECT_TRUE(exists_nofollow(at("Library/Caches/com.apple.Safari/cache.db")));
  ASSERT_EQ(runner.calls().size(), 2u);
  EXPECT_EQ(runner.calls()[0].program, "/usr/bin/pgrep");
  EXPECT_EQ(runner.calls()[0].args, (std::vector<std::string>{"-f", "Safari.app/Contents/MacOS/Safari"}));
}

// xcode.simcache has no process pattern. Even though every pgrep call would match, the runner is
// never called and the 3-byte file is measured.
TEST_F(Cleaner, ItemWithoutPatternIsMeasuredWhateverRuns) {
  write_file(at("Library/Developer/CoreSimulator/Caches/dyld/x"), "123");
  runner.answer_text("/usr/bin/pgrep", "1\n");  // every pattern "matches"
  EXPECT_THAT(report("xcode.simcache", false), Report("ok", 3, 1, 0));
  EXPECT_TRUE(runner.calls().empty());
}

// First case: no answer is set, so pgrep cannot start. Second case: pgrep exits 1 with no output.
// Both count as not running, so the 4-byte file is measured.
TEST_F(Cleaner, PgrepWithoutMatchOrMissingMeansNotRunning) {
  write_file(at("Library/Caches/com.apple.Safari/cache.db"), "1234");
  EXPECT_THAT(report("safari.cache", false), Report("ok", 4, 1, 0));  // pgrep cannot be started
  runner.answer_text("/usr/bin/pgrep", "", 1);
  EXPECT_THAT(report("safari.cache", false), Report("ok", 4, 1, 0));
}

// Only direct children at least a day old are taken, each judged by its own mtime. old.txt (7
// bytes) plus the whole old-folder (its 2-byte file) gives 9 bytes and 2 files. recent.txt at 23
// hours and future.txt, dated ahead of now, stay.
TEST_F(Cleaner, TemporaryFolderTakesOnlyChildrenOlderThanADay) {
  const time_t now = ::time(nullptr);
  write_file(temp + "/old.txt", "1234567");
  make_dirs(temp + "/old-folder");
  write_file(temp + "/old-folder/new-inside", "12");
  write_file(temp + "/recent.txt", "12");
  write_file(temp + "/future.txt", "123");
  // The mtimes are set after all writes. Writing new-inside would otherwise refresh old-folder's
  // mtime and make it recent.
  set_mtime(temp + "/old.txt", now - 25 * 3600);
  set_mtime(temp + "/old-folder", now - 25 * 3600);
  set_mtime(temp + "/recent.txt", now - 23 * 3600);
  set_mtime(temp + "/future.txt", now + 3600);
  EXPECT_THAT(report("system.temp", false), Report("ok", 9, 2, 0));
  EXPECT_THAT(report("system.temp", true), Report("ok", 9, 2, 0));
  EXPECT_FALSE(exists_nofollow(temp + "/old.txt"));
  EXPECT_FALSE(exists_nofollow(temp + "/old-folder"));
  EXPECT_TRUE(exists_nofollow(temp + "/recent.txt"));
  EXPECT_TRUE(exists_nofollow(temp + "/future.txt"));
}

// min_age_secs 100 and an mtime of 1000. At now 1100 the age is exactly 100 and the entry is
// taken. At 1099 s plus 999999999 ns it is still short of 100 whole seconds. At 999 the entry lies
// in the future. A dangling link is judged by its own time, and a name that is not there gives
// false.
TEST(NextTargetChild, AgeIsCountedInWholeSecondsFromTheEntryItself) {
  TempTree t;
  write_file(t / "a", "");
  make_link("/nowhere", t / "old-link");
  set_mtime(t / "a", 1000);
  set_mtime(t / "old-link", 1000);
  FolderContents target;
  target.root = t.path();
  target.min_age_secs = 100;
  int fd = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_TRUE(next_target_child(target, fd, "a", {1100, 0}));
  EXPECT_FALSE(next_target_child(target, fd, "a", {1099, 999999999}));
  EXPECT_FALSE(next_target_child(target, fd, "a", {999, 0}));
  EXPECT_TRUE(next_target_child(target, fd, "old-link", {1100, 0}));  // a dangling link has its own time
  EXPECT_FALSE(next_target_child(target, fd, "vanished", {5000, 0}));
  ::close(fd);
}

// The ten entries in the first list are skipped, since the 4-byte "kept" texts add nothing to the
// totals. Only cloudkit/x (1), the Google file (2) and the raw-byte name (3) count, giving 6 bytes
// and 3 files. Lowercase cloudkit is taken while CloudKit is kept, so the match is case-sensitive.
TEST_F(Cleaner, CachesFilterPrefixesSkipDirsAndDsStore) {
  const std::string c = at("Library/Caches");
  for (const char* kept : {"com.apple.Safari/x", "CloudKit/x", "ro.brelvak.vond/x", "FamilyCircle/x", "GeoServices/x",
                           "Homebrew/x", "Yarn/x", "pip/x", "com.spotify.client/x", ".DS_Store"})
    write_file(c + "/" + kept, "kept");
  write_file(c + "/cloudkit/x", "1");
  write_file(c + "/Google/Chrome/Default/Cache/y", "22");
  write_file(c + "/\xFF\xFE-raw", "333");
  EXPECT_THAT(report("system.caches", false), Report("ok", 6, 3, 0));
  EXPECT_THAT(report("system.caches", true), Report("ok", 6, 3, 0));
  EXPECT_FALSE(exists_nofollow(c + "/cloudkit"));
  EXPECT_FALSE(exists_nofollow(c + "/Google"));
  EXPECT_FALSE(exists_nofollow(c + "/\xFF\xFE-raw"));
  for (const char* kept : {"com.apple.Safari/x", "CloudKit/x", "ro.brelvak.vond/x", "Homebrew/x", ".DS_Store"})
    EXPECT_TRUE(exists_nofollow(c + "/" + kept)) << kept;
}

// Once a Chrome profile folder exists, system.caches leaves the whole Google folder, including
// Google/other, and counts nothing. chrome.cache then takes the 2-byte file but keeps the Cache
// folder itself: it empties its folder rather than removing it.
TEST_F(Cleaner, CachesLeaveTheGoogleFolderOnceAChromeProfileExists) {
  make_dirs(at("Library/Application Support/Google/Chrome/Default"));
  write_file(at("Library/Caches/Google/Chrome/Default/Cache/y"), "22");
  write_file(at("Library/Caches/Google/other"), "1");
  EXPECT_THAT(report("system.caches", true), Report("ok", 0, 0, 0));
  EXPECT_TRUE(exists_nofollow(at("Library/Caches/Google/other")));
  EXPECT_THAT(report("chrome.cache", true), Report("ok", 2, 1, 0));
  EXPECT_TRUE(exists_nofollow(at("Library/Caches/Google/Chrome/Default/Cache")));
}

// system.logs counts only app.log (2 bytes) and skips DiagnosticReports. system.crash takes the
// 5-byte report and leaves its folder in place.
TEST_F(Cleaner, LogsLeaveCrashReportsToTheirOwnItem) {
  write_file(at("Library/Logs/app.log"), "12");
  write_file(at("Library/Logs/DiagnosticReports/a.crash"), "12345");
  EXPECT_THAT(report("system.logs", true), Report("ok", 2, 1, 0));
  EXPECT_THAT(report("system.crash", true), Report("ok", 5, 1, 0));
  EXPECT_TRUE(exists_nofollow(at("Library/Logs/DiagnosticReports")));
}

// A link is counted by its own size, which is the length of its target text, so bytes equal
// target.size() and files 1. Removing it leaves the directory it pointed to and its contents.
TEST_F(Cleaner, LinkInCachesIsMeasuredAndRemovedAsALink) {
  const std::string target = tree / "outside/big";
  make_link(target, at("Library/Caches/big-link"));
  EXPECT_THAT(report("system.caches", false), Report("ok", target.size(), 1, 0));
  EXPECT_THAT(report("system.caches", true), Report("ok", target.size(), 1, 0));
  EXPECT_FALSE(exists_nofollow(at("Library/Caches/big-link")));
  EXPECT_TRUE(exists_nofollow(target + "/data.bin"));
}

// The Sessions folder is taken whole (6 + 4 = 10 bytes, 2 files). Each link counts as one file
// sized by its target text, so there are 4 files in total, including the dangling one. None of the
// three names is left.
TEST_F(Cleaner, SinglePathsAreTakenWholeAndLinksAsLinks) {
  const std::string d = at("Library/Application Support/Google/Chrome/Default");
  write_file(d + "/Sessions/Session_1", "123456");
  write_file(d + "/Sessions/Tabs_1", "1234");
  make_link(tree / "outside/note.txt", d + "/Current Session");
  make_link("/nowhere", d + "/Last Tabs");
  const auto link_bytes = (tree / "outside/note.txt").size() + std::string("/nowhere").size();
  EXPECT_THAT(report("chrome.session", false), Report("ok", 10 + link_bytes, 4, 0));
  EXPECT_THAT(report("chrome.session", true), Report("ok", 10 + link_bytes, 4, 0));
  EXPECT_FALSE(exists_nofollow(d + "/Sessions"));
  EXPECT_FALSE(exists_nofollow(d + "/Current Session"));
  EXPECT_FALSE(exists_nofollow(d + "/Last Tabs"));
}

// An item whose folders are all missing is not an error. It reports ok with zeros in both modes.
TEST_F(Cleaner, ItemWithAllFoldersMissingIsOkWithZeros) {
  EXPECT_THAT(report("zoom.logs", false), Report("ok", 0, 0, 0));
  EXPECT_THAT(report("vscode.cache", true), Report("ok", 0, 0, 0));
}

// The same file is reached through a plain root, a root with a trailing "//", and a "/./" single
// path. It is counted once, 4 bytes and 1 file, so the paths are compared in a normalised form.
// clean_targets is called directly with home as the base.
TEST_F(Cleaner, PathReachedTwiceIsCountedOnce) {
  const std::string c = at("Library/Caches");
  write_file(c + "/a.bin", "1234");
  FolderContents first;
  first.root = c;
  FolderContents second;
  second.root = c + "//";
  std::vector<CleanTarget> targets{first, second, SinglePath{c + "/./a.bin"}};
  EXPECT_THAT(clean_targets("dup", home, targets, false), Report("ok", 4, 1, 0));
  EXPECT_THAT(clean_targets("dup", home, targets, true), Report("ok", 4, 1, 0));
  EXPECT_FALSE(exists_nofollow(c + "/a.bin"));
}

// A folder outside home, shaped so that any item whose folder is linked to it finds something.
const char* const kSentinelFiles[] = {
    "r\xC3\xA9sum\xC3\xA9.txt", "Preferences", "History", "Cookies", "Network/Cookies", "Sessions/Session_1",
    "Cache/data_0", "Code Cache/js/x", "GPUCache/g", "CachedData/c", "Service Worker/CacheStorage/s",
    "cookies.sqlite", "sessionstore.jsonlz4", "formhistory.sqlite", "cache2/entries/e", "startupCache/s",
    "Caches/app/blob", "Logs/app.log", "Logs/DiagnosticReports/a.crash", "Code/CachedExtensionVSIXs/v.vsix",
};

// One escape case: the link below home that leads to the sentinel, plus folders that must exist
// first so the relevant item looks installed.
struct EscapeCase {
  const char* name;
  const char* link;                      // below home, leading to the sentinel folder
  std::vector<const char*> folders = {};  // made below home first
};
std::ostream& operator<<(std::ostream& os, const EscapeCase& c) { return os << c.name; }

class CleanerLinkOutOfHome : public Cleaner, public ::testing::WithParamInterface<EscapeCase> {};

// Every item either measures and cleans the same nothing, or something is wrong.
TEST_P(CleanerLinkOutOfHome, NoItemMeasuresOrRemovesAnythingThroughIt) {
  // Each sentinel file holds its own name as content and is named after something some item looks
  // for. Any item that followed the link would find something to count.
  const std::string sentinel = tree / "outside/sentinel";
  for (const char* f : kSentinelFiles) write_file(sentinel + "/" + f, f);
  const std::string untouched = tree_snapshot(sentinel);
  for (const char* f : GetParam().folders) make_dirs(at(f));
  make_link(sentinel, at(GetParam().link));
  // The sentinel lives under outside, so the TearDown baseline is retaken once it and the link
  // exist. The teardown check then covers the sentinel too.
  outside = tree_snapshot(tree / "outside");

  std::vector<std::string> counted;
  // Every catalogue item is run in both modes. Any non-zero or non-ok report is recorded with its
  // id and mode, so a failure names each offending item at once.
  for (const auto& item : cleaner_catalogue(user_roots())) {
    for (bool run : {false, true}) {
      CleanReport r = report(item.id, run);
      if (r.status != "ok" || r.bytes != 0 || r.files != 0 || r.errors != 0)
        counted.push_back(item.id + (run ? " clean: " : " measure: ") + r.status + " " + std::to_string(r.bytes) +
                          " " + std::to_string(r.files) + " " + std::to_string(r.errors));
    }
  }
  EXPECT_THAT(counted, ::testing::IsEmpty());
  // The sentinel's contents are byte for byte unchanged. The link itself is also left in place,
  // not removed as an entry of its folder.
  EXPECT_EQ(tree_snapshot(sentinel), untouched);
  EXPECT_TRUE(exists_nofollow(sentinel + "/r\xC3\xA9sum\xC3\xA9.txt"));
  EXPECT_TRUE(exists_nofollow(at(GetParam().link)));
}

// The cases put the link at a whole base folder (Library, .Trash), at an app's folder, and at
// browser profile folders.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanerLinkOutOfHome,
    ::testing::Values(
        EscapeCase{"user_caches", "Library/Caches"},
        EscapeCase{"library", "Library"},
        EscapeCase{"application_cache_folder", "Library/Caches/Homebrew"},
        EscapeCase{"trash", ".Trash"},
        EscapeCase{"chromium_profile_folder", "Library/Application Support/Google/Chrome/Default"},
        EscapeCase{"chromium_profile_cache_folder", "Library/Application Support/Google/Chrome/Default/Cache",
                   {"Library/Application Support/Google/Chrome/Default"}},
        EscapeCase{"chromium_profile_under_caches", "Library/Caches/Google/Chrome/Default",
                   {"Library/Application Support/Google/Chrome/Default"}},
        EscapeCase{"chromium_data_folder_that_is_the_profile", "Library/Application Support/com.operasoftware.Opera"},
        EscapeCase{"firefox_profile_folder", "Library/Application Support/Firefox/Profiles/x.default"},
        EscapeCase{"firefox_cache_profile_folder", "Library/Caches/Firefox/Profiles/x.default"},
        EscapeCase{"application_support_folder_of_an_app", "Library/Application Support/Slack"},
        EscapeCase{"application_support", "Library/Application Support"},
        EscapeCase{"logs", "Library/Logs"},
        EscapeCase{"crash_reports", "Library/Logs/DiagnosticReports", {"Library/Logs"}},
        EscapeCase{"dot_folder_cache", ".npm/_cacache"}),
    [](const auto& info) { return std::string(info.param.name); });

// One within-home case: build makes files and links below home or temp, and the expected counts
// and the paths that must be gone or kept follow.
struct InsideCase {
  const char* name;
  std::function<void(const std::string& home, const std::string& temp)> build;
  const char* id;
  uint64_t bytes, files;
  std::vector<std::string> gone;  // below home (or the temporary folder for system.temp)
  std::vector<std::string> kept;
};
std::ostream& operator<<(std::ostream& os, const InsideCase& c) { return os << c.name; }

class CleanerLinkInsideHome : public Cleaner, public ::testing::WithParamInterface<InsideCase> {};

// A link is taken as a link, never crossed: not even one that stays inside the home.
TEST_P(CleanerLinkInsideHome, IsNeverCrossed) {
  // c.build runs before any report, so both modes see the same finished layout.
  const auto& c = GetParam();
  c.build(home, temp);
  // Paths for system.temp are checked below the temp folder. All other items are checked below
  // home.
  const std::string base = std::string_view(c.id) == "system.temp" ? temp : home;
  EXPECT_THAT(report(c.id, false), Report("ok", c.bytes, c.files, 0));
  EXPECT_THAT(report(c.id, true), Report("ok", c.bytes, c.files, 0));
  for (const auto& g : c.gone) EXPECT_FALSE(exists_nofollow(base + "/" + g)) << g;
  for (const auto& k : c.kept) EXPECT_TRUE(exists_nofollow(base + "/" + k)) << k;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CleanerLinkInsideHome,
    ::testing::Values(
        InsideCase{"caches_linked_to_the_documents_folder",
                   [](const std::string& h, const std::string&) {
                     write_file(h + "/Documents/th\xC3\xA8se/ch1.txt", "12345");
                     // Library/Caches becomes an absolute link to Documents, inside the home. The
                     // caches item must still count nothing and keep both the link and the thesis
                     // file.
                     make_link(h + "/Documents", h + "/Library/Caches");
                   },
                   "system.caches", 0, 0, {}, {"Documents/th\xC3\xA8se/ch1.txt", "Library/Caches"}},
        InsideCase{"library_linked_relatively_within_home",
                   [](const std::string& h, const std::string&) {
                     write_file(h + "/Lib/Logs/a.log", "1234");
                     // The relative target "Lib" resolves in the home itself, where the link lies,
                     // so Library leads to home/Lib.
                     make_link("Lib", h + "/Library");
                   },
                   "system.logs", 0, 0, {}, {"Lib/Logs/a.log"}},
        InsideCase{"chromium_profile_linked_within_home",
                   [](const std::string& h, const std::string&) {
                     write_file(h + "/Profiles/D\xC3\xA9" "faut/Cache/c", "123");
                     write_file(h + "/Profiles/D\xC3\xA9" "faut/History", "12");
                     make_link(h + "/Profiles/D\xC3\xA9" "faut", h + "/Library/Application Support/Google/Chrome/Default");
                   },
                   "chrome.cache", 0, 0, {},
                   {"Profiles/D\xC3\xA9" "faut/Cache/c", "Profiles/D\xC3\xA9" "faut/History"}},
        InsideCase{"firefox_profile_linked_within_home",
                   [](const std::string& h, const std::string&) {
                     write_file(h + "/ff/cookies.sqlite", "123");
                     // The link sits in .../Firefox/Profiles. Four ".." steps climb Profiles to
                     // Firefox, Application Support, Library and then home, so the link resolves
                     // to home/ff.
                     make_link("../../../../ff", h + "/Library/Application Support/Firefox/Profiles/x.default");
                   },
                   "firefox.cookies", 0, 0, {}, {"ff/cookies.sqlite"}},
        // Home itself is not below home: emptying it would take everything.
        InsideCase{"trash_leading_back_to_home_itself",
                   [](const std::string& h, const std::string&) {
                     write_file(h + "/Documents/th\xC3\xA8se.txt", "years");
                     // The trash link leads to the home itself. Nothing is counted, and both the
                     // document and the .Trash link stay.
                     make_link(h, h + "/.Trash");
                   },
                   "system.trash", 0, 0, {}, {"Documents/th\xC3\xA8se.txt", ".Trash"}},
        InsideCase{"temporary_folder_takes_its_own_old_link_as_a_link",
                   [](const std::string&, const std::string& t) {
                     // The temp folder's own child is a link. Because it is aged two days, it is
                     // taken as a link: its size is the length of "../outside", 10 bytes, 1 file.
                     // outside is not entered.
                     make_link("../outside", t + "/old-link");
                     set_mtime(t + "/old-link", ::time(nullptr) - 2 * 86400);
                   },
                   "system.temp", std::string("../outside").size(), 1, {"old-link"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// One kind of catalogue target: a file the item takes, and the folder it is reached through.
struct WayCase {
  // A way case fields: the item id, the 5-byte file it must take, and the root folder whose path
  // prefixes become links. "also" holds extra files some items need before they treat the target
  // as present.
  const char* name;
  const char* id;
  const char* file;   // below home, 5 bytes: the item's one candidate (or inside it)
  const char* root;   // below home: the folder-contents root, or the folder holding the single path
  std::vector<const char*> also = {};  // other files below home the item needs to find the target
};

// A link put at one folder of a target's way, to where that folder was moved.
struct WayLink {
  // kind points into kWayCases, which lives for the whole program, so a stored pointer stays valid
  // across test instances.
  const WayCase* kind;
  std::string level;  // below home: the folder that becomes a link
  bool inside;        // moved within the home rather than out of it
};
// Printed as id, level and direction, so a failing instance names the exact folder that was
// linked.
std::ostream& operator<<(std::ostream& os, const WayLink& l) {
  return os << l.kind->id << " with " << l.level << (l.inside ? " linked within home" : " linked out of home");
}

// Each kind is checked first with nothing linked (5 bytes, 1 file), then with a link at each of
// its root's prefixes.
const WayCase kWayCases[] = {
    {"user_caches", "system.caches", "Library/Caches/app/blob", "Library/Caches"},
    {"logs", "system.logs", "Library/Logs/app.log", "Library/Logs"},
    {"crash_reports", "system.crash", "Library/Logs/DiagnosticReports/a.crash", "Library/Logs/DiagnosticReports"},
    {"trash", "system.trash", ".Trash/old.txt", ".Trash"},
    {"chromium_profile_cache", "chrome.cache", "Library/Application Support/Google/Chrome/Default/Cache/data_0",
     "Library/Application Support/Google/Chrome/Default/Cache"},
    {"chromium_profile_cache_under_caches", "edge.cache", "Library/Caches/Microsoft Edge/Profile 1/GPUCache/g",
     "Library/Caches/Microsoft Edge/Profile 1/GPUCache", {"Library/Application Support/Microsoft Edge/Profile 1/x"}},
    {"chromium_profile_file", "brave.history",
     "Library/Application Support/BraveSoftware/Brave-Browser/Default/History",
     "Library/Application Support/BraveSoftware/Brave-Browser/Default"},
    {"chromium_profile_file_in_a_subfolder", "chrome.cookies",
     "Library/Application Support/Google/Chrome/Guest Profile/Network/Cookies",
     "Library/Application Support/Google/Chrome/Guest Profile/Network"},
    {"chromium_data_folder_that_is_the_profile", "opera.session",
     "Library/Application Support/com.operasoftware.Opera/Current Session",
     "Library/Application Support/com.operasoftware.Opera",
     {"Library/Application Support/com.operasoftware.Opera/Preferences"}},
    {"firefox_cache_profile", "firefox.cache", "Library/Caches/Firefox/Profiles/x.default/cache2/entries/e",
     "Library/Caches/Firefox/Profiles/x.default/cache2"},
    {"firefox_profile_file", "firefox.forms",
     "Library/Application Support/Firefox/Profiles/x.default/formhistory.sqlite",
     "Library/Application Support/Firefox/Profiles/x.default"},
    {"safari_cache", "safari.cache", "Library/Caches/com.apple.Safari/cache.db", "Library/Caches/com.apple.Safari"},
    {"safari_history", "safari.history", "Library/Safari/History.db", "Library/Safari"},
    {"deep_application_folder", "xcode.derived", "Library/Developer/Xcode/DerivedData/App-x/Build/b",
     "Library/Developer/Xcode/DerivedData"},
    {"dot_folder", "cargo.cache", ".cargo/registry/cache/index/crate", ".cargo/registry/cache"},
    {"electron_cache", "slack.cache", "Library/Application Support/Slack/Service Worker/CacheStorage/s",
     "Library/Application Support/Slack/Service Worker/CacheStorage"},
    {"application_folder_of_its_own", "vscode.cache", "Library/Application Support/Code/CachedExtensionVSIXs/v.vsix",
     "Library/Application Support/Code/CachedExtensionVSIXs"},
    {"application_logs", "zoom.logs", "Library/Logs/zoom.us/z.log", "Library/Logs/zoom.us"},
};

// Every folder of each kind's way, the root included, linked within the home and out of it.
std::vector<WayLink> way_links() {
  // For each kind, level grows by one root component per step, and each level is added twice:
  // linked within home and out of it. A root of "Library/Logs" gives levels "Library" and
  // "Library/Logs", which makes four WayLinks.
  std::vector<WayLink> out;
  for (const auto& kind : kWayCases) {
    std::string level;
    for (auto part : path_components(kind.root)) {
      level = path_join(level, part);
      for (bool inside : {true, false}) out.push_back({&kind, level, inside});
    }
  }
  return out;
}

class CleanerLinkOnTheWay : public Cleaner, public ::testing::WithParamInterface<WayLink> {};

// The item takes its file when nothing is linked; once one folder on the way is a link to where
// that folder now lies, the command measures and cleans nothing, and no byte of the tree changes.
TEST_P(CleanerLinkOnTheWay, LeavesTheTargetAlone) {
  // The baseline must count exactly the 5-byte file. A later zero then comes from the link, not
  // from a case that never found its target.
  const WayLink& l = GetParam();
  const std::string id = l.kind->id;
  write_file(at(l.kind->file), "12345");
  for (const char* f : l.kind->also) write_file(at(f), "also");
  const std::string untouched = "{\"id\":\"" + id + "\",\"status\":\"ok\",\"bytes\":0,\"files\":0,\"errors\":0}";
  ASSERT_EQ(clean_item(id, false)->dump(),
            "{\"id\":\"" + id + "\",\"status\":\"ok\",\"bytes\":5,\"files\":1,\"errors\":0}");

  // A link at a level of depth d lies in a folder d - 1 deep below home, so d - 1 "../" steps
  // reach home. For "Library/Caches" (depth 2) the target is "../moved", placed in Library, and it
  // resolves to home/moved.
  const size_t depth = path_components(l.level).size();
  std::string link_target;
  std::string moved;
  if (l.inside) {
    moved = at("moved");
    link_target = "moved";  // relative to the link's own folder
    for (size_t i = 1; i < depth; ++i) link_target = "../" + link_target;
  } else {
    moved = tree / "elsewhere";
    link_target = moved;
  }
  // The whole folder is moved first, so the file now lies exactly where the link leads. Then the
  // link takes the folder's old name.
  ASSERT_EQ(std::rename(at(l.level).c_str(), moved.c_str()), 0);
  make_link(link_target, at(l.level));
  // The snapshot covers the whole temporary tree. Neither mode may change any byte, inside or
  // outside the home.
  const std::string before = tree_snapshot(tree.path());

  auto measured = clean_item(id, false);
  auto cleaned = clean_item(id, true);
  ASSERT_TRUE(measured.ok() && cleaned.ok());
  EXPECT_EQ(measured->dump(), untouched);
  EXPECT_EQ(cleaned->dump(), untouched);
  EXPECT_EQ(tree_snapshot(tree.path()), before);
}

// Several levels share one kind name, so the parameter index is added to keep test names unique.
INSTANTIATE_TEST_SUITE_P(Ways, CleanerLinkOnTheWay, ::testing::ValuesIn(way_links()), [](const auto& info) {
  std::string name = std::string(info.param.kind->name) + "_" + std::to_string(info.index) +
                     (info.param.inside ? "_within_home" : "_out_of_home");
  return name;
});

// Profile discovery is shared: the extensions review reads through a linked profile, the cleaner
// does not go through it.
TEST_F(Cleaner, AProfileKeptElsewhereIsReviewedButNotCleaned) {
  // The profile lies outside the home and is reached through a link at Chrome's Default profile
  // folder.
  const std::string kept = tree / "other disk/Default";
  write_file(kept + "/Cache/data_0", "12345");
  write_file(kept + "/History", "123");
  write_file(kept + "/Extensions/abc/1_0/manifest.json", R"({"name": "Kept", "version": "1"})");
  make_link(kept, at("Library/Application Support/Google/Chrome/Default"));
  const std::string before = tree_snapshot(tree / "other disk");

  // The extensions listing follows the linked profile and finds its one extension, "Kept". The two
  // chrome items below report zero in both modes through the same link.
  auto listed = extensions_list();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->as_array().size(), 1u);
  EXPECT_EQ(listed->as_array()[0].find("name")->as_string(), "Kept");
  for (const char* id : {"chrome.cache", "chrome.history"}) {
    EXPECT_THAT(report(id, false), Report("ok", 0, 0, 0)) << id;
    EXPECT_THAT(report(id, true), Report("ok", 0, 0, 0)) << id;
  }
  // Nothing in the linked-out profile was removed, even though both items ran with run true.
  EXPECT_EQ(tree_snapshot(tree / "other disk"), before);
}

// The temporary folder is its own base: reached through a link (as a system's /var may be), it is
// still cleaned.
TEST_F(Cleaner, TemporaryFolderNamedThroughALinkIsCleaned) {
  // The file is aged two days so it passes the one-day rule. Only the way to the temp folder
  // differs from the plain case.
  write_file(temp + "/old.txt", "1234567");
  set_mtime(temp + "/old.txt", ::time(nullptr) - 2 * 86400);
  make_link(temp, tree / "temp-link");
  // TMPDIR now names the link. The 7-byte file is still measured and removed from the real temp
  // folder.
  ScopedEnv linked("TMPDIR", tree / "temp-link");
  EXPECT_THAT(report("system.temp", false), Report("ok", 7, 1, 0));
  EXPECT_THAT(report("system.temp", true), Report("ok", 7, 1, 0));
  EXPECT_FALSE(exists_nofollow(temp + "/old.txt"));
}

// A home that is itself a link is resolved before anything below it is compared with it.
TEST_F(Cleaner, HomeNamedThroughALinkIsCleaned) {
  // The file is written through at(), which uses the real home path the fixture stored, not the
  // link.
  write_file(at("Library/Caches/app/blob"), "12345");
  make_link(home, tree / "home-link");
  // HOME now names a link to the real home. Both modes count the 5-byte file and remove app from
  // the real home.
  ScopedEnv linked("HOME", tree / "home-link");
  EXPECT_THAT(report("system.caches", false), Report("ok", 5, 1, 0));
  EXPECT_THAT(report("system.caches", true), Report("ok", 5, 1, 0));
  EXPECT_FALSE(exists_nofollow(at("Library/Caches/app")));
}

// One open_below case: swap changes the tree after the base is resolved, opened is the path below
// the base, and error is the expected errno (0 for success).
struct OpenCase {
  const char* name;
  std::function<void(const std::string& base, const std::string& elsewhere)> swap;  // after resolving
  const char* opened;                                                             // below base
  int error;  // 0: opened; otherwise the errno expected (one of two for a link met on the way)
};
std::ostream& operator<<(std::ostream& os, const OpenCase& c) { return os << c.name; }

class OpenBelow : public ::testing::TestWithParam<OpenCase> {};

// What was checked is what gets opened: a folder on the way swapped for a link after the path
// was resolved is not crossed.
TEST_P(OpenBelow, NeverCrossesALinkBelowTheBase) {
  // Each case has its own temporary tree, since the swaps rename and replace folders.
  TempTree t;
  const std::string base = t / "b\xC3\xA4se", elsewhere = t / "elsewhere";
  make_dirs(base + "/a/b");
  make_dirs(elsewhere + "/a/b");
  write_file(elsewhere + "/a/b/marker", "x");
  // The base is resolved with realpath before the swap, like a caller that checked a path and
  // opens it later.
  char* real = ::realpath(base.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string real_base = real;
  std::free(real);
  GetParam().swap(base, elsewhere);
  auto fd = open_below(real_base, real_base + GetParam().opened, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (GetParam().error == 0) {
    ASSERT_TRUE(fd.ok()) << std::strerror(fd.error());
    struct stat st {};
    // marker exists only under elsewhere. Its absence proves the opened folder is the real one and
    // not a link's target.
    EXPECT_NE(::fstatat(fd->get(), "marker", &st, AT_SYMLINK_NOFOLLOW), 0);
    return;
  }
  ASSERT_FALSE(fd.ok());
  // A link met on the way may yield either ELOOP or ENOTDIR, so both are accepted. Any other
  // expected errno must match exactly.
  if (GetParam().error == ELOOP) EXPECT_THAT(fd.error(), ::testing::AnyOf(ELOOP, ENOTDIR));
  else EXPECT_EQ(fd.error(), GetParam().error);
}

// Renames folder aside to folder-moved and puts a link to `to` in its place. ASSERT_EQ here
// returns only from this helper on failure.
void swap_for_link(const std::string& folder, const std::string& to) {
  ASSERT_EQ(std::rename(folder.c_str(), (folder + "-moved").c_str()), 0);
  make_link(to, folder);
}

// The empty path opens the base itself. "/a/none" fails with ENOENT. "/../x" climbs out of the
// base and is refused with EXDEV.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenBelow,
    ::testing::Values(OpenCase{"unchanged", [](const std::string&, const std::string&) {}, "/a/b", 0},
                      OpenCase{"the_base_itself", [](const std::string&, const std::string&) {}, "", 0},
                      OpenCase{"folder_on_the_way_swapped",
                               [](const std::string& b, const std::string& e) { swap_for_link(b + "/a", e + "/a"); },
                               "/a/b", ELOOP},
                      OpenCase{"last_folder_swapped",
                               [](const std::string& b, const std::string& e) { swap_for_link(b + "/a/b", e + "/a/b"); },
                               "/a/b", ELOOP},
                      OpenCase{"last_folder_swapped_for_a_file",
                               [](const std::string& b, const std::string&) {
                                 ASSERT_EQ(std::rename((b + "/a/b").c_str(), (b + "/b-moved").c_str()), 0);
                                 write_file(b + "/a/b", "file");
                               },
                               "/a/b", ENOTDIR},
                      OpenCase{"missing", [](const std::string&, const std::string&) {}, "/a/none", ENOENT},
                      OpenCase{"leading_up_out_of_the_base", [](const std::string&, const std::string&) {}, "/../x",
                               EXDEV}),
    [](const auto& info) { return std::string(info.param.name); });

// Permission failures cannot happen as root: these run as an unprivileged user then.
std::string unprivileged_report(const std::string& id, bool run) {
  // Runs the item inside run_unprivileged. It returns either the error text or "status bytes files
  // errors", so callers compare a single string.
  return run_unprivileged([&] {
    auto r = run_cleaner_item(user_roots(), id, run);
    if (!r) return r.error();
    return r->status + " " + std::to_string(r->bytes) + " " + std::to_string(r->files) + " " +
           std::to_string(r->errors);
  });
}

// Mode 0 makes Spotify's only present folder unlistable. Both modes then report "denied" with
// zeros and no error counted.
TEST_F(Cleaner, UnlistableOnlyFolderIsDenied) {
  write_file(at("Library/Caches/com.spotify.client/data"), "123");
  tree.give_to_unprivileged();
  ::chmod(at("Library/Caches/com.spotify.client").c_str(), 0);
  EXPECT_EQ(unprivileged_report("spotify.cache", false), "denied 0 0 0");
  EXPECT_EQ(unprivileged_report("spotify.cache", true), "denied 0 0 0");
  // give_to_unprivileged acted on the tree, outside included, so the TearDown baseline is retaken
  // after it.
  outside = tree_snapshot(tree / "outside");
}

// With a readable 100-byte blob under the other target, the unlistable folder does not turn the
// report into "denied" or add an error: the result is ok 100 1 0.
TEST_F(Cleaner, UnlistableFolderBesideAReadableFileIsOk) {
  write_file(at("Library/Caches/com.spotify.client/data"), "123");
  write_file(at("Library/Application Support/Spotify/PersistentCache/blob"), std::string(100, 'b'));
  tree.give_to_unprivileged();
  ::chmod(at("Library/Caches/com.spotify.client").c_str(), 0);
  EXPECT_EQ(unprivileged_report("spotify.cache", false), "ok 100 1 0");
  outside = tree_snapshot(tree / "outside");
}

// A 0555 folder cannot have entries removed. The trash then has one error and nothing counted,
// giving "denied 0 0 1". The caches item removes free.txt (7 bytes) and counts stuck as one error,
// giving "ok 7 1 1". A refusal only makes the item denied when nothing was counted.
TEST_F(Cleaner, RefusedRemovalCountsOneErrorAndIsDeniedOnlyWithNothingCounted) {
  write_file(at(".Trash/kept.bin"), "1234567890");
  write_file(at("Library/Caches/stuck/inner"), "12345");
  write_file(at("Library/Caches/free.txt"), "1234567");
  tree.give_to_unprivileged();
  ::chmod(at(".Trash").c_str(), 0555);
  ::chmod(at("Library/Caches/stuck").c_str(), 0555);
  EXPECT_EQ(unprivileged_report("system.trash", true), "denied 0 0 1");
  EXPECT_TRUE(exists_nofollow(at(".Trash/kept.bin")));
  EXPECT_EQ(unprivileged_report("system.caches", true), "ok 7 1 1");
  EXPECT_TRUE(exists_nofollow(at("Library/Caches/stuck/inner")));
  EXPECT_FALSE(exists_nofollow(at("Library/Caches/free.txt")));
  outside = tree_snapshot(tree / "outside");
}

// An absent home (nullopt) means HOME is unset. Other values are set as given, relative to the
// working folder.
struct HomeCase {
  const char* name;
  std::optional<std::string> home;  // relative to the working folder
};
std::ostream& operator<<(std::ostream& os, const HomeCase& c) { return os << c.name; }

class CleanerHome : public Cleaner, public ::testing::WithParamInterface<HomeCase> {};

// A home that is not absolute would make cleaning remove relative to the working folder.
TEST_P(CleanerHome, CleaningIsRefusedWhenHomeIsNotAbsolute) {
  // The working folder holds a .Trash directly and one under rel. A relative home ("." or "rel")
  // would otherwise resolve to one of them.
  const std::string work = tree / "w\xC3\xB6rk";
  write_file(work + "/.Trash/precious", "123");
  write_file(work + "/rel/.Trash/precious", "123");
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  // Changing into work makes any relative resolution land on the precious files, so surviving
  // files prove nothing was resolved there.
  ASSERT_EQ(::chdir(work.c_str()), 0);
  {
    // HOME is replaced only in this block. Removal is refused with the item's name, while
    // measuring still succeeds.
    ScopedEnv env("HOME", GetParam().home);
    auto r = clean_item("system.trash", true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "refused: system.trash");
    EXPECT_TRUE(clean_item("system.trash", false).ok());  // measuring stays allowed
  }
  // The previous working folder is restored before checking that both precious files remain.
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_TRUE(exists_nofollow(work + "/.Trash/precious"));
  EXPECT_TRUE(exists_nofollow(work + "/rel/.Trash/precious"));
}

// The four cases are: unset, empty, a relative name, and ".".
INSTANTIATE_TEST_SUITE_P(Cases, CleanerHome,
                         ::testing::Values(HomeCase{"unset", std::nullopt}, HomeCase{"empty", ""},
                                           HomeCase{"relative", "rel"}, HomeCase{"dot", "."}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vond::tools
