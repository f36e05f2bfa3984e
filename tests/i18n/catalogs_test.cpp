/*
 * These tests cover reading one catalog from JSON text, building the set of catalogs from rows of
 * language code and text, and loading the catalogs built into the program. A catalog is a map of
 * key to string ordered by key, and when a key repeats, its last text wins. A failure carries the
 * reader's message with a line and column. When catalogs are built from rows, the first bad row
 * fails the whole build, with its message prefixed by "locales/<code>.json: ". The stopping form
 * exits the process with that message, and load_catalogs builds the embedded set once for every
 * caller.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "i18n/i18n.hpp"

namespace vond::i18n {
namespace {

TEST(ParseCatalog, ReadsAnObjectOfStrings) {
  auto c = parse_catalog(" \t\r\n{\"b.key\": \"B\", \"a.key\": \"A \\u00e9\"}\n");
  ASSERT_TRUE(c.ok()) << c.error();
  ASSERT_EQ(c->size(), 2u);
  EXPECT_EQ(c->begin()->first, "a.key");  // ordered by key, not by document
  EXPECT_EQ(c->at("a.key"), "A \xc3\xa9");
  EXPECT_EQ(c->at("b.key"), "B");
}

TEST(ParseCatalog, RepeatedKeyKeepsItsLastText) {
  auto c = parse_catalog(R"({"k": "first", "other": "x", "k": "last"})");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->size(), 2u);
  EXPECT_EQ(c->at("k"), "last");
}

TEST(ParseCatalog, EmptyObjectIsAnEmptyCatalog) {
  auto c = parse_catalog("{}\n");
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(c->empty());
}

struct BadCatalog {
  const char* json;
  const char* message;
};

class BadCatalogTable : public ::testing::TestWithParam<BadCatalog> {};

TEST_P(BadCatalogTable, FailsWithThePositionedReaderMessage) {
  auto c = parse_catalog(GetParam().json);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    ParseCatalog, BadCatalogTable,
    ::testing::Values(
        BadCatalog{"{\n  \"a\": \"x\",\n  \"b\": 1\n}", "invalid type: integer `1`, expected a string at line 3 column 8"},
        BadCatalog{"{\"a\": null}", "invalid type: null, expected a string at line 1 column 10"},
        BadCatalog{"{\"a\": {\"b\": \"c\"}}", "invalid type: map, expected a string at line 1 column 16"},
        BadCatalog{"{\"a\": \"x\"} x", "trailing characters at line 1 column 12"},
        BadCatalog{"{\"a\": \"x\"}{}", "trailing characters at line 1 column 11"},
        BadCatalog{"{\"a\": \"x\",}", "trailing comma at line 1 column 11"},
        BadCatalog{"{\"a\" \"x\"}", "expected `:` at line 1 column 6"},
        BadCatalog{"", "EOF while parsing a value at line 1 column 0"},
        BadCatalog{"[\"a\"]", "invalid type: sequence, expected a map at line 1 column 5"}));

TEST(BuildCatalogs, StoresEachRowUnderItsCode) {
  const CatalogSource rows[] = {{"ro", R"({"k": "ro"})"}, {"en", R"({"k": "en"})"}};
  auto c = build_catalogs(rows);
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->size(), 2u);
  EXPECT_EQ(c->at("ro").at("k"), "ro");
  EXPECT_EQ(c->at("en").at("k"), "en");
}

// Rows are read in order: the Polish row fails first, so the Russian row's text is never reported.
TEST(BuildCatalogs, FirstBadRowNamesItsFile) {
  const CatalogSource rows[] = {
      {"en", R"({"k": "en"})"}, {"pl", "{\"k\": 5}"}, {"ru", "not json"}};
  auto c = build_catalogs(rows);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "locales/pl.json: invalid type: integer `5`, expected a string at line 1 column 7");
}

// EXPECT_EXIT runs the call in a child process. It must exit with code 101 and print exactly the
// prefixed message and one newline to stderr.
TEST(BuildCatalogsOrStop, BadCatalogStopsTheProcessWithItsMessage) {
  const CatalogSource rows[] = {{"en", "{}"}, {"de", "{\"a\": \"x\"} junk"}};
  EXPECT_EXIT(build_catalogs_or_stop(rows), ::testing::ExitedWithCode(101),
              "^locales/de\\.json: trailing characters at line 1 column 12\n$");
}

// catalog_sources must list the languages in the same order as kLangCodes, index by index.
TEST(EmbeddedCatalogs, AllTenInLanguageOrder) {
  auto rows = catalog_sources();
  ASSERT_EQ(rows.size(), kLangCodes.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].code, kLangCodes[i]);
  }
  const Catalogs& catalogs = load_catalogs();
  EXPECT_EQ(catalogs.size(), kLangCodes.size());
  for (LangCode code : kLangCodes) EXPECT_TRUE(catalogs.contains(code)) << code;
  EXPECT_FALSE(catalogs.at("en").empty());
}

// Eight threads make the first call at once. They must all get the same object, and a later call
// must return that object too, holding every language.
TEST(EmbeddedCatalogs, ConcurrentFirstCallersShareOneBuild) {
  std::vector<const Catalogs*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &load_catalogs(); });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(std::set<const Catalogs*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(seen[0], &load_catalogs());
  EXPECT_EQ(seen[0]->size(), kLangCodes.size());
}

}  // namespace
}  // namespace vond::i18n
