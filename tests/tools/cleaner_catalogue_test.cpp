/*
 * Tests for the cleaner catalogue. They check that cleaner_catalogue yields one item per row of
 * kRows, in the same order, with the expected fields, installed folder and base folder. They also
 * check that each item's targets depend on which profile folders exist when the catalogue is
 * built. The Catalogue fixture creates a fresh TempTree with only the home folder in it, so each
 * test makes its folders before calling build(). paths_of and item turn the built list into
 * strings and lookups, so a whole target list is compared in one assertion. Other tests call
 * chromium_profiles, list_subdirs and firefox_file_targets directly.
 */
#include <gtest/gtest.h>

#include "support/tool_fixture.hpp"
#include "tools/cleaner_catalogue.hpp"

namespace vond::tools {
namespace {

using namespace testing;

// Flattens targets into "single <path>" or "contents <root>" strings, keeping their order, so an
// expected list can be written as literals. Any target that is not a SinglePath is read as
// FolderContents through std::get.
std::vector<std::string> paths_of(const std::vector<CleanTarget>& targets) {
  std::vector<std::string> out;
  for (const auto& t : targets) {
    if (const auto* s = std::get_if<SinglePath>(&t)) out.push_back("single " + s->path);
    else out.push_back("contents " + std::get<FolderContents>(t).root);
  }
  return out;
}

// Linear search by id that returns the first match. A missing id throws with the id in the
// message, so the test fails with a readable error rather than using a bad reference.
const CleanerItem& item(const std::vector<CleanerItem>& items, std::string_view id) {
  for (const auto& i : items)
    if (i.id == id) return i;
  throw std::runtime_error("no item " + std::string(id));
}

// Each test gets its own TempTree, so folders made by one test never leak into another.
class Catalogue : public ::testing::Test {
 protected:
  // The members are initialised in declaration order (tree, home, roots), so tree exists before
  // home is built from it. Only home is created on disk; the second root is never created, yet
  // system.temp still names it.
  Catalogue() : home(tree / "h\xC3\xB4me"), roots{home, tree / "t\xC3\xA9mp"} { make_dirs(home); }
  // Joins with a plain '/' rather than a path type, matching how the catalogue's own target
  // strings are compared.
  std::string at(std::string_view relative) const { return home + "/" + std::string(relative); }
  // Builds the catalogue on each call, so a test must create its folders before calling this.
  std::vector<CleanerItem> build() const { return cleaner_catalogue(roots); }

  TempTree tree;
  std::string home;
  UserRoots roots;
};

// One expected catalogue entry. It is compared field by field with the item at the same index.
struct Row {
  const char* id;
  const char* group;
  const char* app;
  const char* what;
  bool on;
  const char* running;  // nullptr: none
};

// The whole table, in catalogue order.
const Row kRows[] = {
    {"system.caches", "system", "@clean.app.system", "user_caches", true, nullptr},
    {"system.logs", "system", "@clean.app.system", "logs", true, nullptr},
    {"system.crash", "system", "@clean.app.system", "crash_reports", true, nullptr},
    {"system.temp", "system", "@clean.app.system", "temp", true, nullptr},
    {"system.trash", "system", "@clean.app.system", "trash", true, nullptr},
    {"chrome.cache", "browser", "Google Chrome", "cache", true, "Google Chrome.app/Contents/MacOS/"},
    {"chrome.history", "browser", "Google Chrome", "history", false, "Google Chrome.app/Contents/MacOS/"},
    {"chrome.cookies", "browser", "Google Chrome", "cookies", false, "Google Chrome.app/Contents/MacOS/"},
    {"chrome.session", "browser", "Google Chrome", "session", false, "Google Chrome.app/Contents/MacOS/"},
    {"edge.cache", "browser", "Microsoft Edge", "cache", true, "Microsoft Edge.app/Contents/MacOS/"},
    {"edge.history", "browser", "Microsoft Edge", "history", false, "Microsoft Edge.app/Contents/MacOS/"},
    {"edge.cookies", "browser", "Microsoft Edge", "cookies", false, "Microsoft Edge.app/Contents/MacOS/"},
    {"edge.session", "browser", "Microsoft Edge", "session", false, "Microsoft Edge.app/Contents/MacOS/"},
    {"brave.cache", "browser", "Brave", "cache", true, "Brave Browser.app/Contents/MacOS/"},
    {"brave.history", "browser", "Brave", "history", false, "Brave Browser.app/Contents/MacOS/"},
    {"brave.cookies", "browser", "Brave", "cookies", false, "Brave Browser.app/Contents/MacOS/"},
    {"brave.session", "browser", "Brave", "session", false, "Brave Browser.app/Contents/MacOS/"},
    {"opera.cache", "browser", "Opera", "cache", true, "Opera.app/Contents/MacOS/"},
    {"opera.history", "browser", "Opera", "history", false, "Opera.app/Contents/MacOS/"},
    {"opera.cookies", "browser", "Opera", "cookies", false, "Opera.app/Contents/MacOS/"},
    {"opera.session", "browser", "Opera", "session", false, "Opera.app/Contents/MacOS/"},
    {"vivaldi.cache", "browser", "Vivaldi", "cache", true, "Vivaldi.app/Contents/MacOS/"},
    {"vivaldi.history", "browser", "Vivaldi", "history", false, "Vivaldi.app/Contents/MacOS/"},
    {"vivaldi.cookies", "browser", "Vivaldi", "cookies", false, "Vivaldi.app/Contents/MacOS/"},
    {"vivaldi.session", "browser", "Vivaldi", "session", false, "Vivaldi.app/Contents/MacOS/"},
    {"chromium.cache", "browser", "Chromium", "cache", true, "Chromium.app/Contents/MacOS/"},
    {"chromium.history", "browser", "Chromium", "history", false, "Chromium.app/Contents/MacOS/"},
    {"chromium.cookies", "browser", "Chromium", "cookies", false, "Chromium.app/Contents/MacOS/"},
    {"chromium.session", "browser", "Chromium", "session", false, "Chromium.app/Contents/MacOS/"},
    {"firefox.cache", "browser", "Firefox", "cache", true, "Firefox.app/Contents/MacOS/"},
    {"firefox.cookies", "browser", "Firefox", "cookies", false, "Firefox.app/Contents/MacOS/"},
    {"firefox.session", "browser", "Firefox", "session", false, "Firefox.app/Contents/MacOS/"},
    {"firefox.forms", "browser", "Firefox", "forms", false, "Firefox.app/Contents/MacOS/"},
    {"safari.cache", "browser", "Safari", "cache", true, "Safari.app/Contents/MacOS/Safari"},
    {"safari.history", "browser", "Safari", "history", false, "Safari.app/Contents/MacOS/Safari"},
    {"xcode.derived", "apps", "Xcode", "derived_data", true, "Xcode.app/Contents/MacOS/Xcode"},
    {"xcode.simcache", "apps", "Xcode", "sim_caches", true, nullptr},
    {"homebrew.cache", "apps", "Homebrew", "downloads", true, nullptr},
    {"npm.cache", "apps", "npm", "cache", true, nullptr},
    {"yarn.cache", "apps", "Yarn", "cache", true, nullptr},
    {"pip.cache", "apps", "pip", "cache", true, nullptr},
    {"cargo.cache", "apps", "Cargo", "downloads", false, nullptr},
    {"slack.cache", "apps", "Slack", "cache", true, "Slack.app/Contents/MacOS/"},
    {"discord.cache", "apps", "Discord", "cache", true, "Discord.app/Contents/MacOS/"},
    {"teams.cache", "apps", "Microsoft Teams", "cache", true, "Microsoft Teams"},
    {"vscode.cache", "apps", "Visual Studio Code", "cache", true, "Visual Studio Code.app/Contents/MacOS/"},
    {"spotify.cache", "apps", "Spotify", "cache", true, "Spotify.app/Contents/MacOS/"},
    {"zoom.logs", "apps", "Zoom", "logs", true, nullptr},
};

// The size is asserted first (ASSERT stops the test), so the loop below can index kRows without
// running past it. SCOPED_TRACE tags every failure with the row id. A null running field in the
// table is expected to come out as std::nullopt.
TEST_F(Catalogue, EveryItemInTableOrderWithItsFields) {
  auto items = build();
  ASSERT_EQ(items.size(), std::size(kRows));
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(kRows[i].id);
    EXPECT_EQ(items[i].id, kRows[i].id);
    EXPECT_EQ(items[i].group, kRows[i].group);
    EXPECT_EQ(items[i].app, kRows[i].app);
    EXPECT_EQ(items[i].what, kRows[i].what);
    EXPECT_EQ(items[i].default_on, kRows[i].on);
    EXPECT_EQ(items[i].running, kRows[i].running ? std::optional<std::string>(kRows[i].running) : std::nullopt);
  }
}

// The browser of an item: the part of its id before the dot.
std::string_view browser_of(std::string_view id) { return id.substr(0, id.find('.')); }

// Maps an id prefix to the data folder under Library/Application Support where that browser keeps
// its profiles.
const std::pair<std::string_view, std::string_view> kChromiumData[] = {
    {"chrome", "Google/Chrome"}, {"edge", "Microsoft Edge"}, {"brave", "BraveSoftware/Brave-Browser"},
    {"opera", "com.operasoftware.Opera"}, {"vivaldi", "Vivaldi"}, {"chromium", "Chromium"}};

// installed_dir is set only for browser items and is nullopt for every other item. Example: any
// chrome.* item expects <home>/Library/Application Support/Google/Chrome. The count checks that
// exactly 4×6 + 4 + 2 = 30 items carried a folder.
TEST_F(Catalogue, InstalledDirOnlyForBrowsers) {
  const auto support = at("Library/Application Support");
  size_t browser_items = 0;
  for (const auto& i : build()) {
    SCOPED_TRACE(i.id);
    std::optional<std::string> expected;
    for (const auto& [browser, data] : kChromiumData)
      if (browser_of(i.id) == browser) expected = support + "/" + std::string(data);
    if (browser_of(i.id) == "firefox") expected = support + "/Firefox/Profiles";
    if (browser_of(i.id) == "safari") expected = at("Library/Safari");
    EXPECT_EQ(i.installed_dir, expected);
    if (expected) ++browser_items;
  }
  // Four items for each Chromium-family browser and Firefox, two for Safari.
  EXPECT_EQ(browser_items, 4 * std::size(kChromiumData) + 4 + 2);
}

// The folder an item may not be led out of: the one its targets were built from.
TEST_F(Catalogue, EveryItemIsBasedOnHomeButTheTemporaryFolderItem) {
  // Only system.temp is rooted in the temp root; every other item's base is the home folder.
  for (const auto& i : build()) EXPECT_EQ(i.base, i.id == "system.temp" ? roots.temp : home) << i.id;
}

// Only home exists here, so each item that lists profiles (the firefox ones and every
// Chromium-family prefix) has no targets at all. The safari and application items are built from
// fixed paths, and those paths are listed even though none of them exist.
TEST_F(Catalogue, UserWithoutApplicationsKeepsFixedPathsAndEmptyBrowserLists) {
  auto items = build();
  for (const auto& i : items) {
    const bool profiles_listed = browser_of(i.id) == "firefox" ||
                                 std::any_of(std::begin(kChromiumData), std::end(kChromiumData),
                                             [&](const auto& b) { return browser_of(i.id) == b.first; });
    if (profiles_listed) {
      EXPECT_TRUE(i.targets.empty()) << i.id;
    }
  }
  EXPECT_EQ(paths_of(item(items, "system.caches").targets), (std::vector<std::string>{"contents " + at("Library/Caches")}));
  EXPECT_EQ(paths_of(item(items, "system.temp").targets), (std::vector<std::string>{"contents " + roots.temp}));
  EXPECT_EQ(paths_of(item(items, "system.trash").targets), (std::vector<std::string>{"contents " + at(".Trash")}));
  EXPECT_EQ(paths_of(item(items, "safari.cache").targets),
            (std::vector<std::string>{"contents " + at("Library/Caches/com.apple.Safari")}));
  EXPECT_EQ(paths_of(item(items, "safari.history").targets),
            (std::vector<std::string>{"single " + at("Library/Safari/History.db"), "single " + at("Library/Safari/History.db-wal"),
                                      "single " + at("Library/Safari/History.db-shm"),
                                      "single " + at("Library/Safari/History.db-lock")}));
  const std::string s = at("Library/Application Support");
  const std::string c = at("Library/Caches");
  const std::pair<const char*, std::vector<std::string>> fixed[] = {
      {"xcode.derived", {"contents " + at("Library/Developer/Xcode/DerivedData")}},
      {"xcode.simcache", {"contents " + at("Library/Developer/CoreSimulator/Caches")}},
      {"homebrew.cache", {"contents " + c + "/Homebrew"}},
      {"npm.cache", {"contents " + at(".npm/_cacache")}},
      {"yarn.cache", {"contents " + c + "/Yarn"}},
      {"pip.cache", {"contents " + c + "/pip"}},
      {"cargo.cache", {"contents " + at(".cargo/registry/cache")}},
      {"slack.cache",
       {"contents " + s + "/Slack/Cache", "contents " + s + "/Slack/Code Cache", "contents " + s + "/Slack/GPUCache",
        "contents " + s + "/Slack/CachedData", "contents " + s + "/Slack/Service Worker/CacheStorage"}},
      {"discord.cache",
       {"contents " + s + "/discord/Cache", "contents " + s + "/discord/Code Cache", "contents " + s + "/discord/GPUCache",
        "contents " + s + "/discord/CachedData", "contents " + s + "/discord/Service Worker/CacheStorage"}},
      {"teams.cache",
       {"contents " + s + "/Microsoft/Teams/Cache", "contents " + s + "/Microsoft/Teams/Code Cache",
        "contents " + s + "/Microsoft/Teams/GPUCache", "contents " + s + "/Microsoft/Teams/CachedData",
        "contents " + s + "/Microsoft/Teams/Service Worker/CacheStorage"}},
      {"vscode.cache",
       {"contents " + s + "/Code/Cache", "contents " + s + "/Code/Code Cache", "contents " + s + "/Code/GPUCache",
        "contents " + s + "/Code/CachedData", "contents " + s + "/Code/Service Worker/CacheStorage",
        "contents " + s + "/Code/CachedExtensionVSIXs"}},
      {"spotify.cache", {"contents " + c + "/com.spotify.client", "contents " + s + "/Spotify/PersistentCache"}},
      {"zoom.logs", {"contents " + at("Library/Logs/zoom.us")}},
  };
  // Each fixed item is checked as a whole ordered list, so adding, dropping or reordering one
  // folder fails here with the item id.
  for (const auto& [id, expected] : fixed) EXPECT_EQ(paths_of(item(items, id).targets), expected) << id;
}

// system.logs skips DiagnosticReports, the folder that system.crash cleans on its own, so no file
// is cleaned by two items. Its min_age_secs of 0 means no age filter.
TEST_F(Catalogue, SystemTargetsCarryTheirFilters) {
  auto items = build();
  const auto& logs = std::get<FolderContents>(item(items, "system.logs").targets[0]);
  EXPECT_EQ(logs.skip_dirs, (PathSet{at("Library/Logs/DiagnosticReports")}));
  EXPECT_EQ(logs.min_age_secs, 0u);
  EXPECT_EQ(paths_of(item(items, "system.crash").targets),
            (std::vector<std::string>{"contents " + at("Library/Logs/DiagnosticReports")}));
  // Only files in the temp root that are older than 86400 seconds (one day) are targeted.
  EXPECT_EQ(std::get<FolderContents>(item(items, "system.temp").targets[0]).min_age_secs, 86400u);
  const auto& caches = std::get<FolderContents>(item(items, "system.caches").targets[0]);
  EXPECT_EQ(caches.skip_prefixes,
            (std::vector<std::string>{"com.apple.", "ro.brelvak.", "CloudKit", "FamilyCircle", "GeoServices"}));
  // With no browser profile: only the fixed folders that other items clean inside.
  const std::string c = at("Library/Caches");
  // The skipped folders are exactly the Library/Caches subfolders cleaned by other items. npm,
  // cargo and the Application Support caches live elsewhere, so they are not listed.
  EXPECT_EQ(caches.skip_dirs, (PathSet{c + "/Homebrew", c + "/Yarn", c + "/pip", c + "/com.spotify.client",
                                        c + "/com.apple.Safari"}));
}

// Of the four folders, only "Default" and "Profile 1" count as profiles. "System Profile" and a
// bare "Profile" do not. Profiles come out sorted, so Default comes before Profile 1.
TEST_F(Catalogue, ChromeProfilesGiveCacheFoldersInPathOrder) {
  const std::string d = at("Library/Application Support/Google/Chrome");
  const std::string c = at("Library/Caches/Google/Chrome");
  make_dirs(d + "/Profile 1");
  make_dirs(d + "/Default");
  make_dirs(d + "/System Profile");
  make_dirs(d + "/Profile");
  auto items = build();
  std::vector<std::string> cache;
  // For each profile, the data folder comes before the caches folder, each with three subfolders:
  // 2 × 2 × 3 = 12 targets. The caches-side folders are listed even though the test never creates
  // them.
  for (const char* p : {"Default", "Profile 1"})
    for (const std::string& base : {d, c})
      for (const char* sub : {"Cache", "Code Cache", "GPUCache"}) cache.push_back("contents " + base + "/" + p + "/" + sub);
  EXPECT_EQ(paths_of(item(items, "chrome.cache").targets), cache);

  std::vector<std::string> history;
  for (const char* p : {"Default", "Profile 1"})
    for (auto f : CHROMIUM_HISTORY_FILES) history.push_back("single " + d + "/" + p + "/" + std::string(f));
  EXPECT_EQ(paths_of(item(items, "chrome.history").targets), history);
  // 14 entries for two profiles means CHROMIUM_HISTORY_FILES holds seven names.
  EXPECT_EQ(history.size(), 14u);
  EXPECT_EQ(paths_of(item(items, "chrome.cookies").targets).front(), "single " + d + "/Default/Cookies");
  EXPECT_EQ(paths_of(item(items, "chrome.cookies").targets).back(), "single " + d + "/Profile 1/Network/Cookies-journal");
  // Ten session targets over two profiles gives five per profile.
  EXPECT_EQ(paths_of(item(items, "chrome.session").targets).size(), 10u);
  EXPECT_EQ(paths_of(item(items, "chrome.session").targets).front(), "single " + d + "/Default/Sessions");

  // Google is now cleaned inside by chrome.cache: the caches item leaves it whole.
  const auto& caches = std::get<FolderContents>(item(items, "system.caches").targets[0]);
  // Once Chrome has profiles, the Google folder under Library/Caches is added to the caches item's
  // skip list.
  EXPECT_EQ(caches.skip_dirs.count(at("Library/Caches/Google")), 1u);
  // Profiles are found per browser: no Edge data folder exists, so its cache item stays empty.
  EXPECT_TRUE(item(items, "edge.cache").targets.empty());
}

TEST_F(Catalogue, DataFolderThatIsItselfTheProfile) {
  const std::string d = at("Library/Application Support/com.operasoftware.Opera");
  write_file(d + "/Preferences", "{}");
  auto items = build();
  // A Preferences file directly in the data folder, with no profile subfolder, yields the single
  // profile "". That profile stands for the folder itself, so no extra path segment is added.
  EXPECT_EQ(chromium_profiles(d), std::vector<std::string>{""});
  EXPECT_EQ(paths_of(item(items, "opera.history").targets).front(), "single " + d + "/History");
  EXPECT_EQ(paths_of(item(items, "opera.cache").targets).front(), "contents " + d + "/Cache");
  // With one profile, indexes 0 to 2 are the three data-folder caches and index 3 is the first
  // caches-folder entry. Because the profile is empty, that entry sits straight under
  // com.operasoftware.Opera.
  EXPECT_EQ(paths_of(item(items, "opera.cache").targets)[3],
            "contents " + at("Library/Caches/com.operasoftware.Opera/Cache"));
}

struct ProfileCase {
  const char* name;
  // A trailing '~' is stripped before the name is used, so "Profile x~" creates a file called
  // "Profile x".
  std::vector<std::string> entries;  // created as folders, or files when ending in '~'
  bool preferences;
  std::vector<std::string> expected;
};
// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const ProfileCase& c) { return os << c.name; }

class ChromiumProfiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ChromiumProfiles, NamesKindsAndOrder) {
  TempTree t;
  const std::string d = t / "data";
  make_dirs(d);
  for (auto e : GetParam().entries) {
    // Entries ending in '~' are written as one-byte files after the marker is removed; all others
    // become folders.
    if (e.ends_with('~')) write_file(d + "/" + e.substr(0, e.size() - 1), "x");
    else make_dirs(d + "/" + e);
  }
  // The Preferences file goes straight in the data folder, the same place chromium_profiles checks
  // for the folder-is-profile case.
  if (GetParam().preferences) write_file(d + "/Preferences", "{}");
  EXPECT_EQ(chromium_profiles(d), GetParam().expected);
}

// Each case name doubles as the test name through the naming lambda, so names must stay valid
// identifiers (letters, digits, underscores). In sorted_by_bytes, "Profile 10" comes before
// "Profile 2" because '1' sorts below '2'. Preferences adds "" only when no named profile was
// found.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChromiumProfiles,
    ::testing::Values(
        ProfileCase{"sorted_by_bytes", {"Profile 2", "Guest Profile", "Default", "Profile 10"}, false,
                    {"Default", "Guest Profile", "Profile 10", "Profile 2"}},
        ProfileCase{"plain_file_named_like_a_profile_counts", {"Profile x~"}, false, {"Profile x"}},
        ProfileCase{"no_space_or_other_prefix_is_no_profile", {"Profile", "System Profile", "default"}, false, {}},
        ProfileCase{"preferences_only_when_nothing_else", {"Default"}, true, {"Default"}},
        ProfileCase{"preferences_without_profiles", {"Profile"}, true, {""}},
        ProfileCase{"name_that_is_not_utf8_is_skipped", {"Profile \xFF"}, false, {}},
        ProfileCase{"missing_folder", {}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A Preferences link to a real file counts, so data gives {""}. A link whose target does not exist
// does not count, so dangling gives an empty list.
TEST(ChromiumProfilesLinks, PreferencesIsFollowedWhenItIsALink) {
  TempTree t;
  write_file(t / "real-prefs", "{}");
  make_link(t / "real-prefs", t / "data/Preferences");
  make_link(t / "nowhere", t / "dangling/Preferences");
  EXPECT_EQ(chromium_profiles(t / "data"), std::vector<std::string>{""});
  EXPECT_EQ(chromium_profiles(t / "dangling"), std::vector<std::string>{});
}

// Links to folders are listed alongside real folders. The dangling link and the plain file are
// left out. The order is by full path, so "a" comes before "a-b", which comes before "b".
TEST(ListSubdirs, FoldersAndLinksToFoldersInPathOrder) {
  TempTree t;
  make_dirs(t / "f/b");
  make_dirs(t / "f/a-b");
  make_dirs(t / "f/a");
  make_dirs(t / "elsewhere");
  make_link(t / "elsewhere", t / "f/link");
  make_link(t / "nowhere", t / "f/dangling");
  write_file(t / "f/file", "x");
  EXPECT_EQ(list_subdirs(t / "f"), (std::vector<std::string>{t / "f/a", t / "f/a-b", t / "f/b", t / "f/link"}));
  // A folder that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(list_subdirs(t / "missing").empty());
}

// Cache profiles are read from Library/Caches/Firefox/Profiles, separately from the Application
// Support profiles. Every cache2 folder comes first, then every startupCache, with profiles sorted
// within each group.
TEST_F(Catalogue, FirefoxCacheTargetsAllCache2BeforeStartupCache) {
  make_dirs(at("Library/Caches/Firefox/Profiles/b"));
  make_dirs(at("Library/Caches/Firefox/Profiles/a"));
  make_dirs(at("Library/Application Support/Firefox/Profiles/p1.default"));
  auto items = build();
  const std::string k = at("Library/Caches/Firefox/Profiles");
  EXPECT_EQ(paths_of(item(items, "firefox.cache").targets),
            (std::vector<std::string>{"contents " + k + "/a/cache2", "contents " + k + "/b/cache2",
                                      "contents " + k + "/a/startupCache", "contents " + k + "/b/startupCache"}));
  const std::string p = at("Library/Application Support/Firefox/Profiles/p1.default");
  EXPECT_EQ(paths_of(item(items, "firefox.session").targets),
            (std::vector<std::string>{"single " + p + "/sessionstore.jsonlz4", "single " + p + "/sessionstore-backups"}));
  // One profile times the three FIREFOX_FORM_FILES names gives three targets.
  EXPECT_EQ(paths_of(item(items, "firefox.forms").targets).size(), 3u);
  EXPECT_EQ(paths_of(item(items, "firefox.cookies").targets).front(), "single " + p + "/cookies.sqlite");
  const auto& caches = std::get<FolderContents>(item(items, "system.caches").targets[0]);
  // Firefox's caches folder is skipped by system.caches once firefox.cache has profiles to clean.
  EXPECT_EQ(caches.skip_dirs.count(at("Library/Caches/Firefox")), 1u);
}

// Profiles form the outer loop and file names the inner one, so each profile's files stay together
// in order.
TEST(FirefoxFileTargets, ProfilesOuterNamesInner) {
  std::vector<std::string> profiles{"/p/a", "/p/b"};
  EXPECT_EQ(paths_of(firefox_file_targets(profiles, FIREFOX_FORM_FILES)),
            (std::vector<std::string>{"single /p/a/formhistory.sqlite", "single /p/a/formhistory.sqlite-wal",
                                      "single /p/a/formhistory.sqlite-shm", "single /p/b/formhistory.sqlite",
                                      "single /p/b/formhistory.sqlite-wal", "single /p/b/formhistory.sqlite-shm"}));
}

}  // namespace
}  // namespace vond::tools
