/*
 * Reads an unsigned decimal with an optional leading plus, and rejects any other character or an
 * overflow.
 */
#include "tray/numbers.hpp"

#include <limits>

namespace vond::tray {

std::optional<uint64_t> parse_u64_plus(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(ch - '0');
    // This holds exactly when value × 10 + digit ≤ max. After 1844674407370955161, the digit 5
    // fits and 6 overflows.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace vond::tray
