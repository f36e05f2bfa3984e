/*
 * Tests lower_full, which lowercases UTF-8 text. A table of inputs and expected outputs covers
 * letters whose encoding changes length, the context-dependent forms of capital sigma, and invalid
 * bytes, which must pass through unchanged. A second test checks that the process locale has no
 * effect on the result.
 */
#include "tools/text.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace vond::tools {
namespace {

struct LowerCase {
  const char* name;
  std::string in;
  std::string out;
};

class LowerFull : public ::testing::TestWithParam<LowerCase> {};

TEST_P(LowerFull, GivesTheFullLowerCaseForm) { EXPECT_EQ(lower_full(GetParam().in), GetParam().out); }

// Each row's name becomes its test name. The sigma rows pin a rule: the final form comes only
// after a letter with no letter following, with apostrophes passed over. So a digit before the
// sigma, or a letter after an apostrophe, keeps the medial form.
INSTANTIATE_TEST_SUITE_P(
    Cases, LowerFull,
    ::testing::Values(
        LowerCase{"ascii", "Hello WORLD 42", "hello world 42"},
        LowerCase{"latin1", "\xC3\x80\xC3\x89\xC3\x8E \xC3\x9F", "\xC3\xA0\xC3\xA9\xC3\xAE \xC3\x9F"},  // ÀÉÎ ß
        LowerCase{"dotted_capital_i_grows", "\xC4\xB0stanbul", "i\xCC\x87stanbul"},
        LowerCase{"capital_i_is_plain_i", "I", "i"},
        LowerCase{"kelvin_sign", "\xE2\x84\xAA", "k"},
        LowerCase{"two_to_three_bytes", "\xC8\xBA", "\xE2\xB1\xA5"},                    // Ⱥ -> ⱥ
        LowerCase{"four_byte_letter", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},           // Deseret
        LowerCase{"cyrillic", "\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // ПРИ
        LowerCase{"final_sigma", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
        LowerCase{"sigma_inside_word", "\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},
        LowerCase{"lone_sigma", "\xCE\xA3", "\xCF\x83"},
        LowerCase{"sigma_before_space_word", "A\xCE\xA3 B", "a\xCF\x82 b"},
        LowerCase{"sigma_after_apostrophe_is_final", "A'\xCE\xA3", "a'\xCF\x82"},
        LowerCase{"apostrophe_then_letter_after_sigma", "A\xCE\xA3'B", "a\xCF\x83'b"},
        LowerCase{"sigma_after_digit", "1\xCE\xA3", "1\xCF\x83"},
        LowerCase{"invalid_bytes_kept", "A\xFF" "B\xC3", "a\xFF" "b\xC3"},
        LowerCase{"sigma_next_to_invalid_bytes", "\xFF\xCE\xA3", "\xFF\xCF\x83"},
        LowerCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LowerFull, DoesNotDependOnTheLocale) {
  // A Turkish or Lithuanian locale changes what C library case mapping does with I; this must not.
  const char* saved = std::setlocale(LC_ALL, nullptr);
  // The locale name is copied, because the pointer that setlocale returns may be overwritten by
  // the next call.
  std::string keep = saved ? saved : "C";
  if (!std::setlocale(LC_ALL, "tr_TR.UTF-8")) GTEST_SKIP() << "no Turkish locale installed";
  EXPECT_EQ(lower_full("ILIK"), "ilik");
  std::setlocale(LC_ALL, keep.c_str());
}

}  // namespace
}  // namespace vond::tools
