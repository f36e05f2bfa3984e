/*
 * Checks how preferred_languages builds its list from the locale variables. LANGUAGE comes first
 * and keeps its colon-separated order; otherwise the first of LC_ALL, LC_MESSAGES and LANG that is
 * set is used, and nothing set gives the C locale. Each tag is followed by its shorter forms, as
 * it_IT then it.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/preferred_languages.hpp"

namespace vond::platform {
namespace {

class PreferredLanguages : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears all four variables so each test starts with none set, whatever the environment
    // running the tests had.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
  }
};

TEST_F(PreferredLanguages, FirstSetVariableWithItsVariantsAndNoClosingC) {
  ::setenv("LANG", "de_DE.UTF-8", 1);
  auto list = preferred_languages();
  ASSERT_TRUE(list.has_value());
  ASSERT_FALSE(list->empty());
  EXPECT_EQ(list->front(), "de_DE.UTF-8");
  EXPECT_EQ(list->back(), "de");
  // No C fallback is added to the list when a real language is set.
  for (const auto& tag : *list) EXPECT_NE(tag, "C");
}

TEST_F(PreferredLanguages, LanguageListComesFirstInItsOrder) {
  ::setenv("LANG", "de_DE.UTF-8", 1);
  ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
  ::setenv("LANGUAGE", "it_IT:ro", 1);
  auto list = preferred_languages();
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, (std::vector<std::string>{"it_IT", "it", "ro"}));
}

TEST_F(PreferredLanguages, LcAllThenLcMessagesThenLang) {
  ::setenv("LANG", "de", 1);
  ::setenv("LC_MESSAGES", "pl", 1);
  EXPECT_EQ(preferred_languages(), (LanguageList{{"pl"}}));
  ::setenv("LC_ALL", "uk", 1);
  EXPECT_EQ(preferred_languages(), (LanguageList{{"uk"}}));
}

TEST_F(PreferredLanguages, NothingSetIsTheCLocale) {
  EXPECT_EQ(preferred_languages(), (LanguageList{{"C"}}));
  ::setenv("LANG", "C", 1);
  EXPECT_EQ(preferred_languages(), (LanguageList{{"C"}}));
}

}  // namespace
}  // namespace vond::platform
