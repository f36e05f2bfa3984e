#pragma once
// A language tag that no row of i18n/languages.json can ever have: a code there is two lower-case
// letters (the build refuses any other row). It has a code's length, so it goes the whole way
// through normalisation and the lookups before it turns out to be no language.

namespace vond::test {

inline constexpr char kNoLanguage[] = "x1";

}  // namespace vond::test
