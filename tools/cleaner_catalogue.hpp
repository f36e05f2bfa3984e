#pragma once
// The cleaner's items, built from the user's folders on every call from the rows of the catalogue
// table (cleaner_catalogue.cpp: one row per item, with the paths or the rule that lists them), and
// the Chromium-family browser table and profile discovery shared with the extensions review.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/paths.hpp"
#include "tools/roots.hpp"

namespace vond::tools {

// Orders paths component by component; equal paths are equal component by component.
struct PathLess {
  bool operator()(const std::string& a, const std::string& b) const { return path_less(a, b); }
};
using PathSet = std::set<std::string, PathLess>;

// One path, a file or a folder, measured and removed whole.
struct SinglePath {
  std::string path;
};

// The children of a folder, each measured and removed whole; the folder itself stays. A child
// named ".DS_Store" is never taken, whatever the fields.
struct FolderContents {
  std::string root;
  std::vector<std::string> skip_prefixes;  // a child whose name begins with one is left in place
  uint64_t min_age_secs = 0;               // when not 0, only children at least this old
  PathSet skip_dirs;                       // a child whose full path is a member is left in place
};

using CleanTarget = std::variant<SinglePath, FolderContents>;

struct CleanerItem {
  std::string id;
  std::string group;  // "system", "browser" or "apps"
  std::string app;    // display name, or "@clean.app.system"
  std::string what;
  bool default_on = false;
  std::optional<std::string> running;        // process pattern that makes the item unsafe
  std::optional<std::string> installed_dir;  // browsers: the folder that makes the item visible
  std::vector<CleanTarget> targets;
  // The folder the targets were built from (home, or the temporary folder for system.temp): a
  // target reached from it through a linked folder is never measured or cleaned.
  std::string base;
};

// An item without installed_dir and with an empty base.
CleanerItem make_cleaner_item(std::string id, std::string group, std::string app, std::string what,
                              bool default_on, std::optional<std::string> running,
                              std::vector<CleanTarget> targets);

struct ChromiumBrowser {
  std::string_view id;
  std::string_view name;
  std::string_view data_subdir;   // under ~/Library/Application Support
  std::string_view cache_subdir;  // under ~/Library/Caches
  std::string_view running;
};

inline constexpr std::array<ChromiumBrowser, 6> CHROMIUM_BROWSERS{{
    {"chrome", "Google Chrome", "Google/Chrome", "Google/Chrome", "Google Chrome.app/Contents/MacOS/"},
    {"edge", "Microsoft Edge", "Microsoft Edge", "Microsoft Edge", "Microsoft Edge.app/Contents/MacOS/"},
    {"brave", "Brave", "BraveSoftware/Brave-Browser", "BraveSoftware/Brave-Browser", "Brave Browser.app/Contents/MacOS/"},
    {"opera", "Opera", "com.operasoftware.Opera", "com.operasoftware.Opera", "Opera.app/Contents/MacOS/"},
    {"vivaldi", "Vivaldi", "Vivaldi", "Vivaldi", "Vivaldi.app/Contents/MacOS/"},
    {"chromium", "Chromium", "Chromium", "Chromium", "Chromium.app/Contents/MacOS/"},
}};

inline constexpr std::array<std::string_view, 3> CHROMIUM_PROFILE_CACHE_DIRS{"Cache", "Code Cache", "GPUCache"};
inline constexpr std::array<std::string_view, 7> CHROMIUM_HISTORY_FILES{
    "History", "History-journal", "Visited Links", "Top Sites", "Top Sites-journal", "Shortcuts", "Shortcuts-journal"};
inline constexpr std::array<std::string_view, 4> CHROMIUM_COOKIE_FILES{
    "Cookies", "Cookies-journal", "Network/Cookies", "Network/Cookies-journal"};
inline constexpr std::array<std::string_view, 5> CHROMIUM_SESSION_FILES{
    "Sessions", "Current Session", "Current Tabs", "Last Session", "Last Tabs"};
inline constexpr std::array<std::string_view, 3> FIREFOX_COOKIE_FILES{"cookies.sqlite", "cookies.sqlite-wal",
                                                                      "cookies.sqlite-shm"};
inline constexpr std::array<std::string_view, 2> FIREFOX_SESSION_FILES{"sessionstore.jsonlz4", "sessionstore-backups"};
inline constexpr std::array<std::string_view, 3> FIREFOX_FORM_FILES{"formhistory.sqlite", "formhistory.sqlite-wal",
                                                                    "formhistory.sqlite-shm"};
inline constexpr std::array<std::string_view, 4> SAFARI_HISTORY_FILES{"History.db", "History.db-wal", "History.db-shm",
                                                                      "History.db-lock"};
inline constexpr std::array<std::string_view, 5> ELECTRON_CACHE_DIRS{"Cache", "Code Cache", "GPUCache", "CachedData",
                                                                     "Service Worker/CacheStorage"};
inline constexpr std::array<std::string_view, 5> CACHES_SKIP_PREFIXES{"com.apple.", "ro.brelvak.", "CloudKit",
                                                                      "FamilyCircle", "GeoServices"};

struct BrowserDirs {
  std::string id;
  std::string name;
  std::string data_dir;   // ~/Library/Application Support/<data subfolder>
  std::string cache_dir;  // ~/Library/Caches/<cache subfolder>
};

// Whether anything, of any kind, is at path once links are followed (a dangling link is nothing).
bool exists_following_links(const std::string& path);

// One entry per CHROMIUM_BROWSERS row, in table order.
std::vector<BrowserDirs> chromium_browser_dirs(const std::string& home);

// Profile discovery follows links, so that the extensions review reads a profile kept elsewhere;
// the cleaner then leaves alone every target reached through one.

// The profile names of a browser data folder, in ascending byte order: entries (of any kind)
// named "Default", "Guest Profile" or "Profile <...>" with valid UTF-8 names. When there are none
// and the folder holds "Preferences" (links followed), one empty name: the folder is the profile.
std::vector<std::string> chromium_profiles(const std::string& data_dir);

// Full paths of the subfolders of `folder` (links to folders count), in path order; empty when the
// folder cannot be listed.
std::vector<std::string> list_subdirs(const std::string& folder);

// One FolderContents per ELECTRON_CACHE_DIRS entry, rooted at app_data_dir + the entry.
std::vector<CleanTarget> electron_cache_targets(const std::string& app_data_dir);

// SinglePath targets: for each profile folder in order, for each name in order, profile + name.
std::vector<CleanTarget> firefox_file_targets(const std::vector<std::string>& profiles,
                                              std::span<const std::string_view> names);

// The items in catalogue order. Never fails: missing folders only leave target lists empty.
std::vector<CleanerItem> cleaner_catalogue(const UserRoots& roots);

}  // namespace vond::tools
