#include "tools/text.hpp"

#include <array>

namespace vond::tools {

std::string lower_for_ascii_match(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {
      out.push_back('k');
      i += 2;
    } else if (text.substr(i, 2) == "\xC4\xB0") {
      out += "i\xCC\x87";
      i += 1;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

namespace {

constexpr std::array<std::string_view, 19> kWideSpaces{
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// Length of the white space character at the start (front) or end (!front) of text, or 0.
size_t space_at(std::string_view text, bool front) {
  if (text.empty()) return 0;
  char c = front ? text.front() : text.back();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (auto w : kWideSpaces)
    if (front ? text.starts_with(w) : text.ends_with(w)) return w.size();
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (size_t n = space_at(text, true)) text.remove_prefix(n);
  while (size_t n = space_at(text, false)) text.remove_suffix(n);
  return text;
}

}  // namespace vond::tools
