/*
 * Checks three text helpers against fixed inputs. Strict unsigned decimal parsing runs through a
 * table of parameterised cases. Trimming is checked on white space at both ends, multibyte
 * characters included. Debug quoting is checked on its escaping of quotes, backslashes and control
 * characters.
 */
#include <gtest/gtest.h>

#include "base/text.hpp"

namespace vond {
namespace {

struct DecimalCase {
  const char* text;
  std::optional<uint64_t> value;
};

class DecimalTable : public ::testing::TestWithParam<DecimalCase> {};

// Traced from the table: a single leading '+' and leading zeros are accepted. A sign alone, a
// minus, a doubled '+', a leading space, a fraction, hex, and the value one past UINT64_MAX all
// give nullopt.
TEST_P(DecimalTable, ReadsPlainUnsignedDecimals) {
  EXPECT_EQ(parse_decimal_u64(GetParam().text), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Text, DecimalTable,
                         ::testing::Values(DecimalCase{"0", 0}, DecimalCase{"+3", 3}, DecimalCase{"007", 7},
                                           DecimalCase{"18446744073709551615", UINT64_MAX},
                                           DecimalCase{"18446744073709551616", std::nullopt},
                                           DecimalCase{"", std::nullopt}, DecimalCase{"+", std::nullopt},
                                           DecimalCase{"-", std::nullopt}, DecimalCase{"-1", std::nullopt},
                                           DecimalCase{"++1", std::nullopt}, DecimalCase{" 3", std::nullopt},
                                           DecimalCase{"3.0", std::nullopt}, DecimalCase{"0x10", std::nullopt}));

TEST(Text, TrimsUnicodeWhiteSpaceAtBothEnds) {
  // Multibyte white space at either end is removed together with ASCII spaces, tabs and newlines;
  // inner spaces stay, as the next cases show.
  EXPECT_EQ(trim_white_space(" \t\xE2\x80\x80" "0 \xC2\x85\n"), "0");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "0"), "\xE2\x80\x8B" "0");  // zero-width space is not white space
  EXPECT_EQ(trim_white_space(" a b "), "a b");
  EXPECT_EQ(trim_white_space("  "), "");
}

TEST(Text, DebugQuotedEscapesControls) {
  EXPECT_EQ(debug_quoted("a\"b\\c\n\x01\x7f" "\xc3\xa9"), "\"a\\\"b\\\\c\\n\\u{1}\\u{7f}\xc3\xa9\"");
}

}  // namespace
}  // namespace vond
