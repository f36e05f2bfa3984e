/*
 * Finds the extensions installed in the Chromium-family browser profiles and the Firefox profiles
 * under the user's home, and rates each one from the permissions it holds. Each Chromium extension
 * is read from one chosen version folder's manifest, which gives its permission texts and its
 * name, with "__MSG_" names looked up in the locale's messages.json. Each Firefox extension is
 * read from its profile's extensions.json, where the granted userPermissions give the texts. Both
 * scans append to one vector through info_from_permissions and assess_permissions, and
 * scan_extensions then reorders that vector by risk and lower-cased name. A folder or file that
 * cannot be read only leaves out entries.
 */
#include "tools/extensions.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/file_io.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "tools/cleaner_catalogue.hpp"
#include "tools/text.hpp"

namespace vond::tools {

namespace {

// Exact byte comparison against a table, so "TABS" never matches "tabs".
bool listed(std::span<const std::string_view> list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// A member of an object when it has the expected type; any other type counts as missing.
const std::string* string_member(const Json& object, std::string_view key) {
  const Json* v = object.find(key);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

// Same rule as string_member: a member of another type counts as missing. The pointer refers into
// `object`, so it is only usable while that Json lives.
const Json::Array* array_member(const Json& object, std::string_view key) {
  const Json* v = object.find(key);
  return v && v->is_array() ? &v->as_array() : nullptr;
}

const Json* object_member(const Json& object, std::string_view key) {
  const Json* v = object.find(key);
  return v && v->is_object() ? v : nullptr;
}

// The string elements of an array member, appended in order; `keep` filters them.
template <class Keep>
void append_strings(std::vector<std::string>& out, const Json& object, std::string_view key, Keep keep) {
  // A missing or non-array member adds nothing, and non-string elements are skipped, so ["tabs",
  // 3] adds only "tabs". Duplicates are kept.
  const Json::Array* a = array_member(object, key);
  if (!a) return;
  for (const Json& e : *a)
    if (e.is_string() && keep(e.as_string())) out.push_back(e.as_string());
}

void append_strings(std::vector<std::string>& out, const Json& object, std::string_view key) {
  append_strings(out, object, key, [](const std::string&) { return true; });
}

// Only A to Z are folded, and bytes outside ASCII are compared exactly; different lengths are
// unequal at once.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// A locale names one folder of _locales; anything that would lead elsewhere is no locale.
bool is_locale_folder_name(std::string_view locale) {
  // A slash would reach below the locale folder, "." and ".." would name the _locales folder or
  // the version folder, and a NUL byte would cut the path short.
  return !locale.empty() && locale != "." && locale != ".." && locale.find('/') == std::string_view::npos &&
         locale.find('\0') == std::string_view::npos;
}

// Texts come in a fixed order: permissions, then host_permissions, then the filtered optional
// ones, then each content script's matches in script order. Repeats across arrays are kept.
std::vector<std::string> chromium_permission_texts(const Json& manifest) {
  std::vector<std::string> texts;
  append_strings(texts, manifest, "permissions");
  append_strings(texts, manifest, "host_permissions");
  // An optional permission is not held yet; only asking for every site is worth showing.
  append_strings(texts, manifest, "optional_permissions",
                 [](const std::string& p) { return listed(ALL_SITES_PATTERNS, p); });
  if (const Json::Array* scripts = array_member(manifest, "content_scripts"))
    for (const Json& script : *scripts) append_strings(texts, script, "matches");
  return texts;
}

// The version folder to read: of the entries of the id folder whose manifest.json exists (links
// followed; any kind of file), the last in byte order of the names (so 1.9.0_0 wins over 1.10.0_0).
std::optional<std::string> chosen_version_dir(const std::string& id_dir) {
  std::optional<std::string> best;
  // An id folder that cannot be listed gives no names, and therefore no version.
  for (auto& name : folder_names(id_dir).value_or({})) {
    // A name that cannot beat the current best is skipped before the file system is asked, so
    // manifest.json is checked only for names that would win.
    if (best && name <= *best) continue;
    if (exists_following_links(path_join(path_join(id_dir, name), "manifest.json"))) best = std::move(name);
  }
  if (!best) return std::nullopt;
  return path_join(id_dir, *best);
}

// Fills in browser, profile, risk and the shown list; the caller sets id, name and version.
ExtensionInfo info_from_permissions(std::string browser, std::string profile, const std::vector<std::string>& texts) {
  ExtensionInfo info;
  info.browser = std::move(browser);
  info.profile = std::move(profile);
  auto [risk, shown] = assess_permissions(texts);
  info.risk = std::move(risk);
  info.permissions = std::move(shown);
  return info;
}

void scan_chromium(const std::string& home, std::vector<ExtensionInfo>& out) {
  for (const BrowserDirs& browser : chromium_browser_dirs(home)) {
    for (const std::string& profile : chromium_profiles(browser.data_dir)) {
      // An empty profile name means the data folder is itself the profile: it is read there and
      // shown as "Default".
      const std::string profile_dir = profile.empty() ? browser.data_dir : path_join(browser.data_dir, profile);
      const std::string extensions_dir = path_join(profile_dir, "Extensions");
      for (const std::string& entry : folder_names(extensions_dir).value_or({})) {
        const std::string id_dir = path_join(extensions_dir, entry);
        auto version_dir = chosen_version_dir(id_dir);
        // An id folder with no version holding a manifest, or a manifest that is not UTF-8 JSON,
        // is skipped, and the browser's other extensions are still read.
        if (!version_dir) continue;
        auto manifest = read_extension_json(path_join(*version_dir, "manifest.json"));
        if (!manifest) continue;
        // The lossy form is only for display; id_dir was built from the raw entry, so the reads
        // use the exact name.
        const std::string id = utf8_lossy(entry);
        ExtensionInfo info = info_from_permissions(browser.name, profile.empty() ? "Default" : profile,
                                                   chromium_permission_texts(*manifest));
        info.id = id;
        const std::string* name = string_member(*manifest, "name");
        // Without a string name the id is passed, and it comes back unchanged unless it has the
        // "__MSG_<key>__" form.
        info.name = resolve_msg_name(name ? *name : id, *version_dir, *manifest);
        if (const std::string* version = string_member(*manifest, "version")) info.version = *version;
        out.push_back(std::move(info));
      }
    }
  }
}

void scan_firefox(const std::string& home, std::vector<ExtensionInfo>& out) {
  const std::string profiles_dir = path_join(path_join(home, "Library"), "Application Support/Firefox/Profiles");
  for (const std::string& profile_dir : list_subdirs(profiles_dir)) {
    auto state = read_extension_json(path_join(profile_dir, "extensions.json"));
    if (!state) continue;
    const Json::Array* addons = array_member(*state, "addons");
    if (!addons) continue;
    // When path_file_name gives nothing, the profile is shown as an empty string.
    const std::string profile = utf8_lossy(path_file_name(profile_dir).value_or(""));
    for (const Json& addon : *addons) {
      const std::string* type = string_member(addon, "type");
      const std::string* location = string_member(addon, "location");
      // A type or location that is missing, not a string or any other value leaves the add-on out.
      if (!type || *type != "extension" || !location || *location != "app-profile") continue;
      std::vector<std::string> texts;
      // Without a userPermissions object the texts stay empty, which assess_permissions rates
      // "low" with an empty list.
      if (const Json* granted = object_member(addon, "userPermissions")) {
        append_strings(texts, *granted, "permissions");
        append_strings(texts, *granted, "origins");
      }
      ExtensionInfo info = info_from_permissions("Firefox", profile, texts);
      const std::string* id = string_member(addon, "id");
      const std::string* name = nullptr;
      // The name falls back from defaultLocale.name to the id, and stays empty when neither is a
      // string.
      if (const Json* locale = object_member(addon, "defaultLocale")) name = string_member(*locale, "name");
      if (id) info.id = *id;
      if (name) info.name = *name;
      else if (id) info.name = *id;
      if (const std::string* version = string_member(addon, "version")) info.version = *version;
      out.push_back(std::move(info));
    }
  }
}

// Any text other than "high" or "medium" ranks with "low".
int risk_rank(std::string_view risk) {
  if (risk == "high") return 0;
  if (risk == "medium") return 1;
  return 2;
}

}  // namespace

// Only id, name and version are cut; browser, profile, risk and the permission texts are written
// whole.
Json extension_info_json(const ExtensionInfo& info) {
  Json::Array permissions;
  permissions.reserve(info.permissions.size());
  for (const auto& p : info.permissions) permissions.emplace_back(p);
  return Json::object({{"browser", info.browser},
                       {"profile", info.profile},
                       {"id", cut_text(info.id, kMaxExtensionTextBytes)},
                       {"name", cut_text(info.name, kMaxExtensionTextBytes)},
                       {"version", cut_text(info.version, kMaxExtensionTextBytes)},
                       {"risk", info.risk},
                       {"permissions", Json(std::move(permissions))}});
}

std::pair<std::string, std::vector<std::string>> assess_permissions(const std::vector<std::string>& texts) {
  bool all_sites = false;
  std::vector<std::string> high, medium;
  for (const auto& t : texts) {
    if (listed(ALL_SITES_PATTERNS, t)) all_sites = true;
    if (listed(HIGH_RISK_PERMISSIONS, t)) high.push_back(t);
    if (listed(MEDIUM_RISK_PERMISSIONS, t)) medium.push_back(t);
  }
  std::vector<std::string> shown;
  // Only a repeat of the element just before is dropped, so ["tabs", "cookies", "tabs"] keeps all
  // three.
  const auto add = [&](const std::string& p) {
    if (shown.empty() || shown.back() != p) shown.push_back(p);
  };
  // However many of the four patterns match, the list shows a single "<all_urls>".
  if (all_sites) add(std::string(ALL_SITES_PATTERNS[0]));
  for (const auto& p : high) add(p);
  for (const auto& p : medium) add(p);
  std::string risk;
  if (!high.empty() || (all_sites && !medium.empty())) risk = "high";
  else if (all_sites || !medium.empty()) risk = "medium";
  else risk = "low";
  return {std::move(risk), std::move(shown)};
}

std::optional<std::string> read_extension_file(const std::string& path) {
  auto bytes = read_regular_file(path, MAX_EXTENSION_FILE_BYTES);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<Json> read_extension_json(const std::string& path) {
  auto bytes = read_extension_file(path);
  // Bytes that are not valid UTF-8 are never parsed; the file counts as unreadable.
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  auto parsed = parse_json(*bytes);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

std::string resolve_msg_name(const std::string& raw_name, const std::string& version_dir, const Json& manifest) {
  constexpr std::string_view kPrefix = "__MSG_", kSuffix = "__";
  // The 8-byte minimum keeps the prefix (6 bytes) and the suffix (2 bytes) from overlapping.
  // "__MSG__" (7 bytes) starts and ends correctly but is returned as is, while "__MSG_appName__"
  // gives the key "appName".
  if (raw_name.size() < 8 || !raw_name.starts_with(kPrefix) || !raw_name.ends_with(kSuffix)) return raw_name;
  const std::string_view key =
      std::string_view(raw_name).substr(kPrefix.size(), raw_name.size() - kPrefix.size() - kSuffix.size());
  const std::string* default_locale = string_member(manifest, "default_locale");
  // A default_locale that is missing or not a string falls back to "en".
  const std::string locale = default_locale ? *default_locale : "en";
  if (!is_locale_folder_name(locale)) return raw_name;
  auto messages =
      read_extension_json(path_join(path_join(path_join(version_dir, "_locales"), locale), "messages.json"));
  if (!messages || !messages->is_object()) return raw_name;
  // The first member whose name matches decides. A match without a string message returns the raw
  // name instead of trying a later match.
  for (const auto& [name, entry] : messages->as_object()) {
    if (!equal_ignoring_ascii_case(name, key)) continue;
    const std::string* message = string_member(entry, "message");
    return message ? *message : raw_name;
  }
  return raw_name;
}

std::vector<ExtensionInfo> scan_extensions(const UserRoots& roots) {
  std::vector<ExtensionInfo> found;
  scan_chromium(roots.home, found);
  scan_firefox(roots.home, found);
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(found.size());
  // Each lower-cased name is computed once and paired with the entry's index, so the sort moves
  // only small keys.
  for (size_t i = 0; i < found.size(); ++i) keys.emplace_back(lower_full(found[i].name), i);
  // Stable, so entries with equal risk and name keep scan order, with Chromium before Firefox. For
  // example, high "Zeta", medium "alpha" and high "beta" come out as beta, Zeta, alpha.
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    const int ra = risk_rank(found[a.second].risk), rb = risk_rank(found[b.second].risk);
    if (ra != rb) return ra < rb;
    return a.first < b.first;
  });
  std::vector<ExtensionInfo> sorted;
  sorted.reserve(found.size());
  // Each index appears once in keys, so each entry of found is moved exactly once.
  for (const auto& k : keys) sorted.push_back(std::move(found[k.second]));
  return sorted;
}

// user_roots() is read on every call, so the scan follows the current home.
Result<Json, std::string> extensions_list() {
  Json::Array out;
  for (const auto& info : scan_extensions(user_roots())) out.push_back(extension_info_json(info));
  return Json(std::move(out));
}

}  // namespace vond::tools
