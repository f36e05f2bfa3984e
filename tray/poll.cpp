#include "tray/poll.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "base/paths.hpp"
#include "platform/program_runner.hpp"
#include "base/text.hpp"
#include "tray/refresh.hpp"

namespace vond::tray {
namespace {

constexpr uint64_t kRefreshesPerCheck = 30;
constexpr auto kPollInterval = std::chrono::seconds(2);
constexpr std::string_view kVersionKey = "<key>CFBundleShortVersionString</key>";

// Decodes one UTF-8 scalar starting at s[i]; returns its length (0 when invalid).
size_t decode_at(std::string_view s, size_t i, char32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

// Unicode White_Space.
bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white(std::string_view s) {
  // From the front.
  size_t start = 0;
  while (start < s.size()) {
    char32_t cp = 0;
    size_t len = decode_at(s, start, cp);
    if (len == 0 || !is_white(cp)) break;
    start += len;
  }
  s.remove_prefix(start);
  // From the back: find the start of the last scalar each time.
  while (!s.empty()) {
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    char32_t cp = 0;
    size_t len = decode_at(s, i, cp);
    if (len == 0 || i + len != s.size() || !is_white(cp)) break;
    s.remove_suffix(len);
  }
  return s;
}

}  // namespace

std::vector<uint64_t> version_parts(std::string_view text) {
  std::vector<uint64_t> parts;
  size_t pos = 0;
  for (;;) {
    const size_t dot = text.find('.', pos);
    parts.push_back(parse_decimal_u64(text.substr(pos, dot == std::string_view::npos ? text.npos : dot - pos)).value_or(0));
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return parts;
}

bool version_is_newer(std::string_view candidate, std::string_view running) {
  const auto a = version_parts(candidate);
  const auto b = version_parts(running);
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
  after = after.substr(0, after.find(kVersionKey));
  const size_t open = after.find("<string>");
  if (open == std::string_view::npos) return std::nullopt;
  after.remove_prefix(open + 8);
  const size_t close = after.find("</string>");
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view value = trim_unicode_white(after.substr(0, close));
  while (!value.empty() && value.front() == 'v') value.remove_prefix(1);
  return std::string(value);
}

std::optional<std::string> path_parent_of(std::string_view path) {
  auto parts = path_components(path);
  if (parts.empty() || (parts.size() == 1 && parts[0] == "/")) return std::nullopt;
  parts.pop_back();
  std::string parent;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0 && !(i == 1 && parts[0] == "/")) parent += '/';
    parent += parts[i];
  }
  return parent;
}

std::string relaunch_command(std::string_view bundle_path) {
  std::string quoted;
  for (char c : utf8_lossy(bundle_path)) {
    if (c == '\'') quoted += "'\\''"; else quoted += c;
  }
  return "sleep 1; /usr/bin/open -a '" + quoted + "' --args --background";
}

bool bundle_check(platform::App& app) {
  auto exe = app.executable_path();
  if (!exe) return false;
  std::optional<std::string> bundle = *exe;
  for (int i = 0; i < 3 && bundle; ++i) bundle = path_parent_of(*bundle);
  if (!bundle) return false;

  std::ifstream in(path_join(*bundle, "Contents/Info.plist"), std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || !is_valid_utf8(text)) return false;

  auto version = bundle_short_version(text);
  if (!version || !version_is_newer(*version, kRunningVersion)) return false;

  auto started = platform::program_runner().start_detached("/bin/sh", {"-c", relaunch_command(*bundle)});
  if (!started) return false;
  // The event loop is gone when this cannot be delivered: end the process the ordinary way.
  if (!app.request_exit(0)) std::exit(0);
  return true;
}

void status_poll_loop(platform::App& app) {
  std::optional<uint64_t> last_event_id;
  uint64_t count = 0;
  for (;;) {
    refresh_tray(app, last_event_id);
    ++count;
    if (count % kRefreshesPerCheck == 0) (void)bundle_check(app);
    // sleep_for resumes after a signal until the whole interval has passed.
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace vond::tray
