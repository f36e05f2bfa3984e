#include "tools/apps.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>

#include "base/error.hpp"
#include "base/file_io.hpp"
#include "base/mounts.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "platform/trash.hpp"
#include "platform/uncut_work.hpp"
#include "tools/measure.hpp"
#include "tools/open_below.hpp"
#include "tools/plist.hpp"
#include "tools/roots.hpp"
#include "tools/text.hpp"
#include "tools/trash.hpp"
#include "tools/walker.hpp"

namespace vond::tools {

namespace {

constexpr std::string_view kNotABundle = "not an application bundle";
constexpr std::string_view kOutsideFolders = "only apps from Applications folders";
constexpr std::string_view kProtected = "protected application";
constexpr std::string_view kLeftoverMoved = "its Library folder is no longer where it was; left in place";
constexpr std::string_view kLeftoverHoldsMount = "a mount point lies in it; left in place";
constexpr std::string_view kBundleHoldsMount = "a mount point lies in the application; nothing was moved";

bool has_app_extension(std::string_view name) { return file_extension(name) == std::optional<std::string_view>("app"); }

bool exists_nofollow(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Writes a path as a JSON string; a path that is not UTF-8 cannot be written.
Result<Json, std::string> path_value(std::string_view path) {
  if (!is_valid_utf8(path)) return err(std::string(INVALID_UTF8_PATH));
  return Json(path);
}

Result<Json, std::string> path_array(const std::vector<std::string>& paths) {
  Json out = Json::array();
  for (const auto& p : paths) {
    auto v = path_value(p);
    if (!v) return v;
    out.push_back(std::move(*v));
  }
  return out;
}

Json shown_text(const std::optional<PlistString>& text) { return text ? Json(text->shown) : Json(nullptr); }

}  // namespace

std::vector<std::string> app_folders(const std::string& home) {
  return {system_path("/Applications"), path_join(home, "Applications")};
}

namespace {

BundleInfo bundle_info_of(const Result<Plist, std::string>& plist) {
  if (!plist || !plist->is_dict()) return {};
  return {plist_string(plist->find("CFBundleIdentifier")), plist_string(plist->find("CFBundleShortVersionString"))};
}

// The identifier as shown, which the protection rule reads.
std::optional<std::string> shown_id(const BundleInfo& info) {
  return info.bundle_id ? std::optional<std::string>(info.bundle_id->shown) : std::nullopt;
}

// The identifier leftovers are looked up by: only one that is a name.
std::optional<std::string> leftover_id(const BundleInfo& info) {
  if (!info.bundle_id || !info.bundle_id->name) return std::nullopt;
  return info.bundle_id->name->text();
}

}  // namespace

BundleInfo read_bundle_info(const std::string& app) {
  return bundle_info_of(read_plist_file(path_join(app, "Contents/Info.plist")));
}

bool is_protected_bundle(const std::optional<std::string>& bundle_id) {
  if (!bundle_id) return true;
  return std::any_of(PROTECTED_BUNDLE_PREFIXES.begin(), PROTECTED_BUNDLE_PREFIXES.end(),
                     [&](std::string_view prefix) { return bundle_id->starts_with(prefix); });
}

namespace {

// A path that check_app_bundle accepted, split once for every step of app_details and
// app_uninstall.
struct BundlePath {
  std::string path;        // as given
  std::string folder;      // its Applications folder, as the path names it
  std::string name;        // the bundle's entry there ("Editor.app")
  std::string app_folder;  // that folder as app_folders gives it
  bool in_home = false;    // the user's Applications folder, else the system's
  std::string app_name;    // the file stem, as text: what leftovers are named after
};

Result<BundlePath, std::string> parse_bundle_path(const std::string& home, const std::string& path) {
  // lstat would stop at a NUL byte and look at another path.
  if (path.find('\0') != std::string::npos) return err(os_error_text(EINVAL));
  const auto name = path_file_name(path);
  const auto folder = path_parent(path);
  // Looked up without a trailing "/" or "/.", either of which would make lstat follow a final link.
  const std::string own = name ? path_join(*folder, *name) : path;
  struct stat st {};
  if (::lstat(own.c_str(), &st) != 0) return err(os_error_text(errno));
  if (!S_ISDIR(st.st_mode) || !name || !has_app_extension(*name)) return err(std::string(kNotABundle));
  const auto folders = app_folders(home);
  for (size_t i = 0; i < folders.size(); ++i)
    if (path_components(folders[i]) == path_components(*folder))
      return BundlePath{path, std::string(*folder), std::string(*name), folders[i], i == 1,
                        utf8_lossy(file_stem(*name))};
  return err(std::string(kOutsideFolders));
}

}  // namespace

Result<void, std::string> check_app_bundle(const std::string& home, const std::string& path) {
  if (auto parsed = parse_bundle_path(home, path); !parsed) return err(std::move(parsed).error());
  return {};
}

std::vector<std::string> find_leftovers(const std::string& home, std::string_view name,
                                        const std::optional<std::string>& bundle_id) {
  const std::string library = path_join(home, "Library");
  struct Candidate {
    std::string_view folder;
    std::string path;
  };
  std::vector<Candidate> candidates;
  auto add = [&](std::string_view folder, std::string leaf) {
    candidates.push_back({folder, path_join(path_join(library, folder), leaf)});
  };
  if (bundle_id && is_entry_name(*bundle_id)) {
    const std::string& b = *bundle_id;
    add("Application Support", b);
    add("Caches", b);
    add("Logs", b);
    add("HTTPStorages", b);
    add("WebKit", b);
    add("Preferences", b + ".plist");
    add("Saved Application State", b + ".savedState");
    add("Cookies", b + ".binarycookies");
  }
  if (name.size() > 2 && is_entry_name(name)) {
    add("Application Support", std::string(name));
    add("Caches", std::string(name));
    add("Logs", std::string(name));
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return path_less(a.path, b.path); });
  candidates.erase(std::unique(candidates.begin(), candidates.end(),
                               [](const Candidate& a, const Candidate& b) {
                                 return path_components(a.path) == path_components(b.path);
                               }),
                   candidates.end());

  // A Library folder may be a link; only one that resolves to that same folder of the resolved
  // home keeps its candidates inside the Library.
  const auto real_home = resolve_path(home.empty() ? "." : home);
  std::map<std::string_view, bool, std::less<>> folder_ok;
  auto inside = [&](std::string_view folder) {
    auto known = folder_ok.find(folder);
    if (known != folder_ok.end()) return known->second;
    auto real = resolve_path(path_join(library, folder));
    bool ok = real_home && real && *real == path_join(path_join(*real_home, "Library"), folder);
    folder_ok.emplace(folder, ok);
    return ok;
  };
  std::vector<std::string> out;
  for (auto& c : candidates)
    if (inside(c.folder) && exists_nofollow(c.path)) out.push_back(std::move(c.path));
  return out;
}

std::string running_pattern(std::string_view app) {
  static constexpr std::string_view kSpecial = "\\.[]()*+?{}|^$";
  std::string out;
  out.reserve(app.size() * 2 + 16);
  for (char c : app) {
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  out += "/Contents/MacOS/";
  return out;
}

Result<Json, std::string> apps_list() {
  const std::string home = user_roots().home;
  struct Row {
    std::string key;
    Json info;
  };
  std::vector<Row> rows;
  for (const auto& folder : app_folders(home)) {
    auto names = folder_names(folder);
    if (!names) continue;
    for (const auto& entry : *names) {
      const std::string path = path_join(folder, entry);
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !has_app_extension(entry)) continue;
      // The list never fails: a bundle whose path cannot be written exactly is left out, since
      // a lossy path would name another file to app_details and app_uninstall.
      auto written = path_value(path);
      if (!written) continue;
      const BundleInfo info = read_bundle_info(path);
      std::string name = utf8_lossy(file_stem(entry));
      Json app = Json::object();
      app.set("name", Json(name));
      app.set("path", std::move(*written));
      app.set("bundle_id", shown_text(info.bundle_id));
      app.set("version", shown_text(info.version));
      app.set("protected", Json(is_protected_bundle(shown_id(info))));
      rows.push_back({lower_full(name), std::move(app)});
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  Json out = Json::array();
  for (auto& r : rows) out.push_back(std::move(r.info));
  return out;
}

namespace {

// A folder that no longer opens link by link from where it was resolved: a link took its place.
bool folder_moved(int errnum) { return errnum == ELOOP || errnum == ENOTDIR || errnum == EXDEV; }

// A bundle that check_app_bundle accepted, held by a handle of its Applications folder, with the
// Info.plist read through that handle: what the leftovers are derived from, and what moves.
struct HeldBundle {
  UniqueFd folder;
  std::string name;
  BundleInfo info;
  // The bundle whose Info.plist was read; none when it could not be opened (no identifier then).
  std::optional<platform::ItemId> id;
};

// Reads the bundle held.name of the folder held.folder: a folder there (else "not an application
// bundle"), its identity, and its Info.plist below it without following a link.
Result<HeldBundle, std::string> read_held(HeldBundle held, const std::string& path) {
  struct stat st {};
  if (::fstatat(held.folder.get(), held.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return err(os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return err(std::string(kNotABundle));
  UniqueFd bundle(::openat(held.folder.get(), held.name.c_str(), kSearchFolderFlags | O_NOFOLLOW));
  if (bundle && ::fstat(bundle.get(), &st) == 0) held.id = platform::ItemId{st.st_dev, st.st_ino};
  UniqueFd contents(bundle ? ::openat(bundle.get(), "Contents", kSearchFolderFlags | O_NOFOLLOW) : -1);
  // One that cannot be read gives no identifier, as for a bundle without one.
  if (contents) held.info = bundle_info_of(read_plist_at(contents.get(), "Info.plist", path + "/Contents/Info.plist"));
  return held;
}

// Opens the bundle's Applications folder link by link from its resolved root (the resolved home
// for the user's folder, the resolved folder itself for the system's), so a folder swapped for a
// link after the check cannot lead elsewhere; such a folder is "only apps from Applications
// folders", a bundle that is no longer a folder there is "not an application bundle". What the
// uninstaller moves is held so.
Result<HeldBundle, std::string> hold_bundle(const std::string& home, const BundlePath& bundle) {
  HeldBundle held;
  held.name = bundle.name;
  auto real_folder = resolve_path(bundle.app_folder);
  if (!real_folder) return err(os_error_text(real_folder.error()));
  std::string real_root = *real_folder;
  if (bundle.in_home) {
    auto real_home = resolve_path(home);
    if (!real_home) return err(os_error_text(real_home.error()));
    if (!path_within(*real_home, *real_folder, false)) return err(std::string(kOutsideFolders));
    real_root = std::move(*real_home);
  }
  auto folder = open_item_folder(real_root, *real_folder, bundle.path);
  if (!folder) return err(folder_moved(folder.error()) ? std::string(kOutsideFolders) : os_error_text(folder.error()));
  held.folder = std::move(*folder);
  return read_held(std::move(held), bundle.path);
}

// app_details reads by path and moves nothing: the Applications folder is opened as its path
// leads, links followed (a linked ~/Applications leading out of the home included); the bundle
// and its Info.plist below it are read as for the uninstall.
Result<HeldBundle, std::string> bundle_by_path(const BundlePath& bundle) {
  HeldBundle held;
  held.name = bundle.name;
  held.folder.reset(::open(bundle.folder.c_str(), kSearchFolderFlags));
  if (!held.folder) return err(os_error_text(errno));
  return read_held(std::move(held), bundle.path);
}

// Whether the entry `name` of the folder open as dir_fd is, or holds, a mount point: moved to the
// Trash, the mount would go with it, and emptying the Trash would delete what it shows. errno
// when the entry cannot be looked through to its end, which leaves that open.
Result<bool, int> holds_mount_point(int dir_fd, const std::string& name) {
  if (is_mount_point_at(dir_fd, name.c_str())) return true;
  struct stat st {};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return err(errno);
  if (!S_ISDIR(st.st_mode)) return false;
  TreeWalker walker(dir_fd, name, name, {.report_leave = true, .paths = false, .one_mount = true});
  if (walker.start_error() == EXDEV) return true;
  if (walker.start_error() != 0) return err(walker.start_error());
  int unread = 0;
  while (const WalkEntry* e = walker.next()) {
    if (e->other_mount || (e->kind == WalkEntry::Kind::Leave && e->error == EXDEV)) return true;
    if (e->kind == WalkEntry::Kind::Leave && e->error != 0 && unread == 0) unread = e->error;
  }
  if (unread == 0) unread = walker.end_error();
  if (unread != 0) return err(unread);
  return false;
}

// Moves a leftover of find_leftovers: home + "/Library/<folder>/<leaf>", whose folder resolved to
// that same folder of the resolved home. The folder is opened link by link from there, so a link
// swapped in since is not crossed and the leftover stays where it is; so does a leftover that is,
// or holds, a mount point, or that cannot be looked through for one.
Result<void, std::string> trash_leftover(platform::Trash& trash, const std::string& real_home,
                                         const std::string& leftover) {
  const auto components = path_components(leftover);
  const std::string leaf(components.back());
  const std::string real_folder = path_join(path_join(real_home, "Library"), components[components.size() - 2]);
  auto folder = open_item_folder(real_home, real_folder, leftover);
  if (!folder) return err(folder_moved(folder.error()) ? std::string(kLeftoverMoved) : os_error_text(folder.error()));
  // What is looked at here is what may move (one that is gone by now fails in the facility).
  struct stat st {};
  std::optional<platform::ItemId> id;
  if (::fstatat(folder->get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) id = platform::ItemId{st.st_dev, st.st_ino};
  if (id) {
    auto holds = holds_mount_point(folder->get(), leaf);
    if (!holds)
      return err("it could not be looked through for mount points (" + os_error_text(holds.error()) + "); left in place");
    if (*holds) return err(std::string(kLeftoverHoldsMount));
  }
  return trash.move_to_trash_at(folder->get(), leaf, leftover, id);
}

// A leftover's bytes, measured through the folder holding it. One that is a mount point counts
// nothing, as a cleaner candidate: the uninstall leaves it in place.
uint64_t leftover_bytes_of(const std::string& leftover) {
  const auto name = path_file_name(leftover);
  const auto parent = path_parent(leftover);
  if (!name || !parent) return 0;
  const std::string leaf(*name);
  const UniqueFd folder(::open(std::string(*parent).c_str(), kSearchFolderFlags));
  if (!folder) return 0;
  if (is_mount_point_at(folder.get(), leaf.c_str())) return 0;
  return measure_entry_at(folder.get(), leaf).bytes;
}

}  // namespace

Result<Json, std::string> app_details(const std::string& path) {
  const std::string home = user_roots().home;
  auto bundle = parse_bundle_path(home, path);
  if (!bundle) return err(std::move(bundle).error());
  auto held = bundle_by_path(*bundle);
  if (!held) return err(std::move(held).error());
  const auto leftovers = find_leftovers(home, bundle->app_name, leftover_id(held->info));
  uint64_t leftover_bytes = 0;
  for (const auto& l : leftovers) leftover_bytes += leftover_bytes_of(l);
  auto listed = path_array(leftovers);
  if (!listed) return listed;
  Json reply = Json::object();
  reply.set("bytes", Json(measure_path(path).bytes));
  reply.set("leftovers", std::move(*listed));
  reply.set("leftover_bytes", Json(leftover_bytes));
  return reply;
}

Result<Json, std::string> app_uninstall(const std::string& path) {
  const std::string home = user_roots().home;
  if (auto ran = run_command("/usr/bin/pgrep", {"-f", running_pattern(path)}); ran && ran->success)
    return err(i18n::tr("tools.app_running"));
  auto bundle = parse_bundle_path(home, path);
  if (!bundle) return err(std::move(bundle).error());
  auto held = hold_bundle(home, *bundle);
  if (!held) return err(std::move(held).error());
  const BundleInfo& info = held->info;
  if (is_protected_bundle(shown_id(info))) return err(std::string(kProtected));
  // Found before anything moves: the reply names every path moved, and one that could not be
  // written would turn a finished uninstall into an error.
  std::vector<std::string> leftovers = find_leftovers(home, bundle->app_name, leftover_id(info));
  if (!is_valid_utf8(path) || (!is_valid_utf8(home) && !leftovers.empty()))
    return err(std::string(INVALID_UTF8_PATH));

  // Only the bundle that was read may move: were its name given to another bundle meanwhile,
  // that one would leave with these leftovers.
  if (!held->id) return err(std::string(kNotABundle));
  // As for a leftover: the mount would go to the Trash with the bundle.
  auto holds = holds_mount_point(held->folder.get(), held->name);
  if (!holds)
    return err("the application could not be looked through for mount points (" + os_error_text(holds.error()) +
               "); nothing was moved");
  if (*holds) return err(std::string(kBundleHoldsMount));
  // From the bundle's move to the last leftover's the program's end waits: a bundle gone without
  // its leftovers would leave them where no list offers them again.
  const platform::UncutWork uncut;
  platform::Trash& trash = platform::trash();
  if (auto moved = trash.move_to_trash_at(held->folder.get(), held->name, path, held->id); !moved)
    return err(std::move(moved).error());
  std::vector<std::string> trashed = {path};
  std::vector<std::pair<std::string, std::string>> failed;
  const auto real_home = resolve_path(home.empty() ? "." : home);
  for (auto& leftover : leftovers) {
    Result<void, std::string> moved = err(std::string(kLeftoverMoved));
    if (real_home) moved = trash_leftover(trash, *real_home, leftover);
    if (!moved)
      failed.emplace_back(std::move(leftover), std::move(moved).error());
    else
      trashed.push_back(std::move(leftover));
  }
  auto trashed_json = path_array(trashed);
  if (!trashed_json) return trashed_json;
  Json failed_json = Json::array();
  for (auto& [p, text] : failed) {
    auto written = path_value(p);
    if (!written) return written;
    failed_json.push_back(Json::array({std::move(*written), Json(std::move(text))}));
  }
  Json reply = Json::object();
  reply.set("trashed", std::move(*trashed_json));
  reply.set("failed", std::move(failed_json));
  return reply;
}

}  // namespace vond::tools
