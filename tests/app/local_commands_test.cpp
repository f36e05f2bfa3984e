/*
 * Tests the local commands the page invokes through the shell fixture. `i18n` reports the
 * language, the choice, the menu and the catalog. `set_lang` saves and applies a normalised
 * choice. `reveal` and `open_settings` start `/usr/bin/open` detached, and `system_info` builds
 * os, cpu and RAM from three scripted programs; `run_capture` and `downloads_dir` are covered too.
 * Each test drives a command with `invoke(name, args)` and checks the answer's ok flag, its text
 * and, where a program runs, the calls the scripted runner recorded. In these tests a program the
 * runner has no answer for fails to start with "No such file or directory".
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>

#include "app/local_commands.hpp"
#include "i18n/i18n.hpp"
#include "tests/support/no_language.hpp"
#include "support/app_fixture.hpp"

namespace vond::app {
namespace {

using platform::ProgramOutput;
using testing::ScopedEnv;

class LocalCommands : public testing::ShellTest {};

// Keys come back in the order the object yields them, so comparing this vector checks their order
// as well as which keys are present.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : object.as_object()) keys.push_back(k);
  return keys;
}

// --- i18n

TEST_F(LocalCommands, I18nWithNothingSaved) {
  auto a = invoke("i18n");
  ASSERT_TRUE(a && a->ok);
  Json v = testing::json(a->text);
  // The answer's keys come in a fixed order that is not alphabetical, and keys_of makes this
  // comparison order-sensitive.
  EXPECT_EQ(keys_of(v), (std::vector<std::string>{"lang", "choice", "langs", "strings"}));
  // With no saved choice the choice reads "auto" and the language resolves to English in this
  // fixture.
  EXPECT_EQ(v.find("lang")->as_string(), "en");
  EXPECT_EQ(v.find("choice")->as_string(), "auto");
  // Every language of the table as a [code, own name] pair, in menu order.
  std::string langs;
  // The expected text is built by hand so the exact serialisation is checked: the first row opens
  // with "[" and each later one with ",", so rows a and b give [["a","A"],["b","B"]] once the
  // closing "]" is added.
  for (const auto& row : i18n::kSupportedLangs)
    langs += std::string(langs.empty() ? "[" : ",") + "[\"" + std::string(row.code) + "\",\"" +
             std::string(row.native_name) + "\"]";
  EXPECT_EQ(v.find("langs")->dump(), langs + "]");
  // The whole English catalog, unrendered, keys in byte order.
  const auto& en = i18n::load_catalogs().at("en");
  const auto& strings = v.find("strings")->as_object();
  // The sizes must match first so the lockstep walk below cannot step past the catalog's end.
  ASSERT_EQ(strings.size(), en.size());
  // The catalog iterator advances alongside the answer's object, so the keys must match one for
  // one in the catalog's own order.
  auto it = en.begin();
  for (const auto& [key, text] : strings) {
    EXPECT_EQ(key, it->first);
    EXPECT_EQ(text.as_string(), it->second);
    ++it;
  }
}

TEST_F(LocalCommands, I18nFollowsTheSavedChoice) {
  // The saved value is in upper case, and apply_lang re-reads it before the command runs; both
  // lang and choice come back lower-cased.
  write_ui_json(R"({"lang": "DE"})");
  i18n::apply_lang({});
  Json v = testing::json(invoke("i18n")->text);
  EXPECT_EQ(v.find("lang")->as_string(), "de");
  EXPECT_EQ(v.find("choice")->as_string(), "de");
  const auto& de = i18n::load_catalogs().at("de");
  EXPECT_EQ(v.find("strings")->as_object().size(), de.size());
  // One key is compared against the German catalog to show the strings follow the resolved
  // language rather than English.
  EXPECT_EQ(v.find("strings")->find("ui.error")->as_string(), de.at("ui.error"));
}

TEST_F(LocalCommands, I18nCopiesPlaceholdersAndPluralVariantsUnrendered) {
  Json v = testing::json(invoke("i18n")->text);
  const Json& strings = *v.find("strings");
  const auto& en = i18n::load_catalogs().at("en");
  for (const auto& [key, text] : en) {
    // Plural variants (keys ending ".one") and any text with a brace placeholder must arrive byte
    // for byte, with nothing substituted or chosen.
    if (key.ends_with(".one") || text.find('{') != std::string::npos) {
      ASSERT_NE(strings.find(key), nullptr) << key;
      EXPECT_EQ(strings.find(key)->as_string(), text);
    }
  }
}

// --- set_lang

struct LangChoice {
  // The code sent to set_lang; saved is what saved_lang must report afterwards, where nullopt
  // means no saved choice.
  const char* code;
  std::optional<std::string_view> saved;
};
// Names each parameterised case by the code it sends.
void PrintTo(const LangChoice& c, std::ostream* os) { *os << '"' << c.code << '"'; }

class SetLang : public LocalCommands, public ::testing::WithParamInterface<LangChoice> {};

TEST_P(SetLang, SavesTheNormalisedChoiceAndAppliesIt) {
  // A different language and an unrelated key are already saved, so the test shows the new choice
  // replacing the old one.
  write_ui_json(R"({"lang": "fr", "other": 1})");
  // Json::dump quotes the code, so "de-AT" becomes {"code":"de-AT"}.
  std::string args = std::string(R"({"code":)") + Json(GetParam().code).dump() + "}";
  auto a = invoke("set_lang", args);
  ASSERT_TRUE(a && a->ok);
  EXPECT_EQ(a->text, "null");
  // Shows the normalisation: a region suffix is dropped and case is folded. "auto", the empty
  // string and the no-language code each clear the saved choice instead of saving it.
  EXPECT_EQ(i18n::saved_lang(), GetParam().saved);
  // Already applied when the answer comes, before the posted re-apply runs.
  Json v = testing::json(invoke("i18n")->text);
  // A cleared choice reads "auto" and then resolves to "en".
  EXPECT_EQ(v.find("choice")->as_string(), GetParam().saved.value_or("auto"));
  EXPECT_EQ(v.find("lang")->as_string(), GetParam().saved.value_or("en"));
  // Runs the re-apply that set_lang posted to the main queue, so it does not leak into a later
  // test.
  app.drain_main();
}

INSTANTIATE_TEST_SUITE_P(LocalCommands, SetLang,
                         ::testing::Values(LangChoice{"de", "de"}, LangChoice{"de-AT", "de"},
                                           LangChoice{"auto", std::nullopt}, LangChoice{"AUTO", std::nullopt},
                                           LangChoice{"", std::nullopt}, LangChoice{test::kNoLanguage, std::nullopt},
                                           LangChoice{"ro", "ro"}));

// Even when posting the re-apply fails, the answer is an ok null and the language is already
// current, because set_lang applied it before posting.
TEST_F(LocalCommands, SetLangAnswersNullWhenPostingFails) {
  app.set_posting_fails(true);
  auto a = invoke("set_lang", R"({"code":"it"})");
  ASSERT_TRUE(a && a->ok);
  EXPECT_EQ(a->text, "null");
  EXPECT_EQ(i18n::current_lang(), "it");
}

// --- reveal and open_settings

TEST_F(LocalCommands, RevealStartsOpenWithoutWaiting) {
  // An empty scripted answer lets the start of open succeed.
  runner.answer_text("/usr/bin/open", "");
  // The path need not exist: reveal hands it to open unchecked.
  auto a = invoke("reveal", R"({"path":"/Users/ana/does not exist.pdf"})");
  ASSERT_TRUE(a && a->ok);
  EXPECT_EQ(a->text, "null");
  auto calls = runner.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "/usr/bin/open");
  // The path stays a single argument, with its spaces unsplit.
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-R", "/Users/ana/does not exist.pdf"}));
  EXPECT_TRUE(calls[0].detached);
}

TEST_F(LocalCommands, RevealAnswersTheStartFailure) {
  // Starting any program now fails with EACCES, and the answer is the system's text with the errno
  // number appended.
  runner.set_missing_errno(EACCES);
  auto a = invoke("reveal", R"({"path":"/x"})");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text, "Permission denied (os error 13)");
}

struct SettingsUrl {
  const char* url;
  // Whether open must be started for this URL, rather than refused.
  bool opened;
};
void PrintTo(const SettingsUrl& s, std::ostream* os) { *os << '"' << s.url << '"'; }

class OpenSettings : public LocalCommands, public ::testing::WithParamInterface<SettingsUrl> {};

// The accepted form is a case-sensitive prefix that includes the colon, so the cases with an
// upper-case first letter, a leading space or no colon are refused, like other schemes and the
// empty string.
TEST_P(OpenSettings, OpensOnlySystemSettingsLinks) {
  runner.answer_text("/usr/bin/open", "");
  auto a = invoke("open_settings", std::string(R"({"url":)") + Json(GetParam().url).dump() + "}");
  ASSERT_TRUE(a);
  auto calls = runner.calls();
  if (GetParam().opened) {
    EXPECT_TRUE(a->ok);
    EXPECT_EQ(a->text, "null");
    ASSERT_EQ(calls.size(), 1u);
    // The URL is open's only argument, with no -R.
    EXPECT_EQ(calls[0].args, std::vector<std::string>{GetParam().url});
    EXPECT_TRUE(calls[0].detached);
  } else {
    EXPECT_FALSE(a->ok);
    // A refusal answers "refused" with ok false and starts nothing.
    EXPECT_EQ(a->text, "refused");
    EXPECT_TRUE(calls.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    LocalCommands, OpenSettings,
    ::testing::Values(
        SettingsUrl{"x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_AllFiles", true},
        SettingsUrl{"x-apple.systempreferences:", true},
        SettingsUrl{"X-apple.systempreferences:com.apple.preference.security", false},
        SettingsUrl{" x-apple.systempreferences:com.apple.preference.security", false},
        SettingsUrl{"x-apple.systempreferences", false}, SettingsUrl{"https://example.com/", false},
        SettingsUrl{"file:///Applications/Calculator.app", false}, SettingsUrl{"", false}));

TEST_F(LocalCommands, OpenSettingsAnswersTheStartFailure) {
  // Nothing is scripted for open, so the start fails with ENOENT.
  auto a = invoke("open_settings", R"({"url":"x-apple.systempreferences:com.apple.preference.security"})");
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text, "No such file or directory (os error 2)");
}

// --- system_info

struct Memory {
  // The text sysctl would print for hw.memsize; ram_gb is the value expected from it.
  const char* memsize;
  double ram_gb;
};
void PrintTo(const Memory& m, std::ostream* os) { *os << '"' << m.memsize << '"'; }

class RamSize : public ::testing::TestWithParam<Memory> {};

// The byte count is divided by 2^30 and rounded half away from zero: 9126805504 is exactly 8.5 GiB
// and gives 9, and 536870912 is exactly 0.5 GiB and gives 1.
TEST_P(RamSize, RoundsGibHalfAwayFromZero) { EXPECT_EQ(ram_gb_from(GetParam().memsize), GetParam().ram_gb); }

// A single leading plus is accepted. A bare sign, a minus, trailing or inner junk, two pluses,
// hex, and one past the 64-bit maximum all give 0. The maximum itself gives 2^34.
INSTANTIATE_TEST_SUITE_P(LocalCommands, RamSize,
                         ::testing::Values(Memory{"17179869184", 16.0}, Memory{"9126805504", 9.0},
                                           Memory{"8589934591", 8.0}, Memory{"536870912", 1.0},
                                           Memory{"536870911", 0.0}, Memory{"+17179869184", 16.0},
                                           Memory{"18446744073709551615", 17179869184.0},
                                           Memory{"18446744073709551616", 0.0}, Memory{"", 0.0}, Memory{"+", 0.0},
                                           Memory{"-", 0.0}, Memory{"-5", 0.0}, Memory{"12a", 0.0},
                                           Memory{"1 2", 0.0}, Memory{"++1", 0.0}, Memory{"0x10", 0.0}));

TEST_F(LocalCommands, SystemInfoFromTheThreePrograms) {
  // The scripted sysctl picks its answer by the key in its second argument: the byte count for
  // hw.memsize and a space-padded brand text for anything else.
  runner.answer_with("/usr/sbin/sysctl", [](const std::vector<std::string>& args) -> Result<ProgramOutput, int> {
    ProgramOutput o;
    o.success = true;
    o.exit_status = 0;
    o.out = args.at(1) == "hw.memsize" ? "17179869184\n" : "  Apple M2 Pro \n";
    return o;
  });
  runner.answer_text("/usr/bin/sw_vers", "14.5\n");
  auto a = invoke("system_info");
  ASSERT_TRUE(a && a->ok);
  // os is "macOS " plus the trimmed version, the cpu text is trimmed at both ends, and 2^34 bytes
  // give 16.0.
  EXPECT_EQ(a->text, R"({"os":"macOS 14.5","cpu":"Apple M2 Pro","ram_gb":16.0})");
  auto calls = runner.calls();
  // The calls come in the order memsize, then sw_vers, then the cpu brand.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-n", "hw.memsize"}));
  EXPECT_EQ(calls[1].program, "/usr/bin/sw_vers");
  EXPECT_EQ(calls[1].args, std::vector<std::string>{"-productVersion"});
  EXPECT_EQ(calls[2].args, (std::vector<std::string>{"-n", "machdep.cpu.brand_string"}));
}

TEST_F(LocalCommands, SystemInfoWithoutThePrograms) {
  auto a = invoke("system_info");
  ASSERT_TRUE(a && a->ok);
  // Without the programs the command still succeeds: os keeps its prefix with an empty version,
  // cpu is empty and ram_gb is 0.0.
  EXPECT_EQ(a->text, R"({"os":"macOS ","cpu":"","ram_gb":0.0})");
}

// --- run_capture

TEST_F(LocalCommands, RunCaptureTrimsAndRepairsTheOutputOnly) {
  // Exit status 3 and text on stderr are scripted, yet run_capture still returns stdout, ignoring
  // the status and stderr.
  runner.answer_text("/bin/p", "\xc2\xa0\t ok \xff text\n\xe3\x80\x80", 3, "warning on stderr");
  // The bytes before "ok" and after "text" are trimmed, the inner spaces are kept, and the invalid
  // byte is replaced by a three-byte sequence.
  EXPECT_EQ(run_capture("/bin/p", {"a"}), "ok \xef\xbf\xbd text");
  // A program that cannot start gives an empty string, not an error.
  EXPECT_EQ(run_capture("/bin/missing", {}), "");
  runner.answer_text("/bin/blank", " \n\r\n");
  // Output made only of spaces and line ends trims to empty.
  EXPECT_EQ(run_capture("/bin/blank", {}), "");
}

// --- downloads_dir

struct Home {
  // nullopt means HOME is unset for the case.
  std::optional<std::string> home;
  const char* answer;
};
void PrintTo(const Home& h, std::ostream* os) { *os << (h.home ? *h.home : "<unset>"); }

class DownloadsDir : public LocalCommands, public ::testing::WithParamInterface<Home> {};

TEST_P(DownloadsDir, JoinsHome) {
  // ScopedEnv sets or unsets HOME for this test and restores it afterwards.
  ScopedEnv h("HOME", GetParam().home);
  auto a = invoke("downloads_dir");
  ASSERT_TRUE(a && a->ok);
  EXPECT_EQ(a->text, GetParam().answer);
}

// A trailing slash is not doubled, an empty HOME gives the relative "Downloads", an invalid byte
// is replaced, and an unset HOME answers null.
INSTANTIATE_TEST_SUITE_P(LocalCommands, DownloadsDir,
                         ::testing::Values(Home{"/Users/ana", R"("/Users/ana/Downloads")"},
                                           Home{"/Users/ana/", R"("/Users/ana/Downloads")"},
                                           Home{"", R"("Downloads")"}, Home{"/Users/\xff", "\"/Users/\xef\xbf\xbd/Downloads\""},
                                           Home{std::nullopt, "null"}));

}  // namespace
}  // namespace vond::app
