/*
 * Checks with parameterised tables that plural_category gives the plural category each language's
 * rule picks for a count, and that normalize_lang reduces a locale tag to a supported two-letter
 * code or to none. Each case row is a plain struct. A fixture class built on TestWithParam feeds
 * the rows one at a time into a single TEST_P body, and each INSTANTIATE_TEST_SUITE_P adds a named
 * group of rows.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "i18n/i18n.hpp"
#include "tests/support/no_language.hpp"

namespace vond::i18n {
namespace {

// Its last two digits are 15 and its last digit is 5, so the rules give Romanian "few" and Polish
// "many" for it without any arithmetic overflowing.
constexpr uint64_t kMax = UINT64_MAX;  // 18446744073709551615

// One row: the language code passed as is, the count, and the category name expected back.
struct PluralCase {
  const char* lang;
  uint64_t n;
  const char* category;
};

class PluralTable : public ::testing::TestWithParam<PluralCase> {};

TEST_P(PluralTable, CategoryFollowsTheLanguageRule) {
  // These rows get only index names, so the message streams the language and count to show which
  // row failed.
  EXPECT_EQ(plural_category(GetParam().lang, GetParam().n), GetParam().category)
      << GetParam().lang << " " << GetParam().n;
}

// Per these rows, 1 is "one", while 0 and counts whose last two digits fall in 2 to 19 are "few"
// (102, 119). Anything else is "other", 101 included.
INSTANTIATE_TEST_SUITE_P(
    Romanian, PluralTable,
    ::testing::Values(PluralCase{"ro", 0, "few"}, PluralCase{"ro", 1, "one"}, PluralCase{"ro", 2, "few"},
                      PluralCase{"ro", 19, "few"}, PluralCase{"ro", 20, "other"}, PluralCase{"ro", 100, "other"},
                      PluralCase{"ro", 101, "other"}, PluralCase{"ro", 102, "few"}, PluralCase{"ro", 119, "few"},
                      PluralCase{"ro", 120, "other"}, PluralCase{"ro", kMax, "few"}));

// 0 and 1 are both "one"; every larger count here is "other".
INSTANTIATE_TEST_SUITE_P(French, PluralTable,
                         ::testing::Values(PluralCase{"fr", 0, "one"}, PluralCase{"fr", 1, "one"},
                                           PluralCase{"fr", 2, "other"}, PluralCase{"fr", 101, "other"}));

// "one" is 1 alone. "few" needs a last digit of 2 to 4, but not last two digits of 12 to 14 (22
// and 1002 are "few"; 12, 14 and 112 are not). Everything else is "many", including 0, 21 and 101.
INSTANTIATE_TEST_SUITE_P(
    Polish, PluralTable,
    ::testing::Values(PluralCase{"pl", 0, "many"}, PluralCase{"pl", 1, "one"}, PluralCase{"pl", 2, "few"},
                      PluralCase{"pl", 4, "few"}, PluralCase{"pl", 5, "many"}, PluralCase{"pl", 11, "many"},
                      PluralCase{"pl", 12, "many"}, PluralCase{"pl", 14, "many"}, PluralCase{"pl", 21, "many"},
                      PluralCase{"pl", 22, "few"}, PluralCase{"pl", 101, "many"}, PluralCase{"pl", 112, "many"},
                      PluralCase{"pl", 1002, "few"}, PluralCase{"pl", kMax, "many"}));

// Both languages follow one rule. A last digit of 1 is "one" unless the last two digits are 11 (21
// and 101 are "one", 111 is not). A last digit of 2 to 4 is "few" unless the last two are 12 to
// 14. The rest are "many".
INSTANTIATE_TEST_SUITE_P(
    UkrainianAndRussian, PluralTable,
    ::testing::Values(PluralCase{"uk", 0, "many"}, PluralCase{"uk", 1, "one"}, PluralCase{"uk", 4, "few"},
                      PluralCase{"uk", 5, "many"}, PluralCase{"uk", 11, "many"}, PluralCase{"uk", 21, "one"},
                      PluralCase{"uk", 22, "few"}, PluralCase{"uk", 111, "many"}, PluralCase{"uk", 112, "many"},
                      PluralCase{"ru", 0, "many"}, PluralCase{"ru", 1, "one"}, PluralCase{"ru", 4, "few"},
                      PluralCase{"ru", 11, "many"}, PluralCase{"ru", 21, "one"}, PluralCase{"ru", 22, "few"},
                      PluralCase{"ru", 101, "one"}, PluralCase{"ru", 111, "many"}, PluralCase{"ru", 112, "many"}));

// Only the exact two-byte codes above have rules of their own.
INSTANTIATE_TEST_SUITE_P(
    DefaultRule, PluralTable,
    ::testing::Values(PluralCase{"en", 0, "other"}, PluralCase{"en", 1, "one"}, PluralCase{"en", 2, "other"},
                      PluralCase{"de", 1, "one"}, PluralCase{"es", 0, "other"}, PluralCase{"it", 21, "other"},
                      PluralCase{"hu", 1, "one"}, PluralCase{test::kNoLanguage, 1, "one"}, PluralCase{"", 0, "other"},
                      PluralCase{"RO", 0, "other"}, PluralCase{"fr-FR", 0, "other"}, PluralCase{"pl ", 2, "other"},
                      PluralCase{"ru_RU", 21, "other"}));

// One row: a locale tag and the code normalize_lang must return, or nullptr where it must return
// none.
struct TagCase {
  const char* tag;
  const char* code;  // nullptr: none
};

class NormalizeTable : public ::testing::TestWithParam<TagCase> {};

TEST_P(NormalizeTable, MapsThePrimarySubtag) {
  auto got = normalize_lang(GetParam().tag);
  if (!GetParam().code) {
    // The streamed *got is evaluated only when the expectation fails, and that happens only when
    // got holds a value.
    EXPECT_FALSE(got.has_value()) << GetParam().tag << " gave " << *got;
    return;
  }
  ASSERT_TRUE(got.has_value()) << GetParam().tag;
  EXPECT_EQ(*got, GetParam().code);
}

// These rows show the first subtag is cut at '-', '_' or '.' and then lowercased. It is kept only
// if it names a supported code, so "pt-BR", "eng", "e", "C", a leading space and an empty first
// subtag ("-en") all give none.
INSTANTIATE_TEST_SUITE_P(
    NormalizeLang, NormalizeTable,
    ::testing::Values(TagCase{"EN_us.UTF-8", "en"}, TagCase{"de-AT", "de"}, TagCase{"DE", "de"},
                      TagCase{"fr_FR.UTF-8", "fr"}, TagCase{"ro", "ro"}, TagCase{"uK", "uk"},
                      TagCase{"ru.KOI8-R", "ru"}, TagCase{"it-IT", "it"}, TagCase{"pt-BR", nullptr},
                      TagCase{"", nullptr}, TagCase{"-en", nullptr}, TagCase{"_en", nullptr},
                      TagCase{".en", nullptr}, TagCase{"auto", nullptr}, TagCase{"eng", nullptr},
                      TagCase{"e", nullptr}, TagCase{"zh-Hans-CN", nullptr}, TagCase{"C", nullptr},
                      TagCase{"POSIX", nullptr}, TagCase{"en@euro", nullptr}, TagCase{" en", nullptr},
                      // Only A to Z are folded: the Kelvin sign does not become "k".
                      TagCase{"u\xe2\x84\xaa", nullptr}));

}  // namespace
}  // namespace vond::i18n
