/*
 * Runs the tray's status loop, which does a refresh every two seconds with an event id it keeps
 * between rounds. Every thirtieth round it reads the installed bundle's Info.plist, compares its
 * short version with the built-in one and, when the installed one is newer, starts a detached
 * shell that reopens the bundle, then asks the application to exit. Running out of memory in
 * either step only ends that step.
 */
#include "tray/poll.hpp"

#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "base/file_io.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "platform/program_runner.hpp"
#include "tray/refresh.hpp"

namespace vond::tray {
namespace {

// At two seconds a round, this makes roughly one bundle check a minute, plus the time the
// refreshes take.
constexpr uint64_t kRefreshesPerCheck = 30;
constexpr auto kPollInterval = std::chrono::seconds(2);
constexpr std::string_view kVersionKey = "<key>CFBundleShortVersionString</key>";
// Far more than a bundle's Info.plist holds.
constexpr uint64_t kMaxInfoPlistBytes = 1024 * 1024;

}  // namespace

std::vector<uint64_t> version_parts(std::string_view text) {
  std::vector<uint64_t> parts;
  size_t pos = 0;
  for (;;) {
    const size_t dot = text.find('.', pos);
    // The last piece runs to the end of the text. Every piece, even an empty one, adds one entry,
    // so "1..3" has three parts.
    parts.push_back(parse_decimal_u64(text.substr(pos, dot == std::string_view::npos ? text.npos : dot - pos)).value_or(0));
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return parts;
}

bool version_is_newer(std::string_view candidate, std::string_view running) {
  const auto a = version_parts(candidate);
  const auto b = version_parts(running);
  // Parts are compared as numbers: "1.10" is newer than "1.9", and "1.2" is equal to "1.2.0", so
  // the result is false.
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const uint64_t x = i < a.size() ? a[i] : 0;
    const uint64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::optional<std::string> bundle_short_version(std::string_view text) {
  const size_t key = text.find(kVersionKey);
  if (key == std::string_view::npos) return std::nullopt;
  std::string_view after = text.substr(key + kVersionKey.size());
  // Stops at a second key, so that a string belonging to a later key is never taken.
  after = after.substr(0, after.find(kVersionKey));
  const size_t open = after.find("<string>");
  if (open == std::string_view::npos) return std::nullopt;
  // 8 is the length of "<string>".
  after.remove_prefix(open + 8);
  const size_t close = after.find("</string>");
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view value = trim_white_space(after.substr(0, close));
  while (!value.empty() && value.front() == 'v') value.remove_prefix(1);
  return std::string(value);
}

std::string relaunch_command(std::string_view bundle_path) {
  return "sleep 1; /usr/bin/open -a " + shell_quote(utf8_lossy(bundle_path)) + " --args --background";
}

bool bundle_check(platform::App& app) {
  auto exe = app.executable_path();
  if (!exe) return false;
  std::optional<std::string_view> bundle = *exe;
  // Three parents up from the executable: .../X.app/Contents/MacOS/x goes to MacOS, then Contents,
  // then X.app.
  for (int i = 0; i < 3 && bundle; ++i) bundle = path_parent(*bundle);
  if (!bundle) return false;

  // A FIFO in its place would hold the poll thread, and with it every later refresh.
  auto text = read_regular_file(path_join(*bundle, "Contents/Info.plist"), kMaxInfoPlistBytes);
  if (!text || !is_valid_utf8(*text)) return false;

  auto version = bundle_short_version(*text);
  // Only a strictly newer version relaunches; an equal, older or unreadable one leaves the process
  // running.
  if (!version || !version_is_newer(*version, kRunningVersion)) return false;

  auto started = platform::program_runner().start_detached("/bin/sh", {"-c", relaunch_command(*bundle)});
  // When the shell cannot start, the process keeps running and the next check tries again.
  if (!started) return false;
  // The event loop is gone when this cannot be delivered: end the process the ordinary way.
  if (!app.request_exit(0)) std::exit(0);
  return true;
}

void poll_round(platform::App& app, std::optional<uint64_t>& last_event_id, uint64_t& count) {
  try {
    // A refresh that runs out of memory is skipped, but the round is still counted, so the check
    // schedule holds.
    refresh_tray(app, last_event_id);
  } catch (const std::bad_alloc&) {
  }
  ++count;
  // True on rounds 30, 60, 90 and so on.
  if (count % kRefreshesPerCheck != 0) return;
  try {
    (void)bundle_check(app);
  } catch (const std::bad_alloc&) {
  }
}

void status_poll_loop(platform::App& app) {
  // Kept for the loop's whole life, so each round's event step picks up where the last one ended.
  std::optional<uint64_t> last_event_id;
  uint64_t count = 0;
  for (;;) {
    poll_round(app, last_event_id, count);
    // sleep_for resumes after a signal until the whole interval has passed.
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace vond::tray
