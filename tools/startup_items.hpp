#pragma once
// The launchd jobs that start by themselves: listing them with their enabled state, signer and
// reasons for suspicion, and enabling or disabling the jobs of the user's own LaunchAgents folder.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "tools/plist.hpp"

namespace vond::tools {

// One launchd folder that is scanned.
struct StartupSource {
  // Relative to the home folder when below_home, else an absolute system folder (system_path).
  std::string_view folder;
  bool below_home;
  // "user", "agent" or "daemon".
  std::string_view scope;
  // The disabled list comes from the "system" domain rather than the user's GUI domain.
  bool system_domain;
};

// Scanned in this order.
inline constexpr std::array<StartupSource, 3> STARTUP_SOURCES{{
    {"Library/LaunchAgents", true, "user", false},
    {"/Library/LaunchAgents", false, "agent", false},
    {"/Library/LaunchDaemons", false, "daemon", true},
}};

// The folder of a source: home + folder, or the system folder under the system root.
std::string startup_source_folder(const StartupSource& source, const std::string& home);

// Program names that mark a job as running a script.
inline constexpr std::array<std::string_view, 12> SCRIPT_INTERPRETERS{
    "sh", "bash", "zsh", "dash", "python", "python3", "perl", "ruby", "osascript", "node", "php", "tclsh"};

// Lower-case path prefixes where programs do not normally live.
inline constexpr std::array<std::string_view, 5> UNUSUAL_LOCATION_PREFIXES{
    "/tmp/", "/private/tmp/", "/var/tmp/", "/users/shared/", "/private/var/folders/"};

// The command line a startup item shows is cut (with "…") past this many bytes; so is each of its
// arguments as it is kept.
inline constexpr size_t kMaxShownCommandLineBytes = 4096;

// What is taken from one launchd property list. Each string is shown as read (lossy where the file
// does not hold it exactly) and names a job or a program only as a name (PlistName).
struct LaunchPlist {
  // Label when it is a string, else the file stem of the path (a name when the file name is
  // UTF-8); "" without a file name.
  PlistString label;
  // The string elements of ProgramArguments, in order, each shown up to kMaxShownCommandLineBytes;
  // others skipped.
  std::vector<PlistString> program_arguments;
  // Program when it is a string, else the first program argument. One that is no name counts as
  // not found.
  std::optional<PlistString> program;
  // Disabled when it is a boolean, else false.
  bool disabled = false;
};

// None when the file cannot be read, is no property list (XML or binary) or its root is no dict.
std::optional<LaunchPlist> read_launch_plist(const std::string& path);

// folder joined with each entry name whose extension is exactly "plist" (".plist" alone has
// none), in the order the folder lists them; unreadable entries skipped. Fails (with the system's
// text) only when the folder cannot be opened.
Result<std::vector<std::string>, std::string> list_plist_files(const std::string& folder);

// The user's uid as decimal text: what `/usr/bin/id -u` printed, trimmed, when it ran, succeeded
// and printed one decimal uid; otherwise this process's real uid. Never a guess: a wrong uid would
// make startup_toggle act in another user's domain.
std::string current_uid();

// Label -> disabled, from `/bin/launchctl print-disabled <domain>`; empty when launchctl cannot be
// started. A label listed twice takes the value of its last line.
using DisabledMap = std::map<std::string, bool>;
DisabledMap launchctl_disabled(const std::string& domain);

// One line of print-disabled: `"label" => disabled` (or true) gives (label, true); any other
// value gives (label, false); a line without "=>" gives none.
std::optional<std::pair<std::string, bool>> parse_disabled_line(std::string_view line);

// The path lower-cased starts with one of UNUSUAL_LOCATION_PREFIXES, or one of its components
// other than "." and ".." starts with ".".
bool is_unusual_location(std::string_view path);

// The signer `/usr/bin/codesign -dv --verbose=2 <program>` reports: "Apple" for Apple's own
// software signing chain, else the first Authority line's name. None means unsigned (codesign
// cannot be started, says "not signed", or names no authority).
std::optional<std::string> code_signer(const std::string& program);

// The `startup_list` command: an array of items {label, source, program, scope, enabled, signer,
// suspicious, can_toggle}, sources in STARTUP_SOURCES order, files in path order. Never fails.
// Every file the folders list as a property list is an item: one that cannot be read as a job
// (read_launch_plist gives none) is listed under its file stem with program null, signer null,
// enabled true, suspicious ["unreadable"] (its only reason) and can_toggle false.
Result<Json, std::string> startup_list();

// The `startup_toggle` command: JSON null once launchctl enabled (and loaded) or disabled (after
// unloading) the job, in the user's GUI domain. Only a regular file of home/Library/LaunchAgents is
// switched, opened from the resolved home without following any link: through a link, a job kept
// elsewhere (a daemon's, another user's) would be switched in this user's domain. Errors, with no
// program started:
//   "only user LaunchAgents can be changed": the file's folder is not home/Library/LaunchAgents
//     (compared as a path), or that folder, its Library folder or the file itself is a link;
//   "cannot read <source>": missing, no regular file, not UTF-8, no property list with a dict root;
//   "invalid label in <source>": the label is empty, holds a "/" or a NUL byte, or is a Label the
//     file does not hold exactly (launchctl would be handed another name).
// Then "launchctl enable: <output>" / "launchctl disable: <output>", with the system's text of the
// start ("No such file or directory (os error 2)") in place of the output when launchctl cannot be
// started.
Result<Json, std::string> startup_toggle(const std::string& source, bool enable);

}  // namespace vond::tools
