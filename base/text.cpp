/*
 * Text helpers over byte strings treated as UTF-8. utf8_seq is the single validator: it decides
 * the length of each character, or of the invalid run to replace. is_valid_utf8, utf8_lossy and
 * utf8_lossy_size walk text with it, so validity and replacement counts agree. The other helpers
 * parse digits, trim white space from both ends, quote text for debugging, encode a code point,
 * and cut text at a character start.
 */
#include "base/text.hpp"

#include <array>
#include <limits>

namespace vond {

std::optional<uint64_t> parse_decimal_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(ch - '0');
    // Overflow is checked before multiplying. After 1844674407370955161, digit 5 still fits and
    // gives 2^64-1, while for digit 6 (kMax-6)/10 is 1844674407370955160, below value, so the
    // result is none.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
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
  // ASCII space and the range tab through carriage return are one byte each; the multi-byte
  // entries of kWideSpaces are compared only otherwise.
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

std::string debug_quoted(std::string_view text) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 15];
          out += '}';
        } else {
          // Bytes from 0x80 up are copied unchanged, so invalid UTF-8 passes through as it is.
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when invalid; `bad` gets the length of the
// maximal invalid subpart to replace.
size_t utf8_seq(std::string_view s, size_t i, size_t& bad) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  bad = 1;
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  // lo and hi bound the second byte only. They reject overlong forms after E0 and F0, surrogates
  // after ED, and values above U+10FFFF after F4; C0, C1 and F5 and up are never accepted as lead
  // bytes.
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c == 0xE0) need = 2, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) need = 2;
  else if (c == 0xED) need = 2, hi = 0x9F;
  else if (c >= 0xEE && c <= 0xEF) need = 2;
  else if (c == 0xF0) need = 3, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) need = 3;
  else if (c == 0xF4) need = 3, hi = 0x8F;
  else return 0;
  for (size_t k = 1; k <= need; ++k) {
    // Running out of text counts the bytes seen as one invalid subpart: E2 82 at the end gives bad
    // = 2 and one replacement.
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    unsigned char d = b(i + k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    // A wrong continuation byte is left out of the subpart and is looked at again as a new start.
    // In E0 80 the second byte fails lo, so bad is 1, and 80 then becomes a second replacement.
    if (d < l || d > h) {
      bad = k;
      return 0;
    }
  }
  return need + 1;
}
}  // namespace

bool is_valid_utf8(std::string_view s) {
  size_t i = 0, bad;
  while (i < s.size()) {
    size_t n = utf8_seq(s, i, bad);
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0, bad;
  while (i < s.size()) {
    size_t n = utf8_seq(s, i, bad);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      // Each maximal invalid subpart becomes these three bytes, which is why utf8_lossy_size adds
      // 3.
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

size_t utf8_lossy_size(std::string_view s) {
  size_t size = 0, i = 0, bad;
  while (i < s.size()) {
    const size_t n = utf8_seq(s, i, bad);
    size += n ? n : 3;
    i += n ? n : bad;
  }
  return size;
}

void append_utf8(std::string& out, uint32_t cp) {
  // Example: 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string cut_text(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // The result can be up to three bytes longer than max_bytes, for the mark after the cut.
  return std::string(utf8_prefix(text, max_bytes)) + "\xE2\x80\xA6";
}

}  // namespace vond
