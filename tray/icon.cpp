/*
 * Paints the tray icon pixel by pixel. Each pixel is sampled at 16 points: the share of samples
 * inside the shield outline sets its alpha, and the share of those also inside the state's glyph
 * mixes the shield colour toward white. Shapes are tested in unit coordinates, 0 to 1 across and
 * down.
 */
#include "tray/icon.hpp"

#include <algorithm>
#include <cmath>

namespace vond::tray {
namespace {

struct Rgb {
  float r, g, b;
};

Rgb shield_colour(IconState state) {
  switch (state) {
    case IconState::Ok: return {0.10f, 0.62f, 0.36f};
    case IconState::Paused: return {0.90f, 0.68f, 0.10f};
    case IconState::Attention: return {0.93f, 0.45f, 0.10f};
    case IconState::Off: break;
  }
  // Off, and any value outside the enum, falls through to red.
  return {0.84f, 0.20f, 0.20f};
}

bool inside_shield(float x, float y) {
  if (y < 0.06f || y > 0.96f) return false;
  float w;
  // Above y 0.52 the half-width is 0.4, cut near the top edge: at y 0.06 it is 0.32, reaching 0.4
  // at y 0.16. Below y 0.52 it narrows from 0.4 to 0 at the tip at y 0.96.
  if (y < 0.52f) {
    w = 0.4f - 0.8f * std::max(0.1f - (y - 0.06f), 0.0f);
  } else {
    w = 0.4f * std::pow((0.96f - y) / 0.44f, 0.85f);
  }
  return std::fabs(x - 0.5f) < w;
}

// Strictly closer than d to the segment a-b.
bool near_segment(float x, float y, float ax, float ay, float bx, float by, float d) {
  const float dx = bx - ax;
  const float dy = by - ay;
  // The point's projection onto the line, clamped so points past either end measure to that end.
  float t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0f, 1.0f);
  const float px = ax + t * dx - x;
  const float py = ay + t * dy - y;
  return std::sqrt(px * px + py * py) < d;
}

bool inside_glyph(IconState state, float x, float y) {
  switch (state) {
    case IconState::Ok:
      return near_segment(x, y, 0.33f, 0.47f, 0.45f, 0.60f, 0.065f) ||
             near_segment(x, y, 0.45f, 0.60f, 0.68f, 0.34f, 0.065f);
    case IconState::Paused:
      return y >= 0.30f && y < 0.64f && ((x >= 0.36f && x < 0.45f) || (x >= 0.55f && x < 0.64f));
    case IconState::Attention: {
      if (x >= 0.455f && x < 0.545f && y >= 0.26f && y < 0.54f) return true;
      const float px = x - 0.5f;
      const float py = y - 0.64f;
      return std::sqrt(px * px + py * py) < 0.052f;
    }
    case IconState::Off:
      return near_segment(x, y, 0.37f, 0.32f, 0.63f, 0.60f, 0.065f) ||
             near_segment(x, y, 0.63f, 0.32f, 0.37f, 0.60f, 0.065f);
  }
  return false;
}

uint8_t channel(float m, float c) {
  const float v = 255.0f * ((1.0f - m) * c + m);
  return static_cast<uint8_t>(std::min(255.0f, std::trunc(v)));
}

}  // namespace

std::vector<uint8_t> paint_tray_icon(IconState state) {
  const Rgb colour = shield_colour(state);
  const float size = static_cast<float>(kIconSize);
  std::vector<uint8_t> out;
  out.reserve(kIconSize * kIconSize * 4);
  for (uint32_t r = 0; r < kIconSize; ++r) {
    for (uint32_t c = 0; c < kIconSize; ++c) {
      int n = 0;
      int g = 0;
      for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
          const float x = (static_cast<float>(c) + (static_cast<float>(i) + 0.5f) * 0.25f) / size;
          const float y = (static_cast<float>(r) + (static_cast<float>(j) + 0.5f) * 0.25f) / size;
          if (!inside_shield(x, y)) continue;
          ++n;
          if (inside_glyph(state, x, y)) ++g;
        }
      }
      // A pixel wholly outside the shield gets the pure colour with alpha 0.
      const float m = n > 0 ? static_cast<float>(g) / static_cast<float>(n) : 0.0f;
      out.push_back(channel(m, colour.r));
      out.push_back(channel(m, colour.g));
      out.push_back(channel(m, colour.b));
      // Alpha is the share of the 16 samples inside the shield: 8 samples give 127.
      out.push_back(static_cast<uint8_t>(
          std::min(255.0f, std::trunc(255.0f * static_cast<float>(n) / 16.0f))));
    }
  }
  return out;
}

platform::TrayPicture tray_picture(IconState state) {
  return {paint_tray_icon(state), kIconSize, kIconSize};
}

}  // namespace vond::tray
