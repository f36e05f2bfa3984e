// Firefox's extensions.json, read by the extensions review from a scratch home: no more entries
// than add-ons, each of the profile, with a known risk and only known permissions.
#include <algorithm>

#include "base/json.hpp"
#include "base/text.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tools/extensions.hpp"

using namespace vond;
using namespace vond::tools;

// Writes the fuzz input as one profile's add-on state, scans the scratch home, and checks every
// entry found against the count of add-ons and the known risks and permissions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const std::string& home = fuzz::scratch_home();
  fuzz::put_file(home + "/Library/Application Support/Firefox/Profiles/ab12.default/extensions.json", text);

  const std::vector<ExtensionInfo> found = scan_extensions(UserRoots{home, "/tmp"});
  size_t addons = 0;
  // Counts add-ons only when the input is valid UTF-8 and parses with an "addons" array. Otherwise
  // the count stays 0, so any entry found at all breaks the check.
  if (is_valid_utf8(text)) {
    if (auto state = parse_json(text); state && state->find("addons") && state->find("addons")->is_array())
      addons = state->find("addons")->as_array().size();
  }
  FUZZ_CHECK(found.size() <= addons);
  for (const ExtensionInfo& info : found) {
    FUZZ_CHECK(info.browser == "Firefox" && info.profile == "ab12.default");
    FUZZ_CHECK(info.risk == "high" || info.risk == "medium" || info.risk == "low");
    // A permission that is neither "<all_urls>" nor in one of the two risk lists would mean the
    // reader passed through arbitrary text from the input.
    for (const std::string& p : info.permissions) {
      const bool known = p == "<all_urls>" ||
                         std::find(HIGH_RISK_PERMISSIONS.begin(), HIGH_RISK_PERMISSIONS.end(), p) !=
                             HIGH_RISK_PERMISSIONS.end() ||
                         std::find(MEDIUM_RISK_PERMISSIONS.begin(), MEDIUM_RISK_PERMISSIONS.end(), p) !=
                             MEDIUM_RISK_PERMISSIONS.end();
      FUZZ_CHECK(known);
    }
  }
  return 0;
}
