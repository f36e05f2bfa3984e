/*
 * Runs four settings checks from kChecks and one for automatic updates, and returns them as a JSON
 * array in that order. Each entry is an object with an id, an ok and a fix. ok is true or false,
 * or null when the program could not be started. fix is a settings link, or null. A table check
 * passes when the program's output, lowered for ASCII matching, contains any one of its texts.
 */
#include "tools/security_checks.hpp"

#include <array>

#include "base/text.hpp"
#include "tools/text.hpp"
#include "tools/roots.hpp"

namespace vond::tools {

namespace {

// The texts are matched against lowered output, so each must be written in lowercase or it can
// never match.
struct Check {
  std::string_view id;
  std::string_view program;
  std::string_view argument;
  std::span<const std::string_view> texts;
  std::optional<std::string_view> fix;
};

constexpr std::array<std::string_view, 3> kFirewallTexts{"enabled", "state = 1", "state = 2"};
constexpr std::array<std::string_view, 1> kFileVaultTexts{"filevault is on"};
constexpr std::array<std::string_view, 1> kGatekeeperTexts{"assessments enabled"};
constexpr std::array<std::string_view, 1> kSipTexts{"status: enabled"};

// The sip check has no fix, so its entry's fix is null.
const std::array<Check, 4> kChecks{{
    {"firewall", "/usr/libexec/ApplicationFirewall/socketfilterfw", "--getglobalstate", kFirewallTexts,
     "x-apple.systempreferences:com.apple.Network-Settings.extension?Firewall"},
    {"filevault", "/usr/bin/fdesetup", "status", kFileVaultTexts,
     "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?FileVault"},
    {"gatekeeper", "/usr/sbin/spctl", "--status", kGatekeeperTexts,
     "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Security"},
    {"sip", "/usr/bin/csrutil", "status", kSipTexts, std::nullopt},
}};

constexpr std::string_view kAutoUpdateFix = "x-apple.systempreferences:com.apple.Software-Update-Settings.extension";

Json check_json(std::string_view id, std::optional<bool> ok, std::optional<std::string_view> fix) {
  return Json::object({{"id", id}, {"ok", ok ? Json(*ok) : Json()}, {"fix", fix ? Json(*fix) : Json()}});
}

}  // namespace

std::optional<bool> run_security_check(const std::string& program, const std::string& argument,
                                       std::span<const std::string_view> texts) {
  // The exit status is not looked at: only the output text decides the result.
  auto out = run_command(program, {argument});
  if (!out) return std::nullopt;
  std::string lower = lower_for_ascii_match(out->text);
  for (auto t : texts)
    if (lower.find(t) != std::string::npos) return true;
  return false;
}

Result<Json, std::string> security_checks() {
  Json out = Json::array();
  for (const auto& c : kChecks)
    out.push_back(check_json(c.id, run_security_check(std::string(c.program), std::string(c.argument), c.texts), c.fix));
  std::optional<bool> autoupdate;
  // autoupdate stays null when defaults cannot be started.
  if (auto d = run_command("/usr/bin/defaults",
                           {"read", "/Library/Preferences/com.apple.SoftwareUpdate", "AutomaticCheckEnabled"})) {
    // False only when the read succeeds and its trimmed output is exactly "0". A failed read, such
    // as a missing key, or any other value counts as enabled.
    autoupdate = !(d->success && trim_white_space(d->text) == "0");
  }
  out.push_back(check_json("autoupdate", autoupdate, kAutoUpdateFix));
  return out;
}

}  // namespace vond::tools
