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

}  // namespace vond::tools
