#pragma once
// Installed applications: the bundles of the two Applications folders, one application's size with
// the files it left in the user's Library, and uninstalling by moving both to the Trash.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "tools/plist.hpp"

namespace vond::tools {

// system_path("/Applications"), then home + "Applications": where applications are listed and
// uninstalled from.
std::vector<std::string> app_folders(const std::string& home);

struct BundleInfo {
  // CFBundleIdentifier when it is a string: shown as read, and naming leftovers only as a name.
  std::optional<PlistString> bundle_id;
  std::optional<PlistString> version;  // CFBundleShortVersionString when it is a string
};

// Reads app + "/Contents/Info.plist" (XML or binary); both none when it cannot be read or parsed
// or its root is not a dictionary.
BundleInfo read_bundle_info(const std::string& app);

inline constexpr std::array<std::string_view, 2> PROTECTED_BUNDLE_PREFIXES = {"com.apple.", "ro.brelvak.vond"};

// No identifier at all, or one that begins with a protected prefix (bytes, case-sensitive).
bool is_protected_bundle(const std::optional<std::string>& bundle_id);

// Nothing when path is an application bundle directly inside one of app_folders(home): a folder
// (the path's own entry, a final link not followed) whose name has the extension "app", and whose
// parent equals an Applications folder component by component. Else the operating system's text
// for a path that cannot be looked up, "not an application bundle", or
// "only apps from Applications folders".
Result<void, std::string> check_app_bundle(const std::string& home, const std::string& path);

// The Library entries an application may have left, each a folder, file or link that exists (not
// followed), in path order and without repeats. Built under home + "Library":
//   from the bundle identifier B: Application Support/B, Caches/B, Logs/B, HTTPStorages/B, WebKit/B,
//     Preferences/B.plist, Saved Application State/B.savedState, Cookies/B.binarycookies;
//   from the name N when it is longer than 2 bytes: Application Support/N, Caches/N, Logs/N.
// B and N come from the bundle itself, so each must be a single plain name (not empty, no "/" or
// NUL, not "." or ".."); one that is not derives nothing. A candidate is dropped too when its
// Library folder, with links resolved, is not that same folder of the resolved home (a linked
// Library or Caches folder leads elsewhere).
std::vector<std::string> find_leftovers(const std::string& home, std::string_view name,
                                        const std::optional<std::string>& bundle_id);

// The pgrep -f pattern that finds a process started from the bundle: the path with every character
// that an extended regular expression treats specially escaped, then "/Contents/MacOS/".
std::string running_pattern(std::string_view app);

// The `apps_list` command: [{name, path, bundle_id, version, protected}] for every bundle directly
// in the Applications folders (links to bundles left out), sorted stably by the lower-cased name.
// Fails only when a bundle's path is not UTF-8 and so cannot be written.
Result<Json, std::string> apps_list();

// The `app_details` command: {bytes, leftovers, leftover_bytes}, or check_app_bundle's error. A
// leftover that is a mount point adds nothing to leftover_bytes, and neither does what lies below
// a mount point inside one.
// It reads by path and moves nothing: the bundle's Applications folder is opened as its path
// leads (a linked ~/Applications that leads out of the home included, which app_uninstall
// refuses), and the identifier comes from the Info.plist below it, read as app_uninstall reads
// it (no link followed below the folder).
Result<Json, std::string> app_details(const std::string& path);

// The `app_uninstall` command: {trashed, failed}. Refuses, before anything is moved, with the
// translated "tools.app_running" while pgrep finds a process of the bundle, with check_app_bundle's
// error, or with "protected application"; a failure to move the bundle answers the Trash
// facility's text. Leftovers that cannot be moved are listed in `failed` as [path, text], and so
// are those left in place because they are, or hold, a mount point (or cannot be looked through
// for one): moved, the mount would go into the Trash with them.
// Every item moves by a handle of its folder (open_item_folder): the bundle's Applications folder
// from its resolved root (the resolved home must hold the user's one), each leftover's Library
// folder from the resolved home. The bundle's folder is opened before its Info.plist is read, and
// the Info.plist is read through that handle (no link followed below it), so the identifier the
// protection and the leftovers come from is that of the bundle that moves: only that bundle (same
// file system and number) may move, checked again on what reached the Trash; one whose name was
// given to another bundle in between is put back (or never moved) and the call fails with the
// Trash facility's text, with no leftover moved. A folder that no
// longer opens so, because a link took its place after the checks, moves nothing: for the bundle
// "only apps from Applications folders" (or "not an application bundle" when the bundle itself is
// no folder there any more), for a leftover an entry in `failed`.
Result<Json, std::string> app_uninstall(const std::string& path);

}  // namespace vond::tools
