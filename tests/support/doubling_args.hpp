#pragma once
// Arguments that blow a text up when what they insert is filled again: a01..aNN, where each value
// names the next argument twice ("{a02}{a02}", "{a03}{a03}", ...) and the last names a01 again.
// Filled in one pass, "{a01}" becomes "{a02}{a02}"; filled again by every later name, it doubles
// once per argument (28 of them: 2^27 copies).
#include <string>
#include <string_view>

#include "base/msg.hpp"

namespace vond::test_support {

inline std::string doubling_name(int i) {
  std::string s = "a00";
  s[1] = static_cast<char>('0' + i / 10 % 10);
  s[2] = static_cast<char>('0' + i % 10);
  return s;
}

inline ArgMap doubling_args(int count) {
  ArgMap args;
  for (int i = 1; i <= count; ++i) {
    const std::string next = "{" + doubling_name(i == count ? 1 : i + 1) + "}";
    args[doubling_name(i)] = next + next;
  }
  return args;
}

// The text may be at most this long: its template plus every name and value.
inline size_t doubling_bound(std::string_view templ, const ArgMap& args) {
  size_t bound = templ.size();
  for (const auto& [name, value] : args) bound += name.size() + value.size();
  return bound;
}

}  // namespace vond::test_support
