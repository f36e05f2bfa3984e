#pragma once
// Lower-casing for comparisons with ASCII texts.
#include <string>
#include <string_view>

namespace vond::tools {

// The text lower-cased as far as a search for an ASCII text can tell: A-Z become a-z, U+212A KELVIN
// SIGN becomes "k" and U+0130 becomes "i" + U+0307, the only characters whose full lower-case form
// contains ASCII. Every other character is kept; it and its lower-case form are both made only of
// bytes of 0x80 and above, so neither can take part in a match with an ASCII text.
std::string lower_for_ascii_match(std::string_view text);


}  // namespace vond::tools
