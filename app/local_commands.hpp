#pragma once
// The commands answered at once on the main thread, and run_capture.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "platform/app.hpp"

namespace vond::app {

// {lang, choice, langs, strings}: the current language, the saved choice ("auto" when none), a
// [code, native name] pair per language in menu order, and the current language's catalog (the
// "en" one when it has none) unrendered, keys in byte order.
Json i18n_command();

// Saves the choice ("auto" clears it) and posts the tray and page re-apply to the main thread.
// Never fails; a failure to post is ignored.
void set_lang_command(platform::App& app, const std::string& code);

// Starts /usr/bin/open -R path without waiting. Fails only with the start failure's text.
Result<void, std::string> reveal_command(const std::string& path);

// Starts /usr/bin/open url when url begins with exactly "x-apple.systempreferences:"; any other
// url fails with "refused" and starts nothing.
Result<void, std::string> open_settings_command(const std::string& url);

// {os, cpu, ram_gb} from sw_vers, sysctl; never fails.
Json system_info_command();

// HOME joined with "Downloads" as text; none without HOME.
std::optional<std::string> downloads_dir_command();

// Runs program (no shell, empty input) and returns its standard output decoded lossily and
// trimmed of white space; the empty text when it cannot be started. Exit status and standard
// error are not looked at.
std::string run_capture(const std::string& program, const std::vector<std::string>& args);

// The memory size text of sysctl hw.memsize in GiB, rounded half away from zero; 0.0 unless the
// text is an optional "+" and decimal digits of a value that fits in 64 bits.
double ram_gb_from(std::string_view memsize);

}  // namespace vond::app
