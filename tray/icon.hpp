#pragma once
// The tray icon's picture, painted in code: a shield in the colour of the protection state with a
// white glyph, anti-aliased by 4 × 4 supersampling.
#include <cstdint>
#include <vector>

#include "platform/tray.hpp"
#include "tray/state.hpp"

namespace vond::tray {

inline constexpr uint32_t kIconSize = 44;

// 44 × 44 pixels, RGBA (alpha not premultiplied), rows top to bottom: 7744 bytes. Single-precision
// arithmetic throughout, so the bytes are the same on every run.
std::vector<uint8_t> paint_tray_icon(IconState state);

// The same picture as the facility takes it.
platform::TrayPicture tray_picture(IconState state);

}  // namespace vond::tray
