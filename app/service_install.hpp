#pragma once
// The two commands that need the user's hands: installing the Vond service behind the
// administrator password prompt, and the open dialog for one file or one folder. Both run as jobs
// on the blocking pool.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/app.hpp"

namespace vond::app {

// Every backslash doubled, then every double quote preceded by a backslash.
std::string applescript_escape(std::string_view s);
// The one-line AppleScript that runs `<path> service install 2>&1` as administrator with the
// prompt. The path is quoted for the shell (shell_quote), then path and prompt are escaped for the
// AppleScript strings.
std::string install_script(std::string_view service_path, std::string_view prompt);

// Runs the `vond` program beside the executable with `service install` through osascript.
// Success: tr("install.done"). Errors: the system's text when the executable's path is unknown or
// osascript cannot start, tr("install.missing") when `vond` is not there (nothing started),
// tr("install.cancelled") when osascript's error output holds "-128", else that output trimmed.
Result<std::string, std::string> install_service_worker(platform::App& app);

// Shows the open dialog titled tr("act.scan_folder") or tr("act.scan_file") and waits; the chosen
// path as text, none when cancelled or when a URL names no local path.
std::optional<std::string> pick_path_worker(platform::App& app, bool folder);

// The decoded path, as lossy text, of a URL of any scheme whose path begins with "/" and whose
// host is empty or "localhost".
std::optional<std::string> local_path_text_of_any_url(std::string_view url);

}  // namespace vond::app
