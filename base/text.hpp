#pragma once
// Small text helpers shared by every subsystem.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vond {

// An unsigned 64-bit decimal number: one optional leading "+", then one or more ASCII digits and
// nothing else. None for the empty text, a lone "+", a "-", any other character, or an overflow.
std::optional<uint64_t> parse_decimal_u64(std::string_view text);

// The UTF-8 text without the characters of the Unicode White_Space property at either end
// (ASCII space and controls U+0009-U+000D, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000).
std::string_view trim_white_space(std::string_view text);

// The text in double quotes as a debug rendering shows it: quotation mark, backslash, \n \r \t \0
// escaped, other controls as \u{x}.
std::string debug_quoted(std::string_view text);

// UTF-8: whether bytes are valid, bytes as text, a start of text, text cut, a character written.
bool is_valid_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view bytes);
// The size of utf8_lossy(bytes), without making it.
size_t utf8_lossy_size(std::string_view bytes);

// The longest start of UTF-8 text that takes at most max_bytes and ends where a character starts.
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

// UTF-8 text of at most max_bytes bytes unchanged; longer text cut at the start of a character at
// or before max_bytes, with "…" after it.
std::string cut_text(std::string_view text, size_t max_bytes);

// Appends the UTF-8 encoding of code point cp (at most U+10FFFF; the caller checks).
void append_utf8(std::string& out, uint32_t cp);

}  // namespace vond
