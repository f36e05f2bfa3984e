#include "tools/cleaner_catalogue.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "base/file_io.hpp"
#include "base/text.hpp"

namespace vond::tools {

namespace {

FolderContents contents(std::string root) {
  FolderContents t;
  t.root = std::move(root);
  return t;
}

std::vector<CleanTarget> single_paths(const std::string& folder, std::span<const std::string_view> names) {
  std::vector<CleanTarget> out;
  for (auto n : names) out.push_back(SinglePath{path_join(folder, n)});
  return out;
}

void append(std::vector<CleanTarget>& to, std::vector<CleanTarget> more) {
  for (auto& t : more) to.push_back(std::move(t));
}

bool is_folder_following_links(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const std::string& target_path(const CleanTarget& t) {
  if (const auto* s = std::get_if<SinglePath>(&t)) return s->path;
  return std::get<FolderContents>(t).root;
}

// --- The catalogue as a table: one row per item, in catalogue order.

// The folders the table's paths start from.
enum class From { home, library, support, caches, temp };

struct Place {
  From from = From::home;
  std::string_view sub;  // appended to the folder; empty for the folder itself
};

// How an item's targets are listed.
enum class Rule {
  contents,        // the contents of `place`, then of `then`
  files,           // `place` + each of `names`, as single paths
  electron,        // electron_cache_targets of `place`, then the contents of `then`
  user_caches,     // the contents of ~/Library/Caches but the folders other items clean inside
  chromium_cache,  // per profile of the browser: its cache folders in its data and cache folders
  chromium_files,  // per profile of the browser: the profile folder + each of `names`
  firefox_cache,   // "cache2", then "startupCache", of each Firefox cache profile
  firefox_files,   // per Firefox profile: the profile folder + each of `names`
};

struct Targets {
  Rule rule = Rule::contents;
  Place place;
  std::optional<Place> then;
  std::span<const std::string_view> names;
  std::optional<Place> skip;  // a child of the contents left in place
  uint64_t min_age_secs = 0;  // when not 0, only children at least this old

  constexpr Targets skipping(Place child) const {
    Targets t = *this;
    t.skip = child;
    return t;
  }
  constexpr Targets older_than(uint64_t secs) const {
    Targets t = *this;
    t.min_age_secs = secs;
    return t;
  }
};

constexpr Targets listed(Rule rule, Place place, std::optional<Place> then, std::span<const std::string_view> names) {
  Targets t;
  t.rule = rule;
  t.place = place;
  t.then = then;
  t.names = names;
  return t;
}
constexpr Targets contents(Place place, std::optional<Place> then = std::nullopt) {
  return listed(Rule::contents, place, then, {});
}
constexpr Targets files(Place place, std::span<const std::string_view> names) {
  return listed(Rule::files, place, std::nullopt, names);
}
constexpr Targets electron(Place place, std::optional<Place> then = std::nullopt) {
  return listed(Rule::electron, place, then, {});
}
constexpr Targets rule(Rule rule, std::span<const std::string_view> names = {}) {
  return listed(rule, {}, std::nullopt, names);
}

struct Row {
  std::string_view id;
  std::string_view group;
  std::string_view app;
  std::string_view what;
  bool default_on;
  std::string_view running;  // the process pattern that makes the item unsafe; empty for none
  From base;                 // the folder a target may not be led out of through a linked folder
  Targets targets;
  std::optional<Place> installed = std::nullopt;  // the folder that shows the browser is there
};

constexpr std::string_view kSystem = "@clean.app.system";
constexpr std::string_view kFirefox = "Firefox.app/Contents/MacOS/";
constexpr std::string_view kSafari = "Safari.app/Contents/MacOS/Safari";
constexpr Place kFirefoxProfiles{From::support, "Firefox/Profiles"};
constexpr Place kFirefoxCacheProfiles{From::caches, "Firefox/Profiles"};
constexpr Place kSafariData{From::library, "Safari"};
constexpr Place kCrashReports{From::library, "Logs/DiagnosticReports"};
// Only temporary files a day old or older: a younger one may still be in use.
constexpr uint64_t kTempMinAgeSecs = 24 * 60 * 60;

// First in the catalogue; system.caches is listed once the other items are.
constexpr Row kSystemRows[] = {
    {"system.caches", "system", kSystem, "user_caches", true, "", From::home, rule(Rule::user_caches)},
    {"system.logs", "system", kSystem, "logs", true, "", From::home,
     contents({From::library, "Logs"}).skipping(kCrashReports)},
    {"system.crash", "system", kSystem, "crash_reports", true, "", From::home, contents(kCrashReports)},
    {"system.temp", "system", kSystem, "temp", true, "", From::temp,
     contents({From::temp, ""}).older_than(kTempMinAgeSecs)},
    {"system.trash", "system", kSystem, "trash", true, "", From::home, contents({From::home, ".Trash"})},
};

// The items of each Chromium-family browser, in this order; the browser's entry in
// CHROMIUM_BROWSERS gives the rest (add_chromium_items).
struct ChromiumItem {
  std::string_view what;
  bool default_on;
  Targets targets;
};
constexpr ChromiumItem kChromiumItems[] = {
    {"cache", true, rule(Rule::chromium_cache)},
    {"history", false, rule(Rule::chromium_files, CHROMIUM_HISTORY_FILES)},
    {"cookies", false, rule(Rule::chromium_files, CHROMIUM_COOKIE_FILES)},
    {"session", false, rule(Rule::chromium_files, CHROMIUM_SESSION_FILES)},
};

// After the Chromium-family items.
constexpr Row kOtherRows[] = {
    {"firefox.cache", "browser", "Firefox", "cache", true, kFirefox, From::home,
     rule(Rule::firefox_cache), kFirefoxProfiles},
    {"firefox.cookies", "browser", "Firefox", "cookies", false, kFirefox, From::home,
     rule(Rule::firefox_files, FIREFOX_COOKIE_FILES), kFirefoxProfiles},
    {"firefox.session", "browser", "Firefox", "session", false, kFirefox, From::home,
     rule(Rule::firefox_files, FIREFOX_SESSION_FILES), kFirefoxProfiles},
    {"firefox.forms", "browser", "Firefox", "forms", false, kFirefox, From::home,
     rule(Rule::firefox_files, FIREFOX_FORM_FILES), kFirefoxProfiles},
    {"safari.cache", "browser", "Safari", "cache", true, kSafari, From::home,
     contents({From::caches, "com.apple.Safari"}), kSafariData},
    {"safari.history", "browser", "Safari", "history", false, kSafari, From::home,
     files(kSafariData, SAFARI_HISTORY_FILES), kSafariData},
    {"xcode.derived", "apps", "Xcode", "derived_data", true, "Xcode.app/Contents/MacOS/Xcode", From::home,
     contents({From::library, "Developer/Xcode/DerivedData"})},
    {"xcode.simcache", "apps", "Xcode", "sim_caches", true, "", From::home,
     contents({From::library, "Developer/CoreSimulator/Caches"})},
    {"homebrew.cache", "apps", "Homebrew", "downloads", true, "", From::home, contents({From::caches, "Homebrew"})},
    {"npm.cache", "apps", "npm", "cache", true, "", From::home, contents({From::home, ".npm/_cacache"})},
    {"yarn.cache", "apps", "Yarn", "cache", true, "", From::home, contents({From::caches, "Yarn"})},
    {"pip.cache", "apps", "pip", "cache", true, "", From::home, contents({From::caches, "pip"})},
    {"cargo.cache", "apps", "Cargo", "downloads", false, "", From::home,
     contents({From::home, ".cargo/registry/cache"})},
    {"slack.cache", "apps", "Slack", "cache", true, "Slack.app/Contents/MacOS/", From::home,
     electron({From::support, "Slack"})},
    {"discord.cache", "apps", "Discord", "cache", true, "Discord.app/Contents/MacOS/", From::home,
     electron({From::support, "discord"})},
    {"teams.cache", "apps", "Microsoft Teams", "cache", true, "Microsoft Teams", From::home,
     electron({From::support, "Microsoft/Teams"})},
    {"vscode.cache", "apps", "Visual Studio Code", "cache", true, "Visual Studio Code.app/Contents/MacOS/", From::home,
     electron({From::support, "Code"}, Place{From::support, "Code/CachedExtensionVSIXs"})},
    {"spotify.cache", "apps", "Spotify", "cache", true, "Spotify.app/Contents/MacOS/", From::home,
     contents({From::caches, "com.spotify.client"}, Place{From::support, "Spotify/PersistentCache"})},
    {"zoom.logs", "apps", "Zoom", "logs", true, "", From::home, contents({From::library, "Logs/zoom.us"})},
};

// What the rules read: the starting folders, and the Firefox profiles found once per catalogue.
struct Folders {
  std::string home, library, support, caches, temp;
  std::vector<std::string> firefox_profiles;

  const std::string& of(From from) const {
    switch (from) {
      case From::home: return home;
      case From::library: return library;
      case From::support: return support;
      case From::caches: return caches;
      case From::temp: return temp;
    }
    return home;
  }
  std::string at(Place p) const { return p.sub.empty() ? of(p.from) : path_join(of(p.from), p.sub); }
};

// What the Chromium rules read: one browser's data and cache folders and its profiles.
struct BrowserFolders {
  std::string data, cache;
  std::vector<std::string> profiles;
};

// The children of ~/Library/Caches that the caches item takes: not one that another item cleans
// inside, nor one named with a prefix of CACHES_SKIP_PREFIXES.
FolderContents user_caches(const std::string& caches, const std::vector<CleanerItem>& others) {
  FolderContents user = contents(caches);
  const auto caches_parts = path_components(caches);
  for (const auto& item : others) {
    for (const auto& t : item.targets) {
      const auto parts = path_components(target_path(t));
      if (parts.size() <= caches_parts.size() || !std::equal(caches_parts.begin(), caches_parts.end(), parts.begin()))
        continue;
      user.skip_dirs.insert(path_join(caches, parts[caches_parts.size()]));
    }
  }
  for (auto p : CACHES_SKIP_PREFIXES) user.skip_prefixes.emplace_back(p);
  return user;
}

// The targets of a row. browser is the browser of a Chromium rule; others, the items the caches
// item leaves alone.
std::vector<CleanTarget> list_targets(const Targets& t, const Folders& f, const BrowserFolders* browser,
                                      const std::vector<CleanerItem>& others) {
  std::vector<CleanTarget> out;
  switch (t.rule) {
    case Rule::contents: {
      FolderContents c = contents(f.at(t.place));
      if (t.skip) c.skip_dirs.insert(f.at(*t.skip));
      c.min_age_secs = t.min_age_secs;
      out.push_back(std::move(c));
      break;
    }
    case Rule::files:
      out = single_paths(f.at(t.place), t.names);
      break;
    case Rule::electron:
      out = electron_cache_targets(f.at(t.place));
      break;
    case Rule::user_caches:
      out.push_back(user_caches(f.caches, others));
      break;
    case Rule::chromium_cache:
      for (const auto& p : browser->profiles) {
        // The profile's folder among the data and among the caches, once when they are the same.
        std::string data = p.empty() ? browser->data : path_join(browser->data, p);
        std::string cached = p.empty() ? browser->cache : path_join(browser->cache, p);
        std::vector<std::string> folders{data};
        if (path_less(data, cached) || path_less(cached, data)) folders.push_back(cached);
        std::stable_sort(folders.begin(), folders.end(), PathLess{});
        for (const auto& folder : folders)
          for (auto d : CHROMIUM_PROFILE_CACHE_DIRS) out.push_back(contents(path_join(folder, d)));
      }
      break;
    case Rule::chromium_files:
      for (const auto& p : browser->profiles)
        append(out, single_paths(p.empty() ? browser->data : path_join(browser->data, p), t.names));
      break;
    case Rule::firefox_cache: {
      const auto profiles = list_subdirs(f.at(kFirefoxCacheProfiles));
      for (const auto& d : profiles) out.push_back(contents(path_join(d, "cache2")));
      for (const auto& d : profiles) out.push_back(contents(path_join(d, "startupCache")));
      break;
    }
    case Rule::firefox_files:
      out = firefox_file_targets(f.firefox_profiles, t.names);
      break;
  }
  if (t.then) out.push_back(contents(f.at(*t.then)));
  return out;
}

CleanerItem item_of(const Row& row, const Folders& f, const BrowserFolders* browser = nullptr,
                    const std::vector<CleanerItem>& others = {}) {
  auto item = make_cleaner_item(std::string(row.id), std::string(row.group), std::string(row.app),
                                std::string(row.what), row.default_on,
                                row.running.empty() ? std::nullopt : std::optional<std::string>(row.running),
                                list_targets(row.targets, f, browser, others));
  if (row.installed) item.installed_dir = f.at(*row.installed);
  item.base = f.of(row.base);
  return item;
}

// The items of one Chromium-family browser, each from the browser's own entry: id its id + "." +
// what, app its name, running its pattern, installed its data folder.
void add_chromium_items(const ChromiumBrowser& entry, const Folders& f, std::vector<CleanerItem>& out) {
  const Place data{From::support, entry.data_subdir};
  BrowserFolders browser{f.at(data), f.at({From::caches, entry.cache_subdir}), {}};
  browser.profiles = chromium_profiles(browser.data);
  for (const ChromiumItem& i : kChromiumItems) {
    const std::string id = std::string(entry.id) + "." + std::string(i.what);
    const Row row{id, "browser", entry.name, i.what, i.default_on, entry.running, From::home, i.targets, data};
    out.push_back(item_of(row, f, &browser));
  }
}

}  // namespace

CleanerItem make_cleaner_item(std::string id, std::string group, std::string app, std::string what,
                              bool default_on, std::optional<std::string> running,
                              std::vector<CleanTarget> targets) {
  CleanerItem item;
  item.id = std::move(id);
  item.group = std::move(group);
  item.app = std::move(app);
  item.what = std::move(what);
  item.default_on = default_on;
  item.running = std::move(running);
  item.targets = std::move(targets);
  return item;
}

bool exists_following_links(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<BrowserDirs> chromium_browser_dirs(const std::string& home) {
  std::string library = path_join(home, "Library");
  std::string support = path_join(library, "Application Support");
  std::string caches = path_join(library, "Caches");
  std::vector<BrowserDirs> out;
  for (const auto& b : CHROMIUM_BROWSERS) {
    out.push_back({std::string(b.id), std::string(b.name), path_join(support, b.data_subdir),
                   path_join(caches, b.cache_subdir)});
  }
  return out;
}

std::vector<std::string> chromium_profiles(const std::string& data_dir) {
  std::vector<std::string> kept;
  for (auto& name : folder_names(data_dir).value_or({})) {
    if (!is_valid_utf8(name)) continue;
    if (name == "Default" || name == "Guest Profile" || name.starts_with("Profile ")) kept.push_back(std::move(name));
  }
  std::sort(kept.begin(), kept.end());
  if (kept.empty() && exists_following_links(path_join(data_dir, "Preferences"))) kept.emplace_back();
  return kept;
}

std::vector<std::string> list_subdirs(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& name : folder_names(folder).value_or({})) {
    std::string path = path_join(folder, name);
    if (is_folder_following_links(path)) out.push_back(std::move(path));
  }
  std::stable_sort(out.begin(), out.end(), PathLess{});
  return out;
}

std::vector<CleanTarget> electron_cache_targets(const std::string& app_data_dir) {
  std::vector<CleanTarget> out;
  for (auto d : ELECTRON_CACHE_DIRS) out.push_back(contents(path_join(app_data_dir, d)));
  return out;
}

std::vector<CleanTarget> firefox_file_targets(const std::vector<std::string>& profiles,
                                              std::span<const std::string_view> names) {
  std::vector<CleanTarget> out;
  for (const auto& p : profiles) append(out, single_paths(p, names));
  return out;
}

std::vector<CleanerItem> cleaner_catalogue(const UserRoots& roots) {
  Folders f;
  f.home = roots.home;
  f.library = path_join(f.home, "Library");
  f.support = path_join(f.library, "Application Support");
  f.caches = path_join(f.library, "Caches");
  f.temp = roots.temp;
  f.firefox_profiles = list_subdirs(f.at(kFirefoxProfiles));

  std::vector<CleanerItem> others;
  for (const ChromiumBrowser& browser : CHROMIUM_BROWSERS) add_chromium_items(browser, f, others);
  for (const Row& row : kOtherRows) others.push_back(item_of(row, f));

  std::vector<CleanerItem> out;
  out.reserve(std::size(kSystemRows) + others.size());
  for (const Row& row : kSystemRows) out.push_back(item_of(row, f, nullptr, others));
  for (auto& item : others) out.push_back(std::move(item));
  return out;
}

}  // namespace vond::tools
