/*
 * Implements the page commands answered on the main thread: the language catalog and choice,
 * revealing a path, opening a settings page, machine facts and the downloads folder. The reveal
 * and settings commands start /usr/bin/open detached and report only a start failure. The settings
 * command first checks its url against a fixed prefix. system_info is built on run_capture.
 */
#include "app/local_commands.hpp"

#include <cmath>

#include "base/error.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "platform/program_runner.hpp"
#include "tray/lang.hpp"

namespace vond::app {

namespace {

constexpr std::string_view kSettingsPrefix = "x-apple.systempreferences:";

}  // namespace

Json i18n_command() {
  const i18n::LangCode lang = i18n::current_lang();
  auto saved = i18n::saved_lang();
  Json langs = Json::array();
  for (const auto& row : i18n::kSupportedLangs)
    langs.push_back(Json::array({Json(row.code), Json(row.native_name)}));

  const auto& catalogs = i18n::load_catalogs();
  auto it = catalogs.find(lang);
  // Falls back to the English catalog; if that is missing too, strings is an empty object rather
  // than an error.
  if (it == catalogs.end()) it = catalogs.find(i18n::kEnglish);
  Json::Object strings;
  if (it != catalogs.end()) {
    strings.reserve(it->second.size());
    for (const auto& [key, text] : it->second) strings.emplace_back(key, Json(text));
  }
  return Json::object({{"lang", Json(lang)},
                       {"choice", Json(saved ? *saved : std::string_view("auto"))},
                       {"langs", std::move(langs)},
                       {"strings", Json(std::move(strings))}});
}

void set_lang_command(platform::App& app, const std::string& code) {
  tray::choose_lang(app, code);
}

Result<void, std::string> reveal_command(const std::string& path) {
  auto started = platform::program_runner().start_detached("/usr/bin/open", {"-R", path});
  if (!started) return err(os_error_text(started.error()));
  return {};
}

Result<void, std::string> open_settings_command(const std::string& url) {
  // Example: "x-apple.systempreferences:abc" starts open; the prefix without its colon, or any
  // other scheme, is refused.
  if (url.size() < kSettingsPrefix.size() || url.compare(0, kSettingsPrefix.size(), kSettingsPrefix) != 0)
    return err(std::string("refused"));
  auto started = platform::program_runner().start_detached("/usr/bin/open", {url});
  if (!started) return err(os_error_text(started.error()));
  return {};
}

std::string run_capture(const std::string& program, const std::vector<std::string>& args) {
  auto out = platform::program_runner().run(program, args);
  // A program that cannot start yields empty text, so system_info shows blank fields instead of
  // failing.
  if (!out) return {};
  return std::string(trim_white_space(utf8_lossy(out->out)));
}

double ram_gb_from(std::string_view m) {
  auto bytes = parse_decimal_u64(m);
  if (!bytes) return 0.0;
  // Divides by 2^30 and rounds: 17179869184 gives 16.0, and 1610612736 (1.5 GiB) gives 2.0.
  return std::round(static_cast<double>(*bytes) / 1073741824.0);
}

Json system_info_command() {
  double ram = ram_gb_from(run_capture("/usr/sbin/sysctl", {"-n", "hw.memsize"}));
  // The prefix is always added, so an unreadable version answers just "macOS ".
  std::string os = "macOS " + run_capture("/usr/bin/sw_vers", {"-productVersion"});
  std::string cpu = run_capture("/usr/sbin/sysctl", {"-n", "machdep.cpu.brand_string"});
  return Json::object({{"os", Json(std::move(os))}, {"cpu", Json(std::move(cpu))}, {"ram_gb", Json(ram)}});
}

std::optional<std::string> downloads_dir_command() { return downloads_dir(); }

}  // namespace vond::app
