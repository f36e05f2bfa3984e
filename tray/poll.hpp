#pragma once
// The status poll loop and the relaunch after a newer version of the bundle was installed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/version.hpp"
#include "platform/app.hpp"

namespace vond::tray {

// The version built into the program (the manifest's); the installed bundle's version is compared
// with it.
inline constexpr std::string_view kRunningVersion = kAppVersion;

// Forever: poll_round, then sleep 2 seconds. Runs on a detached thread of its own.
[[noreturn]] void status_poll_loop(platform::App& app);

// One round of the loop: refresh with the loop's own last event id, count it, and after every 30th
// the bundle check. A refresh or check that runs out of memory fails as that refresh or check; the
// loop goes on.
void poll_round(platform::App& app, std::optional<uint64_t>& last_event_id, uint64_t& count);

// The numbers of a dotted version: every "."-separated piece (empty pieces kept) read as an
// unsigned decimal number with one optional "+"; a piece that does not read gives 0.
std::vector<uint64_t> version_parts(std::string_view text);

// True when the first differing part (a missing part counting as 0) is greater in candidate.
bool version_is_newer(std::string_view candidate, std::string_view running);

// The CFBundleShortVersionString of an XML property list's text: the first <string> after the key
// (before a second occurrence of the key), white space trimmed, leading "v"s removed.
std::optional<std::string> bundle_short_version(std::string_view plist_text);

// "sleep 1; /usr/bin/open -a '<bundle>' --args --background", the bundle path as lossy text with
// each "'" written as "'\''".
std::string relaunch_command(std::string_view bundle_path);

// One bundle check: executable path, its third parent as the bundle, bundle/Contents/Info.plist
// (a regular file of at most 1 MiB), the version compared with kRunningVersion; a newer one starts
// /bin/sh -c <relaunch command> through the program runner and asks the application to exit with
// status 0. Any failure ends the check silently. True when the relaunch was started.
bool bundle_check(platform::App& app);

}  // namespace vond::tray
