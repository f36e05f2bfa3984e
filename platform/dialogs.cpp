/*
 * Turns a URL from a dialog answer into a local path. url_local_path checks the scheme when asked
 * to and cuts off the query and fragment. It accepts only an empty or localhost authority, after
 * dropping user info and port, and then percent-decodes the path. The case and hex helpers look at
 * ASCII only.
 */
#include "platform/dialogs.hpp"

namespace vond::platform {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape needs two characters after the "%": in "a%41" the "%" is at index 1 and 3 < 4,
    // giving "A". "%zz" or a "%" near the end stays literal.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

std::optional<std::string> url_local_path(std::string_view url, UrlSchemes schemes) {
  auto colon = url.find(':');
  // A colon at index 0 would give an empty scheme.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (schemes == UrlSchemes::FileOnly && !equals_ignoring_ascii_case(url.substr(0, colon), "file"))
    return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    std::string_view host = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    // The port is cut only when there is no "]", so a bracketed IPv6 host is never split at an
    // inner colon; "localhost:8080" becomes "localhost".
    if (auto port = host.rfind(':'); port != std::string_view::npos && host.find(']') == std::string_view::npos)
      host = host.substr(0, port);
    if (!host.empty() && !equals_ignoring_ascii_case(host, "localhost")) return std::nullopt;
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  // Decoding comes after the leading-slash test, so an encoded "%2F" never counts as the first
  // slash; the result may hold any byte.
  return percent_decode(rest);
}

}  // namespace vond::platform
