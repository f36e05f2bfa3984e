// A Chromium-family extension's manifest.json (the input before its first NUL byte) with the
// messages.json of its default locale (the rest), read by the extensions review from a scratch
// home. A manifest that is UTF-8 JSON gives exactly one entry; its risk is one of the three, its
// list holds only known permissions with no element repeated right after itself, and its name
// is the raw name or a "message" text of messages.json.
#include <algorithm>

#include "base/json.hpp"
#include "base/text.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tools/extensions.hpp"

using namespace vond;
using namespace vond::tools;

namespace {

bool known_permission(const std::string& p) {
  auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), p) != list.end(); };
  return p == "<all_urls>" || in(HIGH_RISK_PERMISSIONS) || in(MEDIUM_RISK_PERMISSIONS);
}

bool plain_folder_name(std::string_view name) {
  return !name.empty() && name.size() < 200 && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Every string held anywhere in the value (the "message" texts among them).
void strings_in(const Json& v, std::vector<std::string>& out) {
  if (v.is_string()) out.push_back(v.as_string());
  if (v.is_array())
    for (const Json& e : v.as_array()) strings_in(e, out);
  if (v.is_object())
    for (const auto& [k, e] : v.as_object()) strings_in(e, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [manifest_text, messages_text] = fuzz::split_at_nul(fuzz::as_text(data, size));
  const std::string& home = fuzz::scratch_home();
  const std::string version_dir = home + "/Library/Application Support/Google/Chrome/Default/Extensions/abcdef/1.0_0";
  fuzz::remove_tree(home + "/Library");

  auto manifest = is_valid_utf8(manifest_text) ? parse_json(manifest_text) : parse_json("x");
  std::string locale = "en";
  if (manifest && manifest->find("default_locale") && manifest->find("default_locale")->is_string())
    locale = manifest->find("default_locale")->as_string();
  fuzz::put_file(version_dir + "/manifest.json", manifest_text);
  if (plain_folder_name(locale)) fuzz::put_file(version_dir + "/_locales/" + locale + "/messages.json", messages_text);

  const std::vector<ExtensionInfo> found = scan_extensions(UserRoots{home, "/tmp"});
  FUZZ_CHECK(found.size() == (manifest ? 1u : 0u));
  if (found.empty()) return 0;
  const ExtensionInfo& info = found.front();
  FUZZ_CHECK(info.browser == "Google Chrome" && info.profile == "Default" && info.id == "abcdef");
  FUZZ_CHECK(info.risk == "high" || info.risk == "medium" || info.risk == "low");
  FUZZ_CHECK(info.risk != "low" || info.permissions.empty());
  for (size_t i = 0; i < info.permissions.size(); ++i) {
    FUZZ_CHECK(known_permission(info.permissions[i]));
    FUZZ_CHECK(i == 0 || info.permissions[i] != info.permissions[i - 1]);
  }
  const Json* raw = manifest->find("name");
  const std::string raw_name = raw && raw->is_string() ? raw->as_string() : "abcdef";
  if (info.name != raw_name) {
    auto messages = parse_json(messages_text);
    FUZZ_CHECK(messages.ok());
    std::vector<std::string> texts;
    strings_in(*messages, texts);
    FUZZ_CHECK(std::find(texts.begin(), texts.end(), info.name) != texts.end());
  }
  const Json written = extension_info_json(info);
  auto again = parse_json(written.dump());
  FUZZ_CHECK(again.ok() && *again == written);
  return 0;
}
