#include <gtest/gtest.h>

#include <ostream>

#include "i18n/i18n.hpp"
#include "tests/support/no_language.hpp"
#include "tests/support/doubling_args.hpp"

namespace vond::i18n {
namespace {

// Small catalogs in the shape of the real ones: each language has the plural suffixes its rule
// produces; some keys exist in English only.
const Catalogs& fixture() {
  static const Catalogs catalogs = [] {
    const CatalogSource rows[] = {
        {"ro", R"j({"files.one": "{n} fișier", "files.few": "{n} fișiere", "files.other": "{n} de fișiere",
                   "target.downloads": "Descărcări", "scan.of": "Scanez {target}"})j"},
        {"en", R"j({"files.one": "{n} file", "files.other": "{n} files", "act.open": "Open Vond",
                   "target.downloads": "Downloads", "scan.of": "Scanning {target}",
                   "en.only.one": "one (en)", "en.only.other": "other (en)",
                   "ev.detect": "{threat} in {path}", "twice": "{a} and {a}", "left": "{left} of {total}",
                   "with.placeholder": "about {x}", "only.many.many": "M", "pair": "{a}{b}",
                   "exact": "exact", "exact.one": "variant", "exact.other": "variants",
                   "braces": "{{a}}", "overlap": "{x}{x}{x}", "free": "free text",
                   "chain": "<{a01}>"})j"},
        {"de", R"j({"files.one": "{n} Datei", "files.other": "{n} Dateien"})j"},
        {"fr", R"j({"files.one": "{n} fichier", "files.other": "{n} fichiers"})j"},
        {"pl", R"j({"files.one": "{n} plik", "files.few": "{n} pliki", "files.many": "{n} plików",
                   "mixed.other": "O", "mixed.many": "M"})j"},
        {"uk", R"j({"files.one": "{n} файл", "files.few": "{n} файли", "files.many": "{n} файлів"})j"},
        {"ru", R"j({"files.one": "{n} файл", "files.few": "{n} файла", "files.many": "{n} файлов"})j"},
    };
    auto built = build_catalogs(rows);
    if (!built) throw std::runtime_error(built.error());
    return std::move(*built);
  }();
  return catalogs;
}

std::string ft(std::string_view lang, std::string_view key, const ArgMap& args = {}) {
  return t(fixture(), lang, key, args);
}

struct PluralTextCase {
  const char* lang;
  const char* n;
  const char* text;
};

class PluralTextTable : public ::testing::TestWithParam<PluralTextCase> {};

TEST_P(PluralTextTable, CountPicksTheVariant) {
  EXPECT_EQ(ft(GetParam().lang, "files", {{"n", GetParam().n}}), GetParam().text)
      << GetParam().lang << " n=" << GetParam().n;
}

INSTANTIATE_TEST_SUITE_P(
    Languages, PluralTextTable,
    ::testing::Values(PluralTextCase{"pl", "5", "5 plików"}, PluralTextCase{"pl", "22", "22 pliki"},
                      PluralTextCase{"pl", "1", "1 plik"}, PluralTextCase{"pl", "12", "12 plików"},
                      PluralTextCase{"ro", "101", "101 de fișiere"}, PluralTextCase{"ro", "102", "102 fișiere"},
                      PluralTextCase{"ro", "0", "0 fișiere"}, PluralTextCase{"ro", "1", "1 fișier"},
                      PluralTextCase{"fr", "0", "0 fichier"}, PluralTextCase{"fr", "2", "2 fichiers"},
                      PluralTextCase{"en", "0", "0 files"}, PluralTextCase{"en", "1", "1 file"},
                      PluralTextCase{"de", "0", "0 Dateien"}, PluralTextCase{"uk", "21", "21 файл"},
                      PluralTextCase{"uk", "111", "111 файлів"}, PluralTextCase{"ru", "22", "22 файла"},
                      PluralTextCase{"ru", "11", "11 файлов"}));

// The count is a plain unsigned decimal with at most one leading '+'; anything else disables the
// plural lookup in every language, so the stem itself is shown.
INSTANTIATE_TEST_SUITE_P(
    CountText, PluralTextTable,
    ::testing::Values(PluralTextCase{"pl", "+3", "+3 pliki"}, PluralTextCase{"pl", "007", "007 plików"},
                      PluralTextCase{"pl", "18446744073709551615", "18446744073709551615 plików"},
                      PluralTextCase{"pl", "18446744073709551616", "files"}, PluralTextCase{"pl", "-1", "files"},
                      PluralTextCase{"pl", "3.0", "files"}, PluralTextCase{"pl", " 3", "files"},
                      PluralTextCase{"pl", "3 ", "files"}, PluralTextCase{"pl", "", "files"},
                      PluralTextCase{"pl", "+", "files"}, PluralTextCase{"pl", "-", "files"},
                      PluralTextCase{"pl", "++3", "files"}, PluralTextCase{"pl", "0x10", "files"},
                      PluralTextCase{"en", "-1", "files"}, PluralTextCase{"en", "", "files"}));

TEST(Lookup, StemWithoutCountFindsNothing) {
  EXPECT_FALSE(lookup(fixture(), "de", "files", {}).has_value());
  EXPECT_EQ(ft("de", "files"), "files");
  EXPECT_EQ(ft("pl", "files", {{"count", "5"}}), "files");
}

TEST(Lookup, ExactKeyWinsOverVariants) {
  EXPECT_EQ(ft("en", "exact", {{"n", "1"}}), "exact");
  EXPECT_EQ(ft("en", "exact.one", {{"n", "2"}}), "variant");
}

TEST(Lookup, VariantFallsBackToOtherThenMany) {
  // Polish "few" is missing: ".other" is tried before ".many".
  EXPECT_EQ(ft("pl", "mixed", {{"n", "2"}}), "O");
  // English "one" and "other" are missing: ".many" is the last try.
  EXPECT_EQ(ft("en", "only.many", {{"n", "1"}}), "M");
}

TEST(Lookup, OneLanguageOnlyAndUnfilled) {
  EXPECT_EQ(lookup(fixture(), "pl", "files", {{"n", "3"}}), "{n} pliki");
  EXPECT_FALSE(lookup(fixture(), "de", "act.open", {}).has_value());
  EXPECT_FALSE(lookup(fixture(), test::kNoLanguage, "act.open", {}).has_value());
  EXPECT_FALSE(lookup(fixture(), "es", "act.open", {}).has_value());  // no catalog at all
}

TEST(Fallback, LanguageThenEnglishThenKey) {
  EXPECT_EQ(ft("de", "act.open"), "Open Vond");  // missing in German
  EXPECT_EQ(ft(test::kNoLanguage, "act.open"), "Open Vond");  // unknown language
  EXPECT_EQ(ft("", "act.open"), "Open Vond");
  EXPECT_EQ(ft("en", "no.such.key"), "no.such.key");
  EXPECT_EQ(ft("ro", "no.such.key", {{"n", "2"}}), "no.such.key");
}

TEST(Fallback, EnglishVariantFollowsTheEnglishRule) {
  // Romanian and French would call 0 "few" and "one"; the English fallback calls it "other".
  EXPECT_EQ(ft("ro", "en.only", {{"n", "0"}}), "other (en)");
  EXPECT_EQ(ft("fr", "en.only", {{"n", "0"}}), "other (en)");
  EXPECT_EQ(ft("pl", "en.only", {{"n", "1"}}), "one (en)");
}

struct FillCase {
  const char* name;
  const char* key;
  ArgMap args;
  const char* text;
};

class FillTable : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillTable, PlaceholdersFilledByName) { EXPECT_EQ(ft("en", GetParam().key, GetParam().args), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Placeholders, FillTable,
    ::testing::Values(
        FillCase{"every_occurrence", "twice", {{"a", "x"}}, "x and x"},
        FillCase{"missing_argument_stays", "left", {{"total", "9"}}, "{left} of 9"},
        FillCase{"extra_argument_ignored", "free", {{"a", "x"}}, "free text"},
        FillCase{"empty_value", "pair", {{"a", ""}, {"b", "B"}}, "B"},
        FillCase{"inserted_text_not_rescanned_for_same_name", "twice", {{"a", "{a}"}}, "{a} and {a}"},
        // path sorts before threat, yet its value is not searched again for {threat}.
        FillCase{"later_name_keeps_inserted_placeholder", "ev.detect", {{"path", "/x/{threat}"}, {"threat", "A"}},
                 "A in /x/{threat}"},
        // a sorts before b: the {a} that b inserts stays.
        FillCase{"earlier_name_keeps_inserted_placeholder", "pair", {{"a", "1"}, {"b", "{a}"}}, "1{a}"},
        FillCase{"names_are_case_sensitive", "pair", {{"A", "x"}, {"b", "y"}}, "{a}y"},
        FillCase{"outer_braces_kept", "braces", {{"a", "x"}}, "{x}"},
        // A name holding braces: occurrences are taken left to right without overlapping.
        FillCase{"non_overlapping", "overlap", {{"x}{x", "R"}}, "R{x}"},
        FillCase{"count_filled_too", "files", {{"n", "+3"}}, "+3 files"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AtValues, NameACatalogKeyRenderedInTheSameLanguage) {
  EXPECT_EQ(ft("ro", "scan.of", {{"target", "@target.downloads"}}), "Scanez Descărcări");
  EXPECT_EQ(ft("en", "scan.of", {{"target", "@target.downloads"}}), "Scanning Downloads");
  // The named key falls back like any other.
  EXPECT_EQ(ft("de", "scan.of", {{"target", "@act.open"}}), "Scanning Open Vond");
}

TEST(AtValues, EdgeForms) {
  EXPECT_EQ(ft("en", "scan.of", {{"target", "@"}}), "Scanning ");
  EXPECT_EQ(ft("en", "scan.of", {{"target", "@no.such.key"}}), "Scanning no.such.key");
  // Rendered without arguments: its own placeholder stays, a plural stem stays the stem.
  EXPECT_EQ(ft("en", "scan.of", {{"target", "@with.placeholder"}}), "Scanning about {x}");
  EXPECT_EQ(ft("pl", "scan.of", {{"n", "5"}, {"target", "@files"}}), "Scanning files");
  // Only a leading "@" counts.
  EXPECT_EQ(ft("en", "scan.of", {{"target", "me@target.downloads"}}), "Scanning me@target.downloads");
}

TEST(AtValues, InsertedTextIsNotFilled) {
  // "target" sorts before "x": the {x} that the key's text brings in stays all the same.
  EXPECT_EQ(ft("en", "scan.of", {{"target", "@with.placeholder"}, {"x", "it"}}), "Scanning about {x}");
}

// Values that hold placeholders of other arguments. Only the template is searched, so a value is
// inserted as it is, whichever order the names sort in.
INSTANTIATE_TEST_SUITE_P(
    ValuesStayLiteral, FillTable,
    ::testing::Values(
        FillCase{"earlier_value_names_later", "pair", {{"a", "{b}"}, {"b", "B"}}, "{b}B"},
        FillCase{"later_value_names_earlier", "pair", {{"a", "A"}, {"b", "{a}"}}, "A{a}"},
        FillCase{"values_name_each_other", "ev.detect", {{"path", "{threat}"}, {"threat", "{path}"}},
                 "{path} in {threat}"},
        FillCase{"value_names_itself", "twice", {{"a", "{a}{a}"}}, "{a}{a} and {a}{a}"},
        FillCase{"value_names_missing_argument", "pair", {{"a", "{left}"}, {"b", "{n}"}}, "{left}{n}"},
        // A placeholder that only forms around an inserted value is not one of the template's.
        FillCase{"placeholder_formed_around_value", "braces", {{"a", "b"}, {"b", "X"}}, "{b}"},
        FillCase{"values_form_a_placeholder", "pair", {{"a", "{"}, {"b", "x}"}, {"x", "Q"}}, "{x}"},
        // A key that no catalog has is its own template, filled the same way.
        FillCase{"key_as_template", "{a}-{b}", {{"a", "{b}"}, {"b", "{a}"}}, "{b}-{a}"},
        // An outside key repeating one placeholder fills its first occurrence only: the text
        // stays within the key plus its arguments however often the key repeats the name.
        FillCase{"key_repeats_placeholder", "{a}{a}-{b}{a}", {{"a", "AAAA"}, {"b", "B"}}, "AAAA{a}-B{a}"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChainCase {
  const char* name;
  const char* lang;
  const char* key;
  int count;
  const char* text;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class DoublingChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(DoublingChain, GrowsOnlyByTheValuesItHolds) {
  const ArgMap args = test_support::doubling_args(GetParam().count);
  const std::string text = ft(GetParam().lang, GetParam().key, args);
  // The size first: a failure must not print a text of hundreds of megabytes.
  ASSERT_LE(text.size(), test_support::doubling_bound(GetParam().key, args));
  EXPECT_EQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoublingChain,
    ::testing::Values(ChainCase{"three_on_unknown_key", "en", "{a01}", 3, "{a02}{a02}"},
                      ChainCase{"twenty_eight_on_unknown_key", "en", "{a01}", 28, "{a02}{a02}"},
                      ChainCase{"twenty_eight_in_other_language", "de", "{a27}|{a01}", 28,
                                "{a28}{a28}|{a02}{a02}"},
                      ChainCase{"catalog_text", "en", "chain", 28, "<{a02}{a02}>"}),
    [](const auto& info) { return std::string(info.param.name); });

// The real English catalog, built into the program.
TEST(EmbeddedEnglish, RendersRealTexts) {
  EXPECT_EQ(t("en", "clean.files", {{"n", "0"}}), "0 files");
  EXPECT_EQ(t("en", "clean.files", {{"n", "1"}}), "1 file");
  EXPECT_EQ(t("en", "act.quarantine_n", {{"n", "3"}}), "Quarantine (3)");
  EXPECT_EQ(t(test::kNoLanguage, "act.open"), "Open Vond");
  EXPECT_EQ(t("de", "menu.status_pending"), "menu.status_pending");
  EXPECT_EQ(t("en", "no.such.key"), "no.such.key");
  EXPECT_EQ(lookup("en", "act.open", {}), "Open Vond");
  EXPECT_FALSE(lookup(test::kNoLanguage, "act.open", {}).has_value());
}

// Real catalogs with a rule of their own.
TEST(EmbeddedCatalogs, RomanianAndGermanVariants) {
  EXPECT_EQ(t("ro", "clean.files", {{"n", "101"}}), "101 de fișiere");
  EXPECT_EQ(t("ro", "clean.files", {{"n", "102"}}), "102 fișiere");
  EXPECT_EQ(t("ro", "clean.files", {{"n", "0"}}), "0 fișiere");
  EXPECT_EQ(t("de", "clean.files", {{"n", "1"}}), "1 Datei");
  EXPECT_EQ(t("de", "lang.auto"), "Automatisch (Systemsprache)");
}

}  // namespace
}  // namespace vond::i18n
