#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/file_io.hpp"
#include "base/paths.hpp"
#include "platform/png.hpp"
#include "tray/icon.hpp"

namespace vond::tray {
namespace {

struct Picture {
  IconState state;
  const char* word;
  std::array<uint8_t, 3> colour;  // the plain state colour
  uint64_t fnv;                   // FNV-1a 64 of the 7744 bytes (checked against an
                                  // independent single-precision re-computation)
};

const Picture kPictures[] = {
    {IconState::Ok, "ok", {25, 158, 91}, 0xbddf231773421e4dULL},
    {IconState::Paused, "paused", {229, 173, 25}, 0xe5c7095a0b0a1fddULL},
    {IconState::Attention, "attention", {237, 114, 25}, 0x12d76ab7f772322dULL},
    {IconState::Off, "off", {214, 51, 51}, 0xbcc7bea8dbdea129ULL},
};

std::array<uint8_t, 4> pixel(const std::vector<uint8_t>& rgba, int row, int col) {
  const size_t at = (static_cast<size_t>(row) * kIconSize + col) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

class IconPicture : public ::testing::TestWithParam<Picture> {};

TEST_P(IconPicture, SizeAndStableBytes) {
  const auto a = paint_tray_icon(GetParam().state);
  ASSERT_EQ(a.size(), 7744u);
  EXPECT_EQ(a, paint_tray_icon(GetParam().state));
  EXPECT_EQ(hex16(fnv1a64(std::string(a.begin(), a.end()))), hex16(GetParam().fnv));
}

TEST_P(IconPicture, OutsideTheShieldIsTransparentPlainColour) {
  const auto rgba = paint_tray_icon(GetParam().state);
  const auto [r, g, b] = GetParam().colour;
  // Corners and the rows above the shield's top edge.
  for (auto [row, col] : {std::pair{0, 0}, {0, 43}, {43, 0}, {43, 43}, {1, 22}}) {
    EXPECT_EQ(pixel(rgba, row, col), (std::array<uint8_t, 4>{r, g, b, 0})) << row << "," << col;
  }
}

TEST_P(IconPicture, InsideTheShieldOutsideTheGlyphIsOpaqueColour) {
  const auto rgba = paint_tray_icon(GetParam().state);
  const auto [r, g, b] = GetParam().colour;
  // Left part of the shield at mid height, far from every glyph.
  EXPECT_EQ(pixel(rgba, 18, 6), (std::array<uint8_t, 4>{r, g, b, 255}));
  EXPECT_EQ(pixel(rgba, 18, 37), (std::array<uint8_t, 4>{r, g, b, 255}));
}

TEST_P(IconPicture, AlphaTakesOnlyTheSeventeenCoverageValues) {
  const std::set<uint8_t> allowed = {0, 15, 31, 47, 63, 79, 95, 111, 127, 143, 159, 175, 191, 207, 223, 239, 255};
  const auto rgba = paint_tray_icon(GetParam().state);
  std::set<uint8_t> seen;
  for (size_t i = 3; i < rgba.size(); i += 4) seen.insert(rgba[i]);
  for (uint8_t a : seen) EXPECT_TRUE(allowed.count(a)) << int(a);
}

TEST_P(IconPicture, EdgeCoverage) {
  const auto rgba = paint_tray_icon(GetParam().state);
  // Row 2: only the last sample row (y ≈ 0.0653) is below the top edge y = 0.06: 4 of 16.
  EXPECT_EQ(pixel(rgba, 2, 22)[3], 63);
  // Row 42: one sample at the tip (y ≈ 0.9574, half-width ≈ 0.005) in each middle column.
  EXPECT_EQ(pixel(rgba, 42, 21)[3], 15);
  EXPECT_EQ(pixel(rgba, 42, 22)[3], 15);
  EXPECT_EQ(pixel(rgba, 42, 20)[3], 0);
}

TEST_P(IconPicture, WrittenAsPngThatReadsBack) {
  const auto rgba = paint_tray_icon(GetParam().state);
  auto png = platform::encode_png(rgba, kIconSize, kIconSize);
  ASSERT_TRUE(png.ok()) << png.error();
  const std::filesystem::path folder = std::filesystem::path(VOND_BINARY_DIR) / "tests" / "tray-icons";
  std::filesystem::create_directories(folder);
  const auto file = folder / (std::string("vond-") + GetParam().word + ".png");
  ASSERT_TRUE(replace_file(file.string(), *png).ok());
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto back = platform::decode_png(bytes);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->width, kIconSize);
  EXPECT_EQ(back->height, kIconSize);
  EXPECT_EQ(back->rgba, rgba);
}

INSTANTIATE_TEST_SUITE_P(States, IconPicture, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.word); });

TEST(IconGlyph, FullyInsideTheGlyphIsWhite) {
  const std::array<uint8_t, 4> white{255, 255, 255, 255};
  // Points well inside each glyph: the check's corner at (0.45, 0.60), a pause bar, the
  // exclamation's stem, the cross's centre.
  EXPECT_EQ(pixel(paint_tray_icon(IconState::Ok), 25, 19), white);
  EXPECT_EQ(pixel(paint_tray_icon(IconState::Paused), 20, 17), white);
  EXPECT_EQ(pixel(paint_tray_icon(IconState::Attention), 16, 21), white);
  EXPECT_EQ(pixel(paint_tray_icon(IconState::Off), 20, 21), white);
}

}  // namespace
}  // namespace vond::tray
