#pragma once
// The browser extensions review: the extensions installed in the Chromium-family browsers and in
// Firefox, the permissions each one holds, and a risk rating from those permissions. Only reads.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "tools/roots.hpp"

namespace vond::tools {

inline constexpr std::array<std::string_view, 4> ALL_SITES_PATTERNS{"<all_urls>", "*://*/*", "http://*/*",
                                                                    "https://*/*"};
inline constexpr std::array<std::string_view, 5> HIGH_RISK_PERMISSIONS{"proxy", "debugger", "management",
                                                                       "nativeMessaging", "webRequestBlocking"};
inline constexpr std::array<std::string_view, 7> MEDIUM_RISK_PERMISSIONS{
    "tabs", "cookies", "privacy", "scripting", "webRequest", "clipboardRead", "declarativeNetRequest"};

// A manifest, messages.json or extensions.json larger than this is not read: real ones are a few
// hundred kilobytes at most, and a parsed value takes many times its text's size.
inline constexpr uint64_t MAX_EXTENSION_FILE_BYTES = 8 * 1024 * 1024;

struct ExtensionInfo {
  std::string browser;   // display name, or "Firefox"
  std::string profile;   // profile folder name; "Default" when a data folder is its own profile
  std::string id;        // Chromium: the extension folder's name (lossy); Firefox: the add-on's id
  std::string name;
  std::string version;
  std::string risk;      // "high", "medium" or "low"
  std::vector<std::string> permissions;  // the shown list of assess_permissions
};

// An id, name or version is shown cut (with "…") past this many bytes: no real manifest comes near,
// and a reply of many such extensions stays small.
inline constexpr size_t kMaxExtensionTextBytes = 1024;

// {browser, profile, id, name, version, risk, permissions}, in that order; id, name and version cut
// to kMaxExtensionTextBytes.
Json extension_info_json(const ExtensionInfo& info);

// The risk and the shown list for a list of permission texts (exact, case-sensitive matches):
// the list holds "<all_urls>" when any text is one of ALL_SITES_PATTERNS, then the high-risk
// texts and then the medium-risk texts, each in input order, with each element equal to the one
// right before it dropped. "high" for any high-risk text or for all sites with a medium-risk one;
// "medium" for all sites or a medium-risk text; "low" otherwise.
std::pair<std::string, std::vector<std::string>> assess_permissions(const std::vector<std::string>& texts);

// The review only reads, so it follows links: a browser folder, profile or extension kept on
// another disk through a link is reviewed like any other. The bytes of a regular file (links
// followed) of at most MAX_EXTENSION_FILE_BYTES; none for anything else, and only a regular file is
// opened, never for a blocking read (a named pipe swapped in cannot hold the scan).
std::optional<std::string> read_extension_file(const std::string& path);
// read_extension_file, then parsed as JSON when the bytes are UTF-8.
std::optional<Json> read_extension_json(const std::string& path);

// The display name of a Chromium-family extension. raw_name is the manifest's name (or the id);
// a raw name "__MSG_<key>__" (at least 8 bytes) is looked up in
// version_dir/_locales/<default_locale, else "en">/messages.json: the first member, in file
// order, whose name equals the key ignoring ASCII case gives its string "message". Any other raw
// name, a locale that is not one plain folder name, an unreadable or malformed file, no matching
// member or one without a string message leave the raw name unchanged.
std::string resolve_msg_name(const std::string& raw_name, const std::string& version_dir, const Json& manifest);

// Every extension of the Chromium-family browsers (table order, then profile order, then the
// order the Extensions folder lists), then every Firefox add-on of type "extension" installed in a
// profile ("app-profile"), one entry per profile; sorted stably by risk (high, medium, low) and
// then by the lower-cased name compared as bytes. Nothing that cannot be read stops the scan.
std::vector<ExtensionInfo> scan_extensions(const UserRoots& roots);

// The `extensions_list` command: scan_extensions of fresh user_roots(), as a JSON array. Never
// fails.
Result<Json, std::string> extensions_list();

}  // namespace vond::tools
