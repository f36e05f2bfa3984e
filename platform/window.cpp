#include "platform/window.hpp"

#include <algorithm>
#include <cmath>

namespace vond::platform {

namespace {

// Rounded up, so that the page gets its whole size; a product that is a whole number in exact
// arithmetic stays that number.
int scaled(int v, double scale) { return static_cast<int>(std::ceil(v * scale - 1e-6)); }

Size scaled(Size s, double scale) { return {scaled(s.width, scale), scaled(s.height, scale)}; }

Size at_most(Size s, std::optional<Size> limit) {
  if (!limit) return s;
  return {std::min(s.width, limit->width), std::min(s.height, limit->height)};
}

Size at_least(Size s, Size floor) { return {std::max(s.width, floor.width), std::max(s.height, floor.height)}; }

}  // namespace

WindowSizes text_scaled_sizes(Size initial, Size minimum, double text_scale, std::optional<Size> work_area) {
  const double scale = std::isfinite(text_scale) && text_scale > 1 ? text_scale : 1;
  WindowSizes out;
  out.minimum = at_least(at_most(scaled(minimum, scale), work_area), minimum);
  out.initial = at_least(at_most(scaled(initial, scale), work_area), at_least(initial, out.minimum));
  return out;
}

}  // namespace vond::platform
