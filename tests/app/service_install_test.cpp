/*
 * Tests the install_service command, the escaping helpers it uses, and pick_path with its
 * URL-to-path conversion. make_bundle lays out an application folder and points the fixture's
 * executable path at the tray program inside, so install_service looks for `vond` beside it. The
 * install script is handed to a scripted osascript, and each failure is checked by its answer
 * text: a missing program, a cancellation, osascript's stderr, or a start failure. The pick_path
 * tests queue dialog results and check both the answer and the folder flag and title the dialog
 * was asked with.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "app/service_install.hpp"
#include "base/file_io.hpp"
#include "i18n/i18n.hpp"
#include "support/app_fixture.hpp"

namespace vond::app {
namespace {

using platform::PickedPath;
using platform::PickedUrl;

class InstallService : public testing::ShellTest {
 protected:
  // An application folder with the program in it, and `vond` beside it when with_service.
  std::string make_bundle(const std::string& folder_name, bool with_service) {
    // Returns the path of `vond` even when it is not created, so the missing-program test can look
    // for it in the error.
    std::string macos = dir.path() + "/" + folder_name + "/Contents/MacOS";
    std::filesystem::create_directories(macos);
    // Empty files are enough; only ShellRunsExactly gives `vond` real content.
    std::ofstream(macos + "/vond-tray") << "";
    if (with_service) std::ofstream(macos + "/vond") << "";
    app.set_executable_path(macos + "/vond-tray");
    return macos + "/vond";
  }
  // The arguments are the exit status, stdout and stderr, in that order.
  void osascript_answers(int status, std::string out, std::string err) {
    runner.answer_text("/usr/bin/osascript", std::move(out), status, std::move(err));
  }
};

TEST_F(InstallService, MissingServiceProgramStartsNothing) {
  std::string service = make_bundle("Vond.app", false);
  auto a = invoke("install_service");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text, i18n::tr("install.missing", {{"path", service}}));
  // The error names the expected path, and no program is started.
  EXPECT_NE(a->text.find(service), std::string::npos);
  EXPECT_TRUE(runner.calls().empty());
}

TEST_F(InstallService, SuccessRunsTheScriptThroughOsascript) {
  std::string service = make_bundle("Vond.app", true);
  osascript_answers(0, "service installed\n", "");
  auto a = invoke("install_service");
  ASSERT_TRUE(a && a->ok) << a->text;
  // On success the answer is the translated install.done text as a JSON string.
  EXPECT_EQ(a->text, Json(i18n::tr("install.done")).dump());
  auto calls = runner.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, "/usr/bin/osascript");
  // Not detached, because the command needs osascript's status and stderr once it exits.
  EXPECT_FALSE(calls[0].detached);
  ASSERT_EQ(calls[0].args.size(), 2u);
  EXPECT_EQ(calls[0].args[0], "-e");
  // The path is single-quoted for the shell, 2>&1 folds its errors into the output, and the prompt
  // is escaped for AppleScript.
  EXPECT_EQ(calls[0].args[1], "do shell script \"'" + service +
                                  "' service install 2>&1\" with administrator privileges with prompt \"" +
                                  applescript_escape(i18n::tr("install.prompt")) + "\"");
}

struct Failure {
  const char* err;
  // Exactly one of key and answer is set in each case.
  const char* key;     // the answer is tr(key), or
  const char* answer;  // this text
};
void PrintTo(const Failure& f, std::ostream* os) { *os << f.err; }

class InstallFailures : public InstallService, public ::testing::WithParamInterface<Failure> {};

TEST_P(InstallFailures, AnswerTheirText) {
  make_bundle("Vond.app", true);
  // Exit status 1 with stdout that must not appear in the answer: only stderr is read.
  osascript_answers(1, "out is not used", GetParam().err);
  auto a = invoke("install_service");
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text, GetParam().key ? i18n::tr(GetParam().key) : std::string(GetParam().answer));
}

INSTANTIATE_TEST_SUITE_P(
    InstallService, InstallFailures,
    ::testing::Values(Failure{"0:150: execution error: User canceled. (-128)\n", "install.cancelled", nullptr},
                      Failure{"-128", "install.cancelled", nullptr},
                      Failure{"\n  0:150: execution error: vond: cannot write the agent (1)\n\n", nullptr,
                              "0:150: execution error: vond: cannot write the agent (1)"},
                      Failure{"bad \xff byte\n", nullptr, "bad \xef\xbf\xbd byte"},
                      Failure{"", nullptr, ""}));

TEST_F(InstallService, AnswersTheCancellationInTheCurrentLanguage) {
  make_bundle("Vond.app", true);
  osascript_answers(1, "", "execution error: User canceled. (-128)");
  // The cancellation text follows a language saved just before the command runs.
  i18n::save_lang("de", {});
  auto a = invoke("install_service");
  EXPECT_EQ(a->text, i18n::t("de", "install.cancelled"));
}

TEST_F(InstallService, OsascriptThatCannotStart) {
  make_bundle("Vond.app", true);
  auto a = invoke("install_service");
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text, "No such file or directory (os error 2)");
}

TEST_F(InstallService, ExecutablePathUnknown) {
  // When the executable path itself fails, the answer is the system text and nothing runs.
  app.set_executable_path(err(ENOENT));
  auto a = invoke("install_service");
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text, "No such file or directory (os error 2)");
  EXPECT_TRUE(runner.calls().empty());
}

TEST(InstallScript, EscapesForTheShellThenForAppleScript) {
  // applescript_escape puts a backslash before each backslash and double quote, and shell_quote
  // wraps in single quotes, turning an inner quote into '\''.
  EXPECT_EQ(applescript_escape(R"(a\b"c)"), R"(a\\b\"c)");
  EXPECT_EQ(shell_quote("it's"), R"('it'\''s')");
  EXPECT_EQ(install_script("/A/Vond.app/Contents/MacOS/vond", "Vond wants \"admin\""),
            R"(do shell script "'/A/Vond.app/Contents/MacOS/vond' service install 2>&1" with administrator )"
            R"(privileges with prompt "Vond wants \"admin\"")");
  // Shell quoting comes first and AppleScript escaping covers the whole command, so the '\'' from
  // the quote in the path reaches the script as '\\''.
  EXPECT_EQ(install_script(R"(/A/x"y\z'$`/vond)", "p"),
            R"(do shell script "'/A/x\"y\\z'\\''$`/vond' service install 2>&1" with administrator privileges )"
            R"(with prompt "p")");
}

// Reads the string literal that follows `prefix` in script as AppleScript would.
std::string applescript_literal(const std::string& script, const std::string& prefix) {
  size_t i = script.find(prefix);
  EXPECT_NE(i, std::string::npos);
  std::string out;
  for (i += prefix.size(); i < script.size() && script[i] != '"'; ++i) {
    if (script[i] == '\\') ++i;
    out.push_back(script[i]);
  }
  return out;
}

TEST_F(InstallService, ShellRunsExactlyTheServiceProgramWhateverItsPathHolds) {
  // $, backquote, quotes and a backslash in a folder name: the shell must expand none of them.
  std::string service = make_bundle("Vo$HOME`id`'n\"d\\ x.app", true);
  std::string marker = dir.path() + "/ran";
  {
    std::ofstream script(service);
    // printf writes each argument followed by "|", so "service install" is recorded as
    // service|install|.
    script << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << marker << "'\n";
  }
  ::chmod(service.c_str(), 0755);
  osascript_answers(0, "", "");
  ASSERT_TRUE(invoke("install_service")->ok);
  std::string command = applescript_literal(runner.calls().at(0).args.at(1), "do shell script \"");
  ASSERT_EQ(command.substr(command.size() - std::string(" service install 2>&1").size()), " service install 2>&1");

  // What the service's shell receives, run by a real shell.
  int status = std::system(("/bin/sh -c " + shell_quote(command)).c_str());
  EXPECT_EQ(status, 0);
  std::ifstream ran(marker);
  std::string args((std::istreambuf_iterator<char>(ran)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, "service|install|");
}

// --- pick_path

class PickPath : public testing::ShellTest {};

TEST_F(PickPath, AFileWithTheFileTitle) {
  dialogs.queue(PickedPath{"/Users/ana/My File.pdf"});
  auto a = invoke("pick_path", R"({"folder":false})");
  ASSERT_TRUE(a && a->ok);
  EXPECT_EQ(a->text, R"("/Users/ana/My File.pdf")");
  auto asked = dialogs.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].folder);
  // A file pick uses the act.scan_file title; a folder pick uses act.scan_folder.
  EXPECT_EQ(asked[0].title, i18n::tr("act.scan_file"));
}

TEST_F(PickPath, AFolderWithTheFolderTitle) {
  dialogs.queue(PickedPath{"/Users/ana/Proiecte \xff"});
  auto a = invoke("pick_path", R"({"folder":true})");
  // The invalid byte in the picked path is replaced in the answer.
  EXPECT_EQ(a->text, "\"/Users/ana/Proiecte \xef\xbf\xbd\"");
  auto asked = dialogs.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].folder);
  EXPECT_EQ(asked[0].title, i18n::tr("act.scan_folder"));
}

TEST_F(PickPath, CancelAnswersNull) {
  // No queued result stands for a cancelled dialog, which answers an ok null.
  auto a = invoke("pick_path", R"({"folder":false})");
  ASSERT_TRUE(a && a->ok);
  EXPECT_EQ(a->text, "null");
}

TEST_F(PickPath, AUrlOfALocalFile) {
  dialogs.queue(PickedUrl{"file:///Users/ana/a%20b%C3%A9.txt"});
  // A file URL is percent-decoded into a UTF-8 path, while a URL with a remote host answers null.
  EXPECT_EQ(invoke("pick_path", R"({"folder":false})")->text, R"("/Users/ana/a bé.txt")");
  dialogs.queue(PickedUrl{"smb://server/share/x"});
  EXPECT_EQ(invoke("pick_path", R"({"folder":false})")->text, "null");
}

struct UrlCase {
  const char* url;
  std::optional<std::string> path;
};
void PrintTo(const UrlCase& u, std::ostream* os) { *os << u.url; }

class LocalPathOfUrl : public ::testing::TestWithParam<UrlCase> {};

// Only an empty, or case-insensitively "localhost", host yields a path, and any scheme with an
// empty authority also counts. Escapes that are malformed stay literal, %2F becomes a slash, and
// the query and fragment are dropped.
TEST_P(LocalPathOfUrl, KeepsOnlyLocalPaths) { EXPECT_EQ(local_path_text_of_any_url(GetParam().url), GetParam().path); }

INSTANTIATE_TEST_SUITE_P(
    PickPath, LocalPathOfUrl,
    ::testing::Values(UrlCase{"file:///tmp/a%20b", "/tmp/a b"}, UrlCase{"file://localhost/tmp/x", "/tmp/x"},
                      UrlCase{"file://LocalHost/tmp/x", "/tmp/x"}, UrlCase{"file:/tmp/x", "/tmp/x"},
                      UrlCase{"x-other:///y", "/y"}, UrlCase{"file:///a%2Fb", "/a/b"},
                      UrlCase{"file:///a%zz%4", "/a%zz%4"}, UrlCase{"file:///%FF", "/\xef\xbf\xbd"},
                      UrlCase{"file:///a?q=1#frag", "/a"}, UrlCase{"file://server/share", std::nullopt},
                      UrlCase{"https://example.com/x", std::nullopt}, UrlCase{"mailto:ana@example.com", std::nullopt},
                      UrlCase{"file://localhost", std::nullopt}, UrlCase{"no-scheme", std::nullopt}));

}  // namespace
}  // namespace vond::app
