// The catalogs as built into the program: same keys everywhere, the plural variants of each
// language, the same placeholders, and every key the native side names.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "i18n/i18n.hpp"

namespace vond::i18n {
namespace {

// Keys that exist only as plural variants. The tests below expect no plain entry for any of them,
// and exactly the variants that the language's plural rule asks for.
const std::array<std::string_view, 16> kStems = {
    "menu.status_pending", "notif.scan_clean", "notif.scan_found", "ui.pending_hero",
    "ui.ok_sub",           "ui.mail_scanned",  "ev.paused",        "ev.volume_scanned",
    "ev.scan_done",        "dash.rt_on",       "clean.to_remove",  "clean.removed",
    "clean.files",         "clean.errors",     "tools.uninstalled", "tools.leftovers"};

// The variants a catalog carries for each stem, by its language's plural rule.
std::vector<std::string_view> suffixes_of(std::string_view lang) {
  // The language's row in kSupportedLangs picks the suffix set, so a new PluralRule must get a
  // case here.
  for (const SupportedLang& row : kSupportedLangs) {
    if (row.code != lang) continue;
    switch (row.plural) {
      case PluralRule::one:
      case PluralRule::zero_one:
        return {"one", "other"};
      case PluralRule::romanian:
        return {"one", "few", "other"};
      case PluralRule::polish:
      case PluralRule::east_slavic:
        return {"one", "few", "many"};
    }
  }
  // A code with no row gives no suffixes, and HasTheKeysOfItsPluralRule then fails for that
  // language.
  return {};
}

// The stem must be followed by a dot and at least one more character. "clean.files.one" and even
// "clean.files.zero" count as variants, while "clean.files" and "clean.filesx" do not.
bool is_plural_variant(std::string_view key) {
  for (auto stem : kStems)
    if (key.size() > stem.size() && key.substr(0, stem.size()) == stem && key[stem.size()] == '.') return true;
  return false;
}

// Each name in braces made of letters, digits or underscores, each counted once. "{a} and {a}"
// gives {"a"}, and "{{a}}" also gives {"a"}. The regex is built once and shared by every call.
std::set<std::string> placeholders(const std::string& text) {
  static const std::regex re("\\{([A-Za-z0-9_]+)\\}");
  std::set<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.insert((*it)[1]);
  return out;
}

// Every key except plural variants, so languages with different plural rules can be compared key
// for key.
std::set<std::string> plain_keys(const Catalog& c) {
  std::set<std::string> out;
  for (const auto& [k, v] : c)
    if (!is_plural_variant(k)) out.insert(k);
  return out;
}

class EveryLanguage : public ::testing::TestWithParam<std::string_view> {};

TEST_P(EveryLanguage, HasTheKeysOfItsPluralRule) {
  const auto& cats = load_catalogs();
  auto lang = GetParam();
  ASSERT_TRUE(cats.count(lang));
  const Catalog& c = cats.at(lang);
  const auto wanted = suffixes_of(lang);
  ASSERT_FALSE(wanted.empty()) << lang;
  // Apart from plural variants, each language must hold exactly the English keys, no more and no
  // fewer.
  EXPECT_EQ(plain_keys(c), plain_keys(cats.at(kEnglish)));
  for (auto stem : kStems) {
    EXPECT_FALSE(c.count(std::string(stem))) << stem;
    for (auto suffix : {"one", "few", "many", "other"}) {
      std::string key = std::string(stem) + "." + suffix;
      bool expected = std::find(wanted.begin(), wanted.end(), suffix) != wanted.end();
      EXPECT_EQ(c.count(key) == 1, expected) << key;
    }
  }
  // A variant is one of its rule's suffixes, nothing else ("clean.files.zero").
  for (const auto& [k, v] : c) {
    if (!is_plural_variant(k)) continue;
    auto suffix = std::string_view(k).substr(k.rfind('.') + 1);
    EXPECT_NE(std::find(wanted.begin(), wanted.end(), suffix), wanted.end()) << lang << " " << k;
  }
  // An empty text would render as nothing instead of falling back.
  for (const auto& [k, v] : c) EXPECT_FALSE(v.empty()) << k;
}

// For each count from 0 to 200, the variant the rule chooses must exist. t returns the stem itself
// when nothing is found, so the rendered text must differ from the stem and show the number.
TEST_P(EveryLanguage, EveryStemFindsATextOfItsOwnForEveryCount) {
  auto lang = GetParam();
  for (auto stem : kStems) {
    for (int n = 0; n <= 200; ++n) {
      auto text = lookup(lang, stem, {{"n", std::to_string(n)}});
      ASSERT_TRUE(text.has_value()) << lang << " " << stem << " n=" << n;
      std::string rendered = t(lang, stem, {{"n", std::to_string(n)}});
      EXPECT_NE(rendered, stem);
      EXPECT_NE(rendered.find(std::to_string(n)), std::string::npos) << lang << " " << stem << " n=" << n;
    }
  }
}

TEST_P(EveryLanguage, PlaceholdersMatchEnglish) {
  const auto& cats = load_catalogs();
  auto lang = GetParam();
  const Catalog& en = cats.at("en");
  for (const auto& [key, text] : cats.at(lang)) {
    if (is_plural_variant(key)) {
      // English has only "one" and "other", so every variant of a stem is checked against the
      // English ".other" text.
      std::string stem = key.substr(0, key.rfind('.'));
      EXPECT_EQ(placeholders(text), placeholders(en.at(stem + ".other"))) << lang << " " << key;
    } else {
      EXPECT_EQ(placeholders(text), placeholders(en.at(key))) << lang << " " << key;
    }
  }
}

// Also requires every English "menu." key that is not a plural variant.
TEST_P(EveryLanguage, HoldsEveryKeyTheNativeSideNames) {
  static const char* const kNamed[] = {
      "lang.auto", "act.open", "act.quarantine", "act.journal", "act.cleaner", "act.scan_downloads",
      "act.scan_mail", "act.scan_file", "act.scan_folder", "act.scan_full", "act.mail_protection", "act.pause",
      "act.pause_30", "act.pause_60", "act.pause_180", "act.resume", "act.language", "act.update", "act.quit",
      "menu.connecting", "time.min", "time.hm", "act.quarantine_n", "act.scan_stop", "notif.scanning",
      "notif.scan_done", "notif.scan_cancelled", "notif.threat", "notif.detection", "notif.pending",
      "notif.quarantined", "notif.failed", "notif.alert", "notif.mail_alert", "notif.mail_body", "notif.error",
      "target.downloads", "install.prompt", "install.done", "install.cancelled", "install.missing",
      "err.daemon_down", "clean.app.system", "tools.app_running"};
  const Catalog& c = load_catalogs().at(GetParam());
  for (auto key : kNamed) EXPECT_TRUE(c.count(key)) << GetParam() << " " << key;
  for (const auto& [k, v] : load_catalogs().at("en")) {
    if (k.rfind("menu.", 0) == 0 && !is_plural_variant(k)) {
      EXPECT_TRUE(c.count(k)) << k;
    }
  }
}

// Each language code becomes the test's name, so a failure names the language.
INSTANTIATE_TEST_SUITE_P(Catalogs, EveryLanguage, ::testing::ValuesIn(kLangCodes),
                         [](const auto& info) { return std::string(info.param); });

TEST(Catalogs, KnownTexts) {
  EXPECT_EQ(t("en", "err.daemon_down"),
            "the Vond service is not running (start `vond watch` or install the service with `sudo vond "
            "service install`)");
  // The expected text is built from the Polish ".many" entry with 12 put in for {n}. This checks
  // that 12 picks "many" without tying the test to the wording.
  EXPECT_EQ(t("pl", "menu.status_pending", {{"n", "12"}}),
            [] {
              std::string s(*lookup("pl", "menu.status_pending.many", {}));
              return s.replace(s.find("{n}"), 3, "12");
            }());
  EXPECT_EQ(t("de", "lang.auto"), "Automatisch (Systemsprache)");
  // Romanian inserts "de" for 20 but not for 19.
  EXPECT_EQ(t("ro", "clean.files", {{"n", "20"}}), "20 de fișiere");
  EXPECT_EQ(t("ro", "clean.files", {{"n", "19"}}), "19 fișiere");
  // Russian picks "one" for 21.
  EXPECT_EQ(t("ru", "clean.files", {{"n", "21"}}), "21 файл");
  EXPECT_EQ(t("ru", "time.hm", {{"h", "1"}, {"m", "5"}}), "1 ч 5 мин");
  // Hashes, not signatures: next to the rules, "sygnatury" would read as all detection signatures.
  EXPECT_EQ(t("pl", "ui.defs_sub", {{"hashes", "5"}, {"rules", "2"}}), "skróty: 5 · reguły: 2");
  EXPECT_EQ(t("pl", "cli.defs_value", {{"version", "7"}, {"hashes", "5"}, {"rules", "2"}, {"domains", "3"}}),
            "7 · skróty: 5 · reguły: 2 · domeny: 3");
}

}  // namespace
}  // namespace vond::i18n
