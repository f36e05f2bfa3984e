#pragma once
// Lower-casing: full Unicode lower-casing for ordering names, and a cheap form for comparisons
// with ASCII texts.
#include <string>
#include <string_view>

namespace vond::tools {

// The text lower-cased as far as a search for an ASCII text can tell: A-Z become a-z, U+212A KELVIN
// SIGN becomes "k" and U+0130 becomes "i" + U+0307, the only characters whose full lower-case form
// contains ASCII. Every other character is kept; it and its lower-case form are both made only of
// bytes of 0x80 and above, so neither can take part in a match with an ASCII text.
std::string lower_for_ascii_match(std::string_view text);

// The full Unicode lower-case form of UTF-8 text, independent of the locale: every character's
// lower-case mapping (U+0130 becomes "i" + U+0307), and a capital sigma becomes the final form
// U+03C2 when a cased letter comes before it and none after it (case-ignorable characters such
// as combining marks and apostrophes skipped on both sides), else U+03C3. Bytes that are not
// UTF-8 are kept as they are. The result is at most half again as long as the text.
std::string lower_full(std::string_view text);

}  // namespace vond::tools
