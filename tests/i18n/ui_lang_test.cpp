/*
 * Tests the language store. saved_lang reads a top-level "lang" from ui.json under HOME. save_lang
 * rewrites that file and then applies the language. apply_lang sets the current language from the
 * saved choice, then VOND_LANG, then the system list the caller passes, then "en". tr renders text
 * in the current language. The UiLang fixture puts each test in a fresh temporary HOME and gives
 * helpers to write, read and list the file; the table suites add WithParamInterface to it.
 * current_lang changes only through apply_lang or save_lang.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "i18n/i18n.hpp"
#include "tests/support/no_language.hpp"
#include "tests/support/odd_files.hpp"

namespace vond::i18n {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedFileSizeLimit;

// Each test gets an empty HOME, no VOND_LANG and an empty system list, so that nothing from the
// machine running the tests takes part.
class UiLang : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vond-i18n-XXXXXX";
    // mkdtemp fills in the X's of tmpl in place. If it fails, the assertion ends SetUp before HOME
    // is touched.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("VOND_LANG");
    // Reset to an empty list rather than to none; the table rows show that both fall back to "en".
    system_ = std::vector<std::string>{};
  }
  void TearDown() override {
    std::error_code ignored;
    // Owner rights are added back first so remove_all is not blocked by a mode a test set. Errors
    // go into ignored rather than throwing from TearDown.
    fs::permissions(home_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(home_, ignored);
  }

  // The system's list as the caller passes it in; empty unless a test sets it.
  void apply() { apply_lang(system_); }
  // save passes the same system list, because saving also applies the language and needs every
  // source.
  void save(std::optional<std::string_view> choice) { save_lang(choice, system_); }
  std::string dir() const { return home_ + "/Library/Application Support/Vond"; }
  std::string ui_path() const { return dir() + "/ui.json"; }
  void write_ui(const std::string& bytes) const {
    fs::create_directories(dir());
    // binary and trunc write the bytes exactly, so rows can plant invalid UTF-8 or an empty file.
    std::ofstream(ui_path(), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string read_ui() const {
    // Returns the file's bytes unchanged, so tests can compare the exact output of a save.
    std::ifstream in(ui_path(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::vector<std::string> files_in_dir() const {
    // Used to check that replacing ui.json leaves no other file beside it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
    return names;
  }

  std::string home_;
  // The list handed to apply_lang and save_lang; ApplyTable sets it per row before apply().
  PreferredLangs system_;
};

TEST(CurrentLang, IsEnglishBeforeTheLanguageIsFirstApplied) {
  // A fresh process, whatever other tests in this program did before.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(current_lang() == "en" ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// --- Reading the saved choice.

struct SavedCase {
  const char* name;
  std::optional<std::string> file;  // none: no ui.json
  std::optional<std::string> lang;  // none: no saved choice
};

class SavedLangTable : public UiLang, public ::testing::WithParamInterface<SavedCase> {};

// A row without a file leaves HOME empty, so saved_lang finds no ui.json at all.
TEST_P(SavedLangTable, ReadsTheLangMember) {
  if (GetParam().file) write_ui(*GetParam().file);
  auto got = saved_lang();
  if (!GetParam().lang) {
    EXPECT_FALSE(got.has_value()) << "gave " << *got;
  } else {
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, *GetParam().lang);
  }
}

// A choice is taken only from a top-level "lang" string that normalises to a supported code, in a
// document that parses whole as an object with valid UTF-8. With a repeated key, the last one
// wins.
INSTANTIATE_TEST_SUITE_P(
    UiJson, SavedLangTable,
    ::testing::Values(
        SavedCase{"missing", std::nullopt, std::nullopt},
        SavedCase{"code", R"({"lang": "ro"})", "ro"},
        SavedCase{"tag_normalised", R"({"lang": "DE-at"})", "de"},
        SavedCase{"other_members_around", "{\"theme\": \"dark\", \"lang\": \"uk\", \"x\": [1]}", "uk"},
        SavedCase{"white_space_around", "\n\t {\"lang\": \"fr\"} \r\n", "fr"},
        SavedCase{"repeated_key_last_wins", R"({"lang": "ro", "lang": "pl"})", "pl"},
        SavedCase{"auto", R"({"lang": "auto"})", std::nullopt},
        SavedCase{"empty_text", R"({"lang": ""})", std::nullopt},
        SavedCase{"unsupported", R"({"lang": "pt-BR"})", std::nullopt},
        SavedCase{"not_a_string", R"({"lang": 5})", std::nullopt},
        SavedCase{"null", R"({"lang": null})", std::nullopt},
        SavedCase{"nested_only", R"({"x": {"lang": "ro"}})", std::nullopt},
        SavedCase{"no_lang", R"({"theme": "dark"})", std::nullopt},
        SavedCase{"array", "[1, 2]", std::nullopt},
        SavedCase{"json_string", "\"ro\"", std::nullopt},
        SavedCase{"json_null", "null", std::nullopt},
        SavedCase{"empty_file", "", std::nullopt},
        SavedCase{"not_json", "{lang: ro}", std::nullopt},
        SavedCase{"trailing_characters", R"({"lang": "ro"} x)", std::nullopt},
        SavedCase{"invalid_utf8", "{\"lang\": \"ro\", \"x\": \"\xff\"}", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiLang, SavedLangReadsTheFileAfreshEachTime) {
  EXPECT_FALSE(saved_lang().has_value());
  write_ui(R"({"lang": "ro"})");
  // saved_lang caches nothing: each call rereads the file, and deleting it returns to none.
  EXPECT_EQ(saved_lang(), "ro");
  write_ui(R"({"lang": "hu"})");
  EXPECT_EQ(saved_lang(), "hu");
  fs::remove(ui_path());
  EXPECT_FALSE(saved_lang().has_value());
}

TEST_F(UiLang, SavedLangOfAFolderIsNone) {
  // A directory at the file's path reads as no choice, not as an error.
  fs::create_directories(ui_path());
  EXPECT_FALSE(saved_lang().has_value());
}

// Opened for reading, a FIFO would wait for a writer: the test would hang here.
TEST_F(UiLang, SavedLangOfAFifoOrAnOversizedFileIsNone) {
  fs::create_directories(dir());
  // Returning here at all shows saved_lang does not block on the FIFO.
  ASSERT_EQ(::mkfifo(ui_path().c_str(), 0600), 0);
  EXPECT_FALSE(saved_lang().has_value());
  fs::remove(ui_path());
  // The padding alone is 1,048,576 bytes. The file is rejected for its size even though its "lang"
  // is valid.
  write_ui(R"({"lang": "ro", "pad": ")" + std::string(1024 * 1024, 'x') + R"("})");
  EXPECT_FALSE(saved_lang().has_value());
}

// --- Saving a choice: the exact bytes written.

struct SaveCase {
  const char* name;
  std::optional<std::string> before;   // none: no ui.json
  std::optional<std::string> choice;   // none: automatic
  // The exact bytes ui.json must hold afterwards.
  const char* after;
};

class SaveLangTable : public UiLang, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveLangTable, WritesPrettyJsonWithoutFinalLineFeed) {
  if (GetParam().before) write_ui(*GetParam().before);
  // The string_view points into the row's string, which outlives the call.
  save(GetParam().choice ? std::optional<std::string_view>(*GetParam().choice) : std::nullopt);
  EXPECT_EQ(read_ui(), GetParam().after);
}

// Output uses a two-space indent and keeps member order, with a new "lang" appended last. No
// choice, "auto" or an unsupported choice all write "auto". Anything that is not a valid JSON
// object is replaced by a fresh object instead of merged.
INSTANTIATE_TEST_SUITE_P(
    UiJson, SaveLangTable,
    ::testing::Values(
        SaveCase{"new_file", std::nullopt, "ro", "{\n  \"lang\": \"ro\"\n}"},
        SaveCase{"new_member_goes_last", R"({"theme": "dark"})", "ro",
                 "{\n  \"theme\": \"dark\",\n  \"lang\": \"ro\"\n}"},
        SaveCase{"existing_member_keeps_its_place", R"({"lang": "en", "x": 1})", "de",
                 "{\n  \"lang\": \"de\",\n  \"x\": 1\n}"},
        SaveCase{"nested_members_kept", R"({"a": {"b": [1, {"c": true}], "d": {}}, "e": [], "lang": "ro"})", "fr",
                 "{\n  \"a\": {\n    \"b\": [\n      1,\n      {\n        \"c\": true\n      }\n    ],\n"
                 "    \"d\": {}\n  },\n  \"e\": [],\n  \"lang\": \"fr\"\n}"},
        SaveCase{"unsupported_choice_is_auto", std::nullopt, test::kNoLanguage, "{\n  \"lang\": \"auto\"\n}"},
        SaveCase{"automatic", R"({"lang": "ro"})", std::nullopt, "{\n  \"lang\": \"auto\"\n}"},
        SaveCase{"auto_text", R"({"lang": "ro"})", "auto", "{\n  \"lang\": \"auto\"\n}"},
        SaveCase{"choice_normalised", std::nullopt, "DE-at", "{\n  \"lang\": \"de\"\n}"},
        SaveCase{"array_replaced", "[1, 2]", "ro", "{\n  \"lang\": \"ro\"\n}"},
        SaveCase{"string_replaced", "\"x\"", "ro", "{\n  \"lang\": \"ro\"\n}"},
        SaveCase{"null_replaced", "null", "ro", "{\n  \"lang\": \"ro\"\n}"},
        SaveCase{"number_replaced", "12", "ro", "{\n  \"lang\": \"ro\"\n}"},
        SaveCase{"not_json_replaced", "{\"theme\": ", "ro", "{\n  \"lang\": \"ro\"\n}"},
        SaveCase{"invalid_utf8_replaced", "{\"theme\": \"\xff\"}", "ro", "{\n  \"lang\": \"ro\"\n}"},
        SaveCase{"empty_object", "{}", "it", "{\n  \"lang\": \"it\"\n}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiLang, OddFileReadsAsNoChoiceUntilSaved) {
  for (const char* odd : {"[1, 2]", "\"ro\""}) {
    // Each odd shape reads as none, and a save replaces it, so the next read finds "ro".
    write_ui(odd);
    EXPECT_FALSE(saved_lang().has_value()) << odd;
    save("ro");
    EXPECT_EQ(saved_lang(), "ro") << odd;
  }
}

TEST_F(UiLang, SaveAppliesTheLanguage) {
  save("pl");
  EXPECT_EQ(current_lang(), "pl");
  ::setenv("VOND_LANG", "fr_FR.UTF-8", 1);
  // Saving no choice stores "auto", so apply falls through to VOND_LANG and gives "fr". An
  // unsupported choice behaves the same way.
  save(std::nullopt);
  EXPECT_EQ(current_lang(), "fr");
  save(test::kNoLanguage);
  EXPECT_EQ(current_lang(), "fr");
}

// --- Computing the current language: saved choice, VOND_LANG, system list, "en".

struct ApplyCase {
  const char* name;
  // Contents of ui.json, or none for no file.
  std::optional<std::string> file;
  // Value for VOND_LANG, or none to leave it unset.
  std::optional<std::string> env;
  PreferredLangs system;
  const char* lang;
};

class ApplyTable : public UiLang, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyTable, FirstSourceThatNamesALanguageWins) {
  if (GetParam().file) write_ui(*GetParam().file);
  if (GetParam().env) ::setenv("VOND_LANG", GetParam().env->c_str(), 1);
  system_ = GetParam().system;
  apply();
  EXPECT_EQ(current_lang(), GetParam().lang);
}

using List = std::vector<std::string>;

// An unreadable file or "auto" falls through to VOND_LANG. An empty, unsupported or non-UTF-8
// variable falls through to the list. The list is tried in order, skipping unsupported tags, "C"
// and "POSIX". An empty or invalid UTF-8 tag stops the search and leaves "en".
INSTANTIATE_TEST_SUITE_P(
    Sources, ApplyTable,
    ::testing::Values(
        ApplyCase{"saved_beats_all", R"({"lang": "de"})", "fr_FR.UTF-8", List{"it-IT"}, "de"},
        ApplyCase{"auto_then_env", R"({"lang": "auto"})", "fr_FR.UTF-8", List{"it-IT"}, "fr"},
        ApplyCase{"unreadable_file_then_env", "{\"lang\": \"de\"} \xff", "ru", List{"it"}, "ru"},
        ApplyCase{"env_then_system", std::nullopt, std::nullopt, List{"zh-Hans-CN", "it-IT", "de-DE"}, "it"},
        ApplyCase{"unsupported_env_then_system", std::nullopt, "pt_BR.UTF-8", List{"de-DE"}, "de"},
        ApplyCase{"empty_env_then_system", std::nullopt, "", List{"hu-HU"}, "hu"},
        // Not UTF-8: the variable is passed over even though it starts with a code.
        ApplyCase{"invalid_utf8_env_ignored", std::nullopt, "fr_\xff", List{"de"}, "de"},
        ApplyCase{"invalid_utf8_tag_ends_search", std::nullopt, std::nullopt, List{"zh-CN", "\xff", "de"}, "en"},
        ApplyCase{"empty_tag_ends_search", std::nullopt, std::nullopt, List{"", "de"}, "en"},
        ApplyCase{"c_and_posix_passed_over", std::nullopt, std::nullopt, List{"C", "POSIX", "uk_UA"}, "uk"},
        ApplyCase{"no_supported_tag", std::nullopt, std::nullopt, List{"zh", "pt-BR"}, "en"},
        ApplyCase{"empty_list", std::nullopt, std::nullopt, List{}, "en"},
        ApplyCase{"no_list", std::nullopt, std::nullopt, std::nullopt, "en"},
        ApplyCase{"nothing_at_all", std::nullopt, "", std::nullopt, "en"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UiLang, ApplyIsTheOnlyWriter) {
  ::setenv("VOND_LANG", "ro", 1);
  apply();
  EXPECT_EQ(current_lang(), "ro");
  // Sources change; the current language follows only at the next apply.
  write_ui(R"({"lang": "es"})");
  // Writing the file directly bypasses save, so the new choice is visible to saved_lang at once.
  EXPECT_EQ(saved_lang(), "es");
  EXPECT_EQ(current_lang(), "ro");
  apply();
  EXPECT_EQ(current_lang(), "es");
}

// --- Replacing ui.json without losing it.

TEST_F(UiLang, NewFileGetsDefaultPermissionsLessTheMask) {
  // 027 masks group write and all bits for others: 0666 becomes 0640. The old mask is restored so
  // later tests are unaffected.
  mode_t old = ::umask(027);
  save("ro");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(ui_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(UiLang, ExistingFileKeepsItsPermissions) {
  write_ui(R"({"lang": "en"})");
  // An unusual mode, so the check below shows the replacement took the old file's mode and not the
  // umask default.
  ASSERT_EQ(::chmod(ui_path().c_str(), 0604), 0);
  save("ro");
  struct stat st {};
  ASSERT_EQ(::stat(ui_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(read_ui(), "{\n  \"lang\": \"ro\"\n}");
}

TEST_F(UiLang, SaveLeavesNoOtherFileBehind) {
  save("ro");
  save("de");
  // Two saves in a row: any file used while replacing ui.json is gone afterwards.
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"ui.json"});
}

TEST_F(UiLang, FailedWriteLeavesTheOldFileIntact) {
  const std::string before = "{\n  \"lang\": \"ro\",\n  \"note\": \"" + std::string(200, 'x') + "\"\n}";
  write_ui(before);
  // Files may not grow past 16 bytes: the new document cannot be written whole.
  {
    ScopedFileSizeLimit limit(16);
    // Checked so the test cannot pass just because no limit was set. The limit ends with this
    // scope, before the reads below.
    ASSERT_TRUE(limit.ok());
    save("de");
  }

  EXPECT_EQ(read_ui(), before);
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"ui.json"});
  // The language is applied anyway, from what the file still says.
  EXPECT_EQ(current_lang(), "ro");
}

TEST_F(UiLang, FileWeMayNotWriteStaysAsItIs) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  write_ui(R"({"lang": "ro"})");
  // A read-only file: save must leave its bytes alone, and the language still comes from "ro" in
  // it.
  ASSERT_EQ(::chmod(ui_path().c_str(), 0444), 0);
  save("de");
  EXPECT_EQ(read_ui(), R"({"lang": "ro"})");
  EXPECT_EQ(current_lang(), "ro");
}

TEST_F(UiLang, SymbolicLinkStaysALink) {
  const std::string real = home_ + "/dotfiles-ui.json";
  std::ofstream(real) << R"({"theme": "dark"})";
  fs::create_directories(dir());
  // ui.json is a link to a file elsewhere. The save must rewrite the target, keeping "theme", and
  // not replace the link with a plain file.
  fs::create_symlink(real, ui_path());
  save("it");
  EXPECT_TRUE(fs::is_symlink(ui_path()));
  std::ifstream in(real);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "{\n  \"theme\": \"dark\",\n  \"lang\": \"it\"\n}");
}

TEST_F(UiLang, ConcurrentSavesAlwaysLeaveOneCompleteDocument) {
  write_ui(R"({"theme": "dark", "lang": "en"})");
  const char* choices[] = {"ro", "de", "pl", "ru"};
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  // Reads in a loop during all the saves. Each snapshot must parse as an object that holds "theme"
  // and a supported "lang", so a missing, partly written or mixed file would count as a bad read.
  std::thread reader([&] {
    while (!done) {
      std::string bytes = read_ui();
      auto doc = parse_json(bytes);
      // A failed parse converts to false, so it counts as a bad read too.
      const Json* theme = doc ? doc->find("theme") : nullptr;
      const Json* lang = doc ? doc->find("lang") : nullptr;
      if (!theme || !lang || !lang->is_string() || !normalize_lang(lang->as_string())) ++bad_reads;
    }
  });
  std::vector<std::thread> writers;
  for (const char* choice : choices) {
    writers.emplace_back([this, choice] {
      // Four threads save 25 times each, all through the same fixture and the same directory.
      for (int i = 0; i < 25; ++i) save(choice);
    });
  }
  for (auto& w : writers) w.join();
  // Set only after every writer has joined, so the reader overlaps the whole run of saves.
  done = true;
  reader.join();

  EXPECT_EQ(bad_reads, 0);
  auto final_doc = parse_json(read_ui());
  ASSERT_TRUE(final_doc.ok());
  ASSERT_TRUE(final_doc->is_object());
  // Exactly "theme" and "lang": saves never duplicate the member or drop the other one.
  EXPECT_EQ(final_doc->as_object().size(), 2u);
  // The language applied last matches the file saved last.
  EXPECT_EQ(saved_lang(), current_lang());
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"ui.json"});
}

// --- Rendering in the current language.

TEST_F(UiLang, TrRendersValuesAndTakesTheLastOfARepeatedName) {
  ::setenv("VOND_LANG", "en", 1);
  // Sets English explicitly so the expected strings do not depend on what an earlier test applied.
  apply();
  EXPECT_EQ(tr("act.quarantine_n", {{"n", 3}}), "Quarantine (3)");
  // With "n" given twice, the later value 2 is used, and it picks the plural text "2 files".
  EXPECT_EQ(tr("clean.files", {{"n", 1}, {"n", 2}}), "2 files");
  EXPECT_EQ(tr("act.scan_stop", {{"percent", uint64_t{99}}}), "Stop scan (99%)");
  // Signed, unsigned, negative, the largest uint64 and text values all come out as their plain
  // text.
  EXPECT_EQ(tr("act.quarantine_n", {{"n", -4}}), "Quarantine (-4)");
  EXPECT_EQ(tr("act.quarantine_n", {{"n", UINT64_MAX}}), "Quarantine (18446744073709551615)");
  EXPECT_EQ(tr("act.quarantine_n", {{"n", "many"}}), "Quarantine (many)");
  EXPECT_EQ(tr("act.quarantine_n", {{"n", std::string("x")}}), "Quarantine (x)");
  EXPECT_EQ(tr("act.open"), "Open Vond");
}

TEST_F(UiLang, TrUsesTheCurrentLanguage) {
  ::setenv("VOND_LANG", "de", 1);
  apply();
  // tr with the int 2 must match t in German with the text "2": numbers become text before the
  // lookup in the current language.
  EXPECT_EQ(tr("clean.files", {{"n", 2}}), t("de", "clean.files", {{"n", "2"}}));
  EXPECT_EQ(tr("act.open"), t("de", "act.open"));
}

}  // namespace
}  // namespace vond::i18n
