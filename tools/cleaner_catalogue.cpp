#include "tools/cleaner_catalogue.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace vond::tools {

namespace {

const std::string kSystemApp = "@clean.app.system";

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
  for (auto& name : entry_names(data_dir)) {
    if (!is_valid_utf8(name)) continue;
    if (name == "Default" || name == "Guest Profile" || name.starts_with("Profile ")) kept.push_back(std::move(name));
  }
  std::sort(kept.begin(), kept.end());
  if (kept.empty() && exists_following_links(path_join(data_dir, "Preferences"))) kept.emplace_back();
  return kept;
}

std::vector<std::string> entry_names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* d = ::readdir(dir)) {
    std::string_view n = d->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(dir);
  return names;
}

std::vector<std::string> list_subdirs(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& name : entry_names(folder)) {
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
  const std::string& home = roots.home;
  const std::string library = path_join(home, "Library");
  const std::string support = path_join(library, "Application Support");
  const std::string caches = path_join(library, "Caches");
  std::vector<CleanerItem> items;

  const auto browsers = chromium_browser_dirs(home);
  for (size_t i = 0; i < browsers.size(); ++i) {
    const BrowserDirs& b = browsers[i];
    std::vector<CleanTarget> cache, history, cookies, session;
    for (const auto& p : chromium_profiles(b.data_dir)) {
      std::string data = p.empty() ? b.data_dir : path_join(b.data_dir, p);
      std::string cached = p.empty() ? b.cache_dir : path_join(b.cache_dir, p);
      std::vector<std::string> folders{data};
      if (path_less(data, cached) || path_less(cached, data)) folders.push_back(cached);
      std::stable_sort(folders.begin(), folders.end(), PathLess{});
      for (const auto& f : folders)
        for (auto d : CHROMIUM_PROFILE_CACHE_DIRS) cache.push_back(contents(path_join(f, d)));
      append(history, single_paths(data, CHROMIUM_HISTORY_FILES));
      append(cookies, single_paths(data, CHROMIUM_COOKIE_FILES));
      append(session, single_paths(data, CHROMIUM_SESSION_FILES));
    }
    std::string running(CHROMIUM_BROWSERS[i].running);
    std::pair<const char*, std::vector<CleanTarget>*> kinds[] = {
        {"cache", &cache}, {"history", &history}, {"cookies", &cookies}, {"session", &session}};
    for (auto& [what, targets] : kinds) {
      auto item = make_cleaner_item(b.id + "." + what, "browser", b.name, what, std::string_view(what) == "cache",
                                    running, std::move(*targets));
      item.installed_dir = b.data_dir;
      items.push_back(std::move(item));
    }
  }

  {
    const std::string profiles_dir = path_join(support, "Firefox/Profiles");
    const std::string cache_dir = path_join(caches, "Firefox/Profiles");
    std::vector<CleanTarget> cache;
    for (const auto& f : list_subdirs(cache_dir)) cache.push_back(contents(path_join(f, "cache2")));
    for (const auto& f : list_subdirs(cache_dir)) cache.push_back(contents(path_join(f, "startupCache")));
    const auto profiles = list_subdirs(profiles_dir);
    std::pair<const char*, std::vector<CleanTarget>> kinds[] = {
        {"cache", std::move(cache)},
        {"cookies", firefox_file_targets(profiles, FIREFOX_COOKIE_FILES)},
        {"session", firefox_file_targets(profiles, FIREFOX_SESSION_FILES)},
        {"forms", firefox_file_targets(profiles, FIREFOX_FORM_FILES)},
    };
    for (auto& [what, targets] : kinds) {
      auto item = make_cleaner_item(std::string("firefox.") + what, "browser", "Firefox", what,
                                    std::string_view(what) == "cache", "Firefox.app/Contents/MacOS/",
                                    std::move(targets));
      item.installed_dir = profiles_dir;
      items.push_back(std::move(item));
    }
  }

  {
    const std::string safari = path_join(library, "Safari");
    const std::string pattern = "Safari.app/Contents/MacOS/Safari";
    auto cache = make_cleaner_item("safari.cache", "browser", "Safari", "cache", true, pattern,
                                   {contents(path_join(caches, "com.apple.Safari"))});
    auto history = make_cleaner_item("safari.history", "browser", "Safari", "history", false, pattern,
                                     single_paths(safari, SAFARI_HISTORY_FILES));
    cache.installed_dir = safari;
    history.installed_dir = safari;
    items.push_back(std::move(cache));
    items.push_back(std::move(history));
  }

  auto app = [&](const char* id, const char* name, const char* what, bool on, std::optional<std::string> running,
                 std::vector<CleanTarget> targets) {
    items.push_back(make_cleaner_item(id, "apps", name, what, on, std::move(running), std::move(targets)));
  };
  auto folder = [](std::string root) { return std::vector<CleanTarget>{contents(std::move(root))}; };
  app("xcode.derived", "Xcode", "derived_data", true, "Xcode.app/Contents/MacOS/Xcode",
      folder(path_join(library, "Developer/Xcode/DerivedData")));
  app("xcode.simcache", "Xcode", "sim_caches", true, std::nullopt,
      folder(path_join(library, "Developer/CoreSimulator/Caches")));
  app("homebrew.cache", "Homebrew", "downloads", true, std::nullopt, folder(path_join(caches, "Homebrew")));
  app("npm.cache", "npm", "cache", true, std::nullopt, folder(path_join(home, ".npm/_cacache")));
  app("yarn.cache", "Yarn", "cache", true, std::nullopt, folder(path_join(caches, "Yarn")));
  app("pip.cache", "pip", "cache", true, std::nullopt, folder(path_join(caches, "pip")));
  app("cargo.cache", "Cargo", "downloads", false, std::nullopt, folder(path_join(home, ".cargo/registry/cache")));
  app("slack.cache", "Slack", "cache", true, "Slack.app/Contents/MacOS/",
      electron_cache_targets(path_join(support, "Slack")));
  app("discord.cache", "Discord", "cache", true, "Discord.app/Contents/MacOS/",
      electron_cache_targets(path_join(support, "discord")));
  app("teams.cache", "Microsoft Teams", "cache", true, "Microsoft Teams",
      electron_cache_targets(path_join(support, "Microsoft/Teams")));
  {
    auto targets = electron_cache_targets(path_join(support, "Code"));
    targets.push_back(contents(path_join(support, "Code/CachedExtensionVSIXs")));
    app("vscode.cache", "Visual Studio Code", "cache", true, "Visual Studio Code.app/Contents/MacOS/",
        std::move(targets));
  }
  app("spotify.cache", "Spotify", "cache", true, "Spotify.app/Contents/MacOS/",
      {contents(path_join(caches, "com.spotify.client")),
       contents(path_join(support, "Spotify/PersistentCache"))});
  app("zoom.logs", "Zoom", "logs", true, std::nullopt, folder(path_join(library, "Logs/zoom.us")));

  // The system items come first; the caches item leaves alone every folder of ~/Library/Caches
  // that another item cleans inside.
  FolderContents user_caches = contents(caches);
  const auto caches_parts = path_components(caches);
  for (const auto& item : items) {
    for (const auto& t : item.targets) {
      const auto parts = path_components(target_path(t));
      if (parts.size() <= caches_parts.size() || !std::equal(caches_parts.begin(), caches_parts.end(), parts.begin()))
        continue;
      user_caches.skip_dirs.insert(path_join(caches, parts[caches_parts.size()]));
    }
  }
  for (auto p : CACHES_SKIP_PREFIXES) user_caches.skip_prefixes.emplace_back(p);

  const std::string logs = path_join(library, "Logs");
  const std::string reports = path_join(logs, "DiagnosticReports");
  FolderContents user_logs = contents(logs);
  user_logs.skip_dirs.insert(reports);
  FolderContents temp = contents(roots.temp);
  temp.min_age_secs = 86400;

  std::vector<CleanerItem> out;
  out.reserve(items.size() + 5);
  auto system = [&](const char* id, const char* what, FolderContents target, const std::string& base) {
    out.push_back(make_cleaner_item(id, "system", kSystemApp, what, true, std::nullopt, {std::move(target)}));
    out.back().base = base;
  };
  system("system.caches", "user_caches", std::move(user_caches), home);
  system("system.logs", "logs", std::move(user_logs), home);
  system("system.crash", "crash_reports", contents(reports), home);
  system("system.temp", "temp", std::move(temp), roots.temp);
  system("system.trash", "trash", contents(path_join(home, ".Trash")), home);
  for (auto& item : items) {
    item.base = home;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace vond::tools
