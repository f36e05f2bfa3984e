#pragma once
// Text helpers of the tools: lower-casing for comparisons with ASCII texts, trimming.
#include <string>
#include <string_view>

namespace vond::tools {

// The text lower-cased as far as a search for an ASCII text can tell: A-Z become a-z, U+212A KELVIN
// SIGN becomes "k" and U+0130 becomes "i" + U+0307, the only characters whose full lower-case form
// contains ASCII. Every other character is kept; it and its lower-case form are both made only of
// bytes of 0x80 and above, so neither can take part in a match with an ASCII text.
std::string lower_for_ascii_match(std::string_view text);

// The UTF-8 text without the characters of the Unicode White_Space property at either end
// (ASCII space and controls U+0009-U+000D, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000).
std::string_view trim_white_space(std::string_view text);

}  // namespace vond::tools
