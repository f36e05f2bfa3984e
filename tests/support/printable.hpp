#pragma once
// Test-case texts shown on one line: controls and bytes above 0x7e as \xNN.
#include <cstdio>
#include <string>
#include <string_view>

namespace vond::test {

inline std::string printable(std::string_view s) {
  std::string out;
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(ch);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace vond::test
