#include "app/local_commands.hpp"

#include <cmath>

#include "base/error.hpp"
#include "base/paths.hpp"
#include "i18n/i18n.hpp"
#include "platform/program_runner.hpp"
#include "tray/lang.hpp"

namespace vond::app {

namespace {

constexpr std::string_view kSettingsPrefix = "x-apple.systempreferences:";

// Length of the white-space character at the start (forward) or end of s, or 0.
size_t white_space_at(std::string_view s, bool at_end) {
  static constexpr std::string_view multi[] = {
      "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82",
      "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
      "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f",
      "\xe3\x80\x80"};
  if (s.empty()) return 0;
  char c = at_end ? s.back() : s.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (auto m : multi) {
    if (s.size() < m.size()) continue;
    if ((at_end ? s.substr(s.size() - m.size()) : s.substr(0, m.size())) == m) return m.size();
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  while (size_t n = white_space_at(s, false)) s.remove_prefix(n);
  while (size_t n = white_space_at(s, true)) s.remove_suffix(n);
  return s;
}

Json i18n_command() {
  const i18n::LangCode lang = i18n::current_lang();
  auto saved = i18n::saved_lang();
  Json langs = Json::array();
  for (const auto& row : i18n::SUPPORTED_LANGS)
    langs.push_back(Json::array({Json(row.code), Json(row.native_name)}));

  const auto& catalogs = i18n::load_catalogs();
  auto it = catalogs.find(lang);
  if (it == catalogs.end()) it = catalogs.find("en");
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
  if (code == "auto")
    i18n::save_lang(std::nullopt);
  else
    i18n::save_lang(code);
  platform::App* handle = &app;
  (void)app.post_to_main([handle] { tray::apply_lang_on_main(*handle); });
}

Result<void, std::string> reveal_command(const std::string& path) {
  auto started = platform::program_runner().start_detached("/usr/bin/open", {"-R", path});
  if (!started) return err(os_error_text(started.error()));
  return {};
}

Result<void, std::string> open_settings_command(const std::string& url) {
  if (url.size() < kSettingsPrefix.size() || url.compare(0, kSettingsPrefix.size(), kSettingsPrefix) != 0)
    return err(std::string("refused"));
  auto started = platform::program_runner().start_detached("/usr/bin/open", {url});
  if (!started) return err(os_error_text(started.error()));
  return {};
}

std::string run_capture(const std::string& program, const std::vector<std::string>& args) {
  auto out = platform::program_runner().run(program, args);
  if (!out) return {};
  return std::string(trim_white_space(utf8_lossy(out->out)));
}

double ram_gb_from(std::string_view m) {
  if (!m.empty() && m.front() == '+') m.remove_prefix(1);
  if (m.empty()) return 0.0;
  uint64_t value = 0;
  for (char c : m) {
    if (c < '0' || c > '9') return 0.0;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return 0.0;
    value = value * 10 + digit;
  }
  return std::round(static_cast<double>(value) / 1073741824.0);
}

Json system_info_command() {
  double ram = ram_gb_from(run_capture("/usr/sbin/sysctl", {"-n", "hw.memsize"}));
  std::string os = "macOS " + run_capture("/usr/bin/sw_vers", {"-productVersion"});
  std::string cpu = run_capture("/usr/sbin/sysctl", {"-n", "machdep.cpu.brand_string"});
  return Json::object({{"os", Json(std::move(os))}, {"cpu", Json(std::move(cpu))}, {"ram_gb", Json(ram)}});
}

std::optional<std::string> downloads_dir_command() { return downloads_dir(); }

}  // namespace vond::app
