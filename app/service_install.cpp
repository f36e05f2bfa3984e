/*
 * Installs the service with administrator rights through osascript, and turns the open dialog's
 * answer into path text. The installer looks for `vond` beside the executable and quotes its path
 * for the shell. It then escapes the whole command for an AppleScript string and maps osascript's
 * outcome to translated texts or its trimmed error output.
 */
#include "app/service_install.hpp"

#include <sys/stat.h>

#include <cctype>

#include "app/local_commands.hpp"
#include "base/error.hpp"
#include "base/file_io.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "platform/dialogs.hpp"
#include "platform/program_runner.hpp"

namespace vond::app {

// Backslashes are doubled in a first pass so that the backslashes added before quotes in the
// second pass are not doubled again; e.g. a backslash followed by a quote becomes three
// backslashes and the quote.
std::string applescript_escape(std::string_view s) {
  std::string doubled;
  for (char c : s) {
    if (c == '\\') doubled.push_back('\\');
    doubled.push_back(c);
  }
  std::string out;
  for (char c : doubled) {
    if (c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string install_script(std::string_view service_path, std::string_view prompt) {
  // The path sits in single quotes so that the shell expands nothing in it.
  return "do shell script \"" + applescript_escape(shell_quote(service_path)) +
         " service install 2>&1\" with administrator privileges with prompt \"" + applescript_escape(prompt) +
         "\"";
}

Result<std::string, std::string> install_service_worker(platform::App& app) {
  auto exe = app.executable_path();
  if (!exe) return err(os_error_text(exe.error()));
  const std::string service = path_join(path_parent(*exe).value_or(""), "vond");

  struct stat st;
  // stat only checks that something exists at the path; its kind is not checked.
  if (::stat(service.c_str(), &st) != 0) return err(i18n::tr("install.missing", {{"path", utf8_lossy(service)}}));

  std::string script = install_script(utf8_lossy(service), i18n::tr("install.prompt"));
  auto ran = platform::program_runner().run("/usr/bin/osascript", {"-e", script});
  if (!ran) return err(os_error_text(ran.error()));
  if (ran->success) return i18n::tr("install.done");
  std::string error_output = utf8_lossy(ran->err);
  // osascript reports a dismissed password prompt as AppleScript error -128, which is mapped to
  // the cancelled text.
  if (error_output.find("-128") != std::string::npos) return err(i18n::tr("install.cancelled"));
  return err(std::string(trim_white_space(error_output)));
}

std::optional<std::string> local_path_text_of_any_url(std::string_view url) {
  auto path = platform::url_local_path(url, platform::UrlSchemes::Any);
  if (!path) return std::nullopt;
  return utf8_lossy(*path);
}

std::optional<std::string> pick_path_worker(platform::App& app, bool folder) {
  std::string title = i18n::tr(folder ? "act.scan_folder" : "act.scan_file");
  platform::DialogAnswer answer = app.dialogs().pick(folder, title);
  if (!answer) return std::nullopt;
  if (auto* picked = std::get_if<platform::PickedPath>(&*answer)) return utf8_lossy(picked->path);
  // Any answer that is not a PickedPath is read as a PickedUrl.
  return local_path_text_of_any_url(std::get<platform::PickedUrl>(*answer).url);
}

}  // namespace vond::app
