#pragma once
// Reading counts and version pieces the way the tray does everywhere.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vond::tray {

// An unsigned 64-bit decimal number: one optional leading "+", then one or more ASCII digits and
// nothing else. None for the empty text, a lone "+", a "-", any other character, or an overflow.
std::optional<uint64_t> parse_u64_plus(std::string_view text);

}  // namespace vond::tray
