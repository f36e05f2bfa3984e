/*
 * Checks the wording of the unknown-variant error as the list of allowed names grows from none to
 * three. The lambda cuts the same array to each length.
 */
#include <gtest/gtest.h>

#include <array>

#include "base/json_read.hpp"

namespace vond {
namespace {

TEST(UnknownVariant, ListsTheAllowedNamesByCount) {
  std::array<std::string_view, 3> names = {"path", "mail", "full"};
  auto text = [&](size_t count) {
    return unknown_variant("disk", std::span<const std::string_view>(names.data(), count)).message;
  };
  // Zero, one and two names each get their own phrasing; three or more are listed after "one of".
  EXPECT_EQ(text(0), "unknown variant `disk`, expected no variants");
  EXPECT_EQ(text(1), "unknown variant `disk`, expected `path`");
  EXPECT_EQ(text(2), "unknown variant `disk`, expected `path` or `mail`");
  EXPECT_EQ(text(3), "unknown variant `disk`, expected one of `path`, `mail`, `full`");
}

}  // namespace
}  // namespace vond
