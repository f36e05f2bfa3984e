#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

#include "platform/window.hpp"

namespace vond::platform {

void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }

namespace {

struct Case {
  const char* name;
  double scale;
  std::optional<Size> work_area;
  Size initial;
  Size minimum;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TextScaledSizes : public ::testing::TestWithParam<Case> {};

// The window "main": a page of 900 x 660 that may not be smaller than 640 x 480.
TEST_P(TextScaledSizes, OfTheMainWindow) {
  const Case& c = GetParam();
  WindowSizes got = text_scaled_sizes({900, 660}, {640, 480}, c.scale, c.work_area);
  EXPECT_EQ(got.initial, c.initial);
  EXPECT_EQ(got.minimum, c.minimum);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Scales, TextScaledSizes,
    ::testing::Values(
        Case{"as_made", 1, Size{1280, 800}, {900, 660}, {640, 480}},
        Case{"large_text", 1.25, Size{1920, 1080}, {1125, 825}, {800, 600}},
        Case{"larger_text", 1.5, Size{1920, 1080}, {1350, 990}, {960, 720}},
        Case{"no_work_area", 1.5, std::nullopt, {1350, 990}, {960, 720}},
        // 900 x 1.1 is a hair above 990 in floating point; rounded up it would be 991.
        Case{"whole_products_stay_whole", 1.1, std::nullopt, {990, 726}, {704, 528}},
        Case{"fractions_round_up", 1.33, std::nullopt, {1197, 878}, {852, 639}},
        // Opened as large as the screen allows: the page still at least its minimum.
        Case{"opened_within_the_screen", 1.5, Size{1280, 800}, {1280, 800}, {960, 720}},
        // A minimum larger than the screen would put part of the window out of reach.
        Case{"minimum_within_the_screen", 2, Size{1280, 800}, {1280, 800}, {1280, 800}},
        Case{"never_below_the_given", 1.5, Size{600, 400}, {900, 660}, {640, 480}},
        Case{"as_given_at_1_on_a_small_screen", 1, Size{800, 600}, {900, 660}, {640, 480}},
        Case{"smaller_text", 0.75, Size{1280, 800}, {900, 660}, {640, 480}},
        Case{"no_scale", 0, Size{1280, 800}, {900, 660}, {640, 480}},
        Case{"not_a_number", kNaN, Size{1280, 800}, {900, 660}, {640, 480}},
        Case{"infinite", kInf, Size{1280, 800}, {900, 660}, {640, 480}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vond::platform
