/*
 * Tests the reading of launchd job property lists, the listing of job files, print-disabled
 * parsing, codesign authorities, unusual locations, the uid from id, and the entry points
 * startup_list and startup_toggle. StartupTest makes a home and a system root with non-ASCII
 * names, points HOME and the system root at them, and installs a FakeRunner that records every
 * call and starts nothing unanswered. startup_list is expected to run id, then print-disabled for
 * gui/<uid> and system, then codesign once per existing program. startup_toggle acts only on a
 * readable job directly in the user's LaunchAgents folder, reached through no link, with an
 * exactly held label.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "base/text.hpp"
#include "tests/tools/support/app_fixture.hpp"
#include "tests/tools/support/binary_plist.hpp"
#include "platform/fake/fake_runner.hpp"
#include "support/tool_fixture.hpp"
#include "tools/plist.hpp"
#include "tools/roots.hpp"
#include "tools/startup_items.hpp"

namespace vond::tools {
namespace {

using namespace testing;
using platform::FakeRunner;
using platform::ProgramOutput;

// The fake matches programs by these exact paths and calls_of prints them, so they must equal the
// paths the code runs.
constexpr const char* kLaunchctl = "/bin/launchctl";
constexpr const char* kCodesign = "/usr/bin/codesign";
constexpr const char* kId = "/usr/bin/id";

// Escapes only the three characters that would end or open markup inside element text. Every other
// byte, carriage returns and invalid UTF-8 included, reaches the file raw.
std::string xml_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// One launchd job as a property list; `extra` is added inside the dict as it is.
struct Job {
  // Unset leaves out the Label key, so readers fall back to the file's stem.
  std::optional<std::string> label = std::nullopt;
  std::optional<std::string> program = std::nullopt;
  // ProgramArguments is written only when this is non-empty, so an empty list and a missing key
  // produce the same file.
  std::vector<std::string> args = {};
  // Unset leaves out Disabled; false writes an explicit false.
  std::optional<bool> disabled = std::nullopt;
  std::string extra = {};
};

// Keys go in a fixed order with `extra` after them, and RunAtLoad true always closes the dict. So
// even Job{} gives a dictionary with one key: a job with no label.
std::string job_xml(const Job& j) {
  std::string body = "<dict>\n";
  if (j.label) body += "<key>Label</key><string>" + xml_escape(*j.label) + "</string>\n";
  if (j.program) body += "<key>Program</key><string>" + xml_escape(*j.program) + "</string>\n";
  if (!j.args.empty()) {
    body += "<key>ProgramArguments</key><array>\n";
    for (const auto& a : j.args) body += "<string>" + xml_escape(a) + "</string>\n";
    body += "</array>\n";
  }
  if (j.disabled) body += std::string("<key>Disabled</key>") + (*j.disabled ? "<true/>" : "<false/>") + "\n";
  body += j.extra + "<key>RunAtLoad</key><true/>\n</dict>";
  // The declaration names UTF-8; one case replaces that name to test a declared code page.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}


// The uid expected whenever the output of id is not used.
std::string my_uid() { return std::to_string(::getuid()); }

// Each argument is bracketed so that empty arguments and spaces stay visible, e.g. "/bin/launchctl
// [print-disabled] [gui/501]".
std::string argv_of(const FakeRunner::Call& c) {
  std::string s = c.program;
  for (const auto& a : c.args) s += " [" + a + "]";
  return s;
}

std::vector<std::string> calls_of(const FakeRunner& runner) {
  std::vector<std::string> out;
  for (const auto& c : runner.calls()) out.push_back(argv_of(c));
  return out;
}

// Builds an answer for answer_with callbacks; success follows status 0 alone.
ProgramOutput output(std::string out, int status = 0, std::string err = {}) {
  ProgramOutput o;
  o.exit_status = status;
  o.success = status == 0;
  o.out = std::move(out);
  o.err = std::move(err);
  return o;
}

// A home folder and a system root with non-ASCII names, and a fake runner that knows no program.
class StartupTest : public ::testing::Test {
 public:
  // Members are built in declaration order: tree comes first, so the paths below it can be derived
  // from it. HOME and the system root are set before the fake runner is installed. Only the user's
  // LaunchAgents folder is made here.
  StartupTest()
      : home(tree / "h\xC3\xB4me"),
        root(tree / "r\xC3\xB6\xC3\xB6t"),
        user_agents(home + "/Library/LaunchAgents"),
        agents(root + "/Library/LaunchAgents"),
        daemons(root + "/Library/LaunchDaemons"),
        home_env("HOME", home),
        scoped_root(root),
        scoped_runner(runner) {
    make_dirs(user_agents);
  }
  void write_job(const std::string& path, const Job& job, bool binary = false) {
    // With binary set, the same XML is converted, so both forms carry the same keys.
    write_file(path, binary ? testing::binary_of_xml(job_xml(job)) : job_xml(job));
  }
  // launchctl answering print-disabled per domain; other subcommands through `rest`.
  void launchctl(std::map<std::string, std::string> disabled, std::function<ProgramOutput(const std::vector<std::string>&)> rest = {}) {
    // A domain missing from `disabled` answers status 113 with "Bad request.", as when launchctl
    // refuses it. Any other subcommand goes to `rest`, or succeeds with no output when no `rest`
    // is given.
    runner.answer_with(kLaunchctl, [disabled, rest](const std::vector<std::string>& args) -> Result<ProgramOutput, int> {
      if (args.size() == 2 && args[0] == "print-disabled") {
        auto it = disabled.find(args[1]);
        if (it == disabled.end()) return output("", 113, "Bad request.\n");
        return output(it->second);
      }
      if (rest) return rest(args);
      return output("");
    });
  }

  // The order of these members is the order of construction, which the constructor relies on.
  TempTree tree;
  std::string home, root, user_agents, agents, daemons;
  ScopedEnv home_env;
  ScopedSystemRoot scoped_root;
  FakeRunner runner;
  platform::ScopedProgramRunner scoped_runner;
};

// ---------------------------------------------------------------------------------------------
// Labels, stems and the fields of one job

struct PlistCase {
  const char* name;
  std::string file;     // below the fixture's folder
  std::string content;  // the file's bytes
  std::string expected; // "label|arg,arg|program or -|disabled", or "none"
};
std::ostream& operator<<(std::ostream& os, const PlistCase& c) { return os << c.name; }

// Joins the shown text of each field into "label|args|program|state", with "-" for a missing
// program, so each case compares one string.
std::string describe(const std::optional<LaunchPlist>& p) {
  if (!p) return "none";
  std::string args;
  for (size_t i = 0; i < p->program_arguments.size(); ++i) args += (i ? "," : "") + p->program_arguments[i].shown;
  return p->label.shown + "|" + args + "|" + (p->program ? p->program->shown : "-") + "|" +
         (p->disabled ? "disabled" : "enabled");
}

class LaunchPlistFields : public ::testing::TestWithParam<PlistCase> {};

TEST_P(LaunchPlistFields, ReadsLabelProgramAndDisabled) {
  TempTree tree;
  // The file name is part of each case because it supplies the stem that a missing label falls
  // back to.
  write_file(tree / GetParam().file, GetParam().content);
  EXPECT_EQ(describe(read_launch_plist(tree / GetParam().file)), GetParam().expected);
}

// The stem is the file name with one trailing ".plist" removed, except that a name that is only
// ".plist" is kept whole: "..plist" gives "." and "a.b.c.plist" gives "a.b.c". A Label that is not
// a string falls back to the stem, while an empty string is kept. Program wins over the first
// argument, non-string arguments are skipped, and only a boolean true Disabled disables. A root
// other than a dictionary, broken input and empty input all give none.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchPlistFields,
    ::testing::Values(
        PlistCase{"label_string", "x.plist", job_xml({.label = "com.example.real"}), "com.example.real||-|enabled"},
        PlistCase{"no_label_gives_stem", "com.example.agent.plist", job_xml({}), "com.example.agent||-|enabled"},
        PlistCase{"no_label_binary", "com.example.agent.plist", testing::binary_of_xml(job_xml({})), "com.example.agent||-|enabled"},
        PlistCase{"label_not_a_string_gives_stem", "com.example.n.plist",
                  job_xml({.extra = "<key>Label</key><integer>7</integer>"}), "com.example.n||-|enabled"},
        PlistCase{"empty_label_is_kept", "stem.plist", job_xml({.label = ""}), "||-|enabled"},
        PlistCase{"stem_of_name_without_extension", "agent", job_xml({}), "agent||-|enabled"},
        PlistCase{"stem_of_leading_dot_name", ".plist", job_xml({}), ".plist||-|enabled"},
        PlistCase{"stem_of_double_dot_name", "..plist", job_xml({}), ".||-|enabled"},
        PlistCase{"stem_keeps_inner_dots", "a.b.c.plist", job_xml({}), "a.b.c||-|enabled"},
        PlistCase{"non_ascii_label_and_stem", "\xC3\xA4gent \xE2\x9C\x93.plist", job_xml({}),
                  "\xC3\xA4gent \xE2\x9C\x93||-|enabled"},
        PlistCase{"non_utf8_stem_is_lossy", "a\xFF.plist", job_xml({}), "a\xEF\xBF\xBD||-|enabled"},
        PlistCase{"non_ascii_label_binary", "x.plist", testing::binary_of_xml(job_xml({.label = "\xE6\x97\xA5\xE6\x9C\xAC"})),
                  "\xE6\x97\xA5\xE6\x9C\xAC||-|enabled"},
        PlistCase{"arguments_give_program", "a.plist", job_xml({.label = "l", .args = {"/bin/sh", "-c", "x y"}}),
                  "l|/bin/sh,-c,x y|/bin/sh|enabled"},
        PlistCase{"program_wins_over_first_argument", "a.plist",
                  job_xml({.label = "l", .program = "/usr/local/bin/tool", .args = {"tool", "--daemon"}}),
                  "l|tool,--daemon|/usr/local/bin/tool|enabled"},
        PlistCase{"non_string_arguments_skipped", "a.plist",
                  job_xml({.label = "l",
                           .extra = "<key>ProgramArguments</key><array><integer>1</integer><string>/bin/a</string>"
                                    "<dict/><string>b</string></array>"}),
                  "l|/bin/a,b|/bin/a|enabled"},
        PlistCase{"arguments_not_an_array", "a.plist",
                  job_xml({.label = "l", .extra = "<key>ProgramArguments</key><string>/bin/a</string>"}), "l||-|enabled"},
        PlistCase{"program_not_a_string_falls_back", "a.plist",
                  job_xml({.label = "l", .args = {"/bin/b"}, .extra = "<key>Program</key><true/>"}),
                  "l|/bin/b|/bin/b|enabled"},
        PlistCase{"disabled_true", "a.plist", job_xml({.label = "l", .disabled = true}), "l||-|disabled"},
        PlistCase{"disabled_true_binary", "a.plist", testing::binary_of_xml(job_xml({.label = "l", .disabled = true})),
                  "l||-|disabled"},
        PlistCase{"disabled_false", "a.plist", job_xml({.label = "l", .disabled = false}), "l||-|enabled"},
        PlistCase{"disabled_not_a_bool", "a.plist",
                  job_xml({.label = "l", .extra = "<key>Disabled</key><string>true</string>"}), "l||-|enabled"},
        PlistCase{"root_is_an_array", "a.plist",
                  "<?xml version=\"1.0\"?><plist><array><string>Label</string></array></plist>", "none"},
        // A root that is a string is no job, exact or not: the mark of inexact text is no dictionary.
        PlistCase{"root_is_a_string", "a.plist", "<?xml version=\"1.0\"?><plist><string>Label</string></plist>", "none"},
        PlistCase{"root_is_a_utf16_string_with_a_lone_surrogate", "a.plist",
                  testing::binary_of({testing::utf16_object(u"Label\xDC00")}), "none"},
        PlistCase{"root_is_an_8_bit_string_that_is_not_ascii", "a.plist", testing::binary_of({"\x52" "L\xFF"}), "none"},
        PlistCase{"root_is_an_xml_string_with_a_carriage_return", "a.plist",
                  "<?xml version=\"1.0\"?><plist><string>Label\r</string></plist>", "none"},
        // The encodings XML names.
        PlistCase{"xml_with_a_byte_order_mark", "a.plist", "\xEF\xBB\xBF" + job_xml({.label = "com.bom"}), "com.bom||-|enabled"},
        PlistCase{"xml_in_utf16_little_endian", "a.plist", testing::utf16_xml(job_xml({.label = "com.le", .args = {"/bin/\xC3\xA9"}}), false),
                  "com.le|/bin/\xC3\xA9|/bin/\xC3\xA9|enabled"},
        PlistCase{"xml_in_utf16_big_endian", "a.plist", testing::utf16_xml(job_xml({.label = "com.be", .disabled = true}), true),
                  "com.be||-|disabled"},
        PlistCase{"broken", "a.plist", "<?xml version=\"1.0\"?><plist><dict><key>Label</key>", "none"},
        PlistCase{"empty", "a.plist", "", "none"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a regular file is read: a missing path, a folder and a FIFO named like a job all give none.
TEST(LaunchPlistFile, MissingFolderAndFifoGiveNone) {
  TempTree tree;
  EXPECT_FALSE(read_launch_plist(tree / "none.plist"));
  make_dirs(tree / "dir.plist");
  EXPECT_FALSE(read_launch_plist(tree / "dir.plist"));
  ASSERT_EQ(::mkfifo((tree / "fifo.plist").c_str(), 0600), 0);
  EXPECT_FALSE(read_launch_plist(tree / "fifo.plist"));
}

// A trailing separator or "/." after a file name names no file, while "./" inside the path still
// leads to the same job.
TEST(LaunchPlistFile, AFileNameFollowedByASeparatorNamesNoFile) {
  TempTree tree;
  write_file(tree / "d/job.plist", job_xml({}));
  EXPECT_FALSE(read_launch_plist(tree / "d/job.plist/"));
  EXPECT_FALSE(read_launch_plist(tree / "d/job.plist/."));
  EXPECT_TRUE(read_launch_plist(tree / "d/./job.plist"));
}

// ---------------------------------------------------------------------------------------------
// Which files are listed

TEST(ListPlistFiles, OnlyTheExactPlistExtension) {
  TempTree tree;
  // The names cover extension case, several dots, non-ASCII and invalid bytes, and glob
  // characters, which must be taken literally.
  for (const char* name : {"a.plist", "x.PLIST", "notes.txt", ".plist", "..plist", "x.tar.plist", "plist",
                           "a.plist.bak", "a.plistx", "\xC3\xA9t\xC3\xA9.plist", "bad\xFF.plist", "[a-z]*.plist"})
    write_file(tree / name, job_xml({}));
  make_dirs(tree / "folder.plist");
  make_link(tree / "nowhere", tree / "dangling.plist");
  // Listing goes by name alone, so the folder and the dangling link are listed with the files.
  // "x.PLIST", ".plist", "plist" and names that merely contain ".plist" are not listed.
  auto r = list_plist_files(tree.path());
  ASSERT_TRUE(r.ok()) << r.error();
  std::vector<std::string> names;
  for (const auto& p : *r) {
    // Each path is the folder, one separator and the name.
    ASSERT_EQ(p.rfind(tree.path() + "/", 0), 0u) << p;
    names.push_back(p.substr(tree.path().size() + 1));
  }
  // Sorted here so that this check does not depend on the order of the listing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"..plist", "[a-z]*.plist", "a.plist", "bad\xFF.plist", "dangling.plist",
                                             "folder.plist", "x.tar.plist", "\xC3\xA9t\xC3\xA9.plist"}));
}

TEST(ListPlistFiles, AMissingFolderFails) {
  TempTree tree;
  auto r = list_plist_files(tree / "none");
  ASSERT_FALSE(r.ok());
  // The error is the path, followed by the system's message and errno number. A regular file in
  // place of the folder also fails.
  EXPECT_EQ(r.error(), (tree / "none") + ": No such file or directory (os error 2)");
  write_file(tree / "file", "x");
  EXPECT_FALSE(list_plist_files(tree / "file").ok());
}

// ---------------------------------------------------------------------------------------------
// print-disabled

struct DisabledLineCase {
  const char* name;
  std::string line;
  std::optional<std::pair<std::string, bool>> expected;
};
std::ostream& operator<<(std::ostream& os, const DisabledLineCase& c) { return os << c.name; }

class DisabledLine : public ::testing::TestWithParam<DisabledLineCase> {};

TEST_P(DisabledLine, Parses) { EXPECT_EQ(parse_disabled_line(GetParam().line), GetParam().expected); }

using P = std::pair<std::string, bool>;
// The line is split at the first "=>", and white space, Unicode spaces included, is trimmed from
// both parts. All quotes at either end of the label are removed, so "\"\"a\"b\"\"" gives a"b. Only
// a value of exactly "disabled" or "true" means disabled; anything else, even "Disabled", "true,"
// or nothing, means enabled. A line without "=>" gives none. For "\"a=>b\" => true" the label is a
// and the value is b" => true, so the job is enabled.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisabledLine,
    ::testing::Values(
        DisabledLineCase{"tab_quoted_disabled", "\t\"com.example.agent\" => disabled", P{"com.example.agent", true}},
        DisabledLineCase{"quoted_enabled", "\t\"com.example.agent\" => enabled", P{"com.example.agent", false}},
        DisabledLineCase{"old_form_true", "\"com.apple.x\" => true", P{"com.apple.x", true}},
        DisabledLineCase{"old_form_false", "\"com.apple.x\" => false", P{"com.apple.x", false}},
        DisabledLineCase{"unquoted_no_spaces", "label=>disabled", P{"label", true}},
        DisabledLineCase{"several_quotes_removed", "\"\"a\"b\"\" => true", P{"a\"b", true}},
        DisabledLineCase{"space_inside_quotes_kept", "\" a \" => true", P{" a ", true}},
        DisabledLineCase{"value_is_exact", "\"a\" => Disabled", P{"a", false}},
        DisabledLineCase{"value_with_more_words", "\"a\" => true,", P{"a", false}},
        DisabledLineCase{"split_at_first_arrow", "\"a=>b\" => true", P{"a", false}},
        DisabledLineCase{"unicode_white_space_trimmed", "\xC2\xA0\"a\" =>\xE3\x80\x80" "disabled\xE2\x80\xA8",
                         P{"a", true}},
        DisabledLineCase{"empty_label", "\"\" => true", P{"", true}},
        DisabledLineCase{"empty_value", "\"a\" =>", P{"a", false}},
        DisabledLineCase{"header", "disabled services = {", std::nullopt},
        DisabledLineCase{"closing_brace", "}", std::nullopt},
        DisabledLineCase{"single_angle", "\"a\" = > true", std::nullopt},
        DisabledLineCase{"empty_line", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LaunchctlDisabled, RunsPrintDisabledAndLastLineWins) {
  FakeRunner runner;
  platform::ScopedProgramRunner scoped(runner);
  runner.answer_text(kLaunchctl,
                     "disabled services = {\r\n"
                     "\t\"com.b\" => true\r\n"
                     "\t\"com.a\" => disabled\n"
                     "\t\"com.b\" => enabled\n"
                     "\t\"com.c\" => false\n"
                     "\t\"com.d\" => disabled\r"  // a carriage return without a line feed stays: enabled
                     "}\n"
                     "\"com.e\" => true",  // the last line needs no line feed
                     1);  // the exit status is not looked at
  // Later lines win for a label: com.b is first true, then enabled, so it ends up false. CRLF
  // endings are cut, the last line needs no line feed, and the exit status of 1 is not looked at.
  const DisabledMap map = launchctl_disabled("gui/501");
  EXPECT_EQ(map, (DisabledMap{{"com.a", true}, {"com.b", false}, {"com.c", false}, {"com.d", false}, {"com.e", true}}));
  // print-disabled runs exactly once, for the given domain.
  ASSERT_EQ(calls_of(runner), (std::vector<std::string>{"/bin/launchctl [print-disabled] [gui/501]"}));
}

TEST(LaunchctlDisabled, CarriageReturnOnlyRemovedBeforeALineFeed) {
  FakeRunner runner;
  platform::ScopedProgramRunner scoped(runner);
  // The "\r}" stays part of the value, so com.d is not "disabled".
  runner.answer_text(kLaunchctl, "\"com.d\" => disabled\r}\n");
  EXPECT_EQ(launchctl_disabled("system"), (DisabledMap{{"com.d", false}}));
}

TEST(LaunchctlDisabled, StandardErrorCountsAndMissingLaunchctlGivesEmpty) {
  FakeRunner runner;
  platform::ScopedProgramRunner scoped(runner);
  // When launchctl cannot start the map is empty. Lines on stderr are parsed just like those on
  // stdout.
  EXPECT_TRUE(launchctl_disabled("system").empty());
  runner.answer_text(kLaunchctl, "", 0, "\"on.stderr\" => disabled\n");
  EXPECT_EQ(launchctl_disabled("system"), (DisabledMap{{"on.stderr", true}}));
}

// ---------------------------------------------------------------------------------------------
// codesign

struct SignerCase {
  const char* name;
  std::string out;
  std::string err;
  int status;
  std::optional<std::string> expected;  // none: unsigned
};
std::ostream& operator<<(std::ostream& os, const SignerCase& c) { return os << c.name; }

class CodeSigner : public ::testing::TestWithParam<SignerCase> {};

TEST_P(CodeSigner, ReadsTheAuthority) {
  FakeRunner runner;
  platform::ScopedProgramRunner scoped(runner);
  runner.answer_text(kCodesign, GetParam().out, GetParam().status, GetParam().err);
  // The path goes to codesign as one argument, its space and non-ASCII text intact.
  EXPECT_EQ(code_signer("/Applications/T\xC3\xB6ol.app/Contents/MacOS/t ool"), GetParam().expected);
  EXPECT_EQ(calls_of(runner), (std::vector<std::string>{
                                  "/usr/bin/codesign [-dv] [--verbose=2] [/Applications/T\xC3\xB6ol.app/Contents/MacOS/t ool]"}));
}

const std::string kAppleChain =
    "Executable=/bin/ls\nIdentifier=com.apple.ls\nFormat=Mach-O universal (x86_64 arm64e)\n"
    "Signature size=4442\nAuthority=Software Signing\nAuthority=Apple Code Signing Certification Authority\n"
    "Authority=Apple Root CA\nTeamIdentifier=not set\n";
const std::string kDeveloperChain =
    "Executable=/Applications/T.app/Contents/MacOS/t\nIdentifier=com.example.t\n"
    "Authority=Developer ID Application: \xC3\x8Bxample Corp (AB12CD34EF)\n"
    "Authority=Developer ID Certification Authority\nAuthority=Apple Root CA\nTimestamp=1 Jan 2024\n";

// The signer is the text after the first line that starts with "Authority=", with any carriage
// return cut; "Authority=" alone gives an empty signer. When that text ends in "Software Signing"
// and some line starts with "Authority=Apple Root CA", the signer is "Apple". Any "not signed"
// text gives none, even with an authority and status 0. An ad hoc signature has no authority. The
// exit status is never looked at, so a failed run with an authority still counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodeSigner,
    ::testing::Values(
        SignerCase{"apple_chain_on_stderr", "", kAppleChain, 0, "Apple"},
        SignerCase{"apple_chain_on_stdout", kAppleChain, "", 0, "Apple"},
        SignerCase{"developer_id", "", kDeveloperChain, 0, "Developer ID Application: \xC3\x8Bxample Corp (AB12CD34EF)"},
        SignerCase{"software_signing_without_apple_root", "", "Authority=Software Signing\nAuthority=Other Root\n", 0,
                   "Software Signing"},
        SignerCase{"any_name_ending_in_software_signing", "",
                   "Authority=Acme Software Signing\nAuthority=Apple Root CA\n", 0, "Apple"},
        SignerCase{"root_ca_only_as_part_of_a_longer_name", "",
                   "Authority=Software Signing\nAuthority=Apple Root CA - G3\n", 0, "Apple"},
        SignerCase{"root_ca_named_elsewhere_does_not_count", "",
                   "Authority=Software Signing\nNote: Authority = Apple Root CA\n", 0, "Software Signing"},
        SignerCase{"first_authority_line_is_taken", "",
                   "Authority=First One\nAuthority=Software Signing\nAuthority=Apple Root CA\n", 0, "First One"},
        SignerCase{"crlf_lines", "", "Identifier=x\r\nAuthority=Crlf Signer\r\n", 0, "Crlf Signer"},
        SignerCase{"authority_must_start_the_line", "", " Authority=Indented\n", 0, std::nullopt},
        SignerCase{"empty_authority", "", "Authority=\n", 0, ""},
        SignerCase{"not_signed", "", "/bin/x: code object is not signed at all\n", 1, std::nullopt},
        SignerCase{"not_signed_wins_over_authority", "", "Authority=Someone\nnot signed\n", 0, std::nullopt},
        SignerCase{"adhoc_has_no_authority", "", "Executable=/bin/x\nSignature=adhoc\n", 0, std::nullopt},
        SignerCase{"failed_run_with_authority_still_counts", "", "Authority=Failing Signer\n", 1, "Failing Signer"},
        SignerCase{"no_output", "", "", 1, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodeSignerStart, CodesignThatCannotStartMeansUnsigned) {
  FakeRunner runner;
  platform::ScopedProgramRunner scoped(runner);
  // A codesign that cannot start means the same as an unsigned program.
  EXPECT_EQ(code_signer("/bin/ls"), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Unusual locations

struct LocationCase {
  const char* path;
  bool expected;
};
std::ostream& operator<<(std::ostream& os, const LocationCase& c) { return os << c.path; }

class UnusualLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P(UnusualLocation, Decides) { EXPECT_EQ(is_unusual_location(GetParam().path), GetParam().expected); }

// A path is unusual below /tmp, /private/tmp, /var/tmp, /Users/Shared or /private/var/folders,
// compared without regard to ASCII case, and only when a separator follows the folder; so "/tmp"
// and "/tmpx/y" are not unusual. A component that starts with a dot but is not "." or ".." also
// makes a path unusual, whether relative or not. Empty paths and bare names are not unusual.
INSTANTIATE_TEST_SUITE_P(Cases, UnusualLocation,
                         ::testing::Values(LocationCase{"/tmp/x", true}, LocationCase{"/TMP/x", true},
                                           LocationCase{"/tmp", false}, LocationCase{"/tmpx/y", false},
                                           LocationCase{"/private/tmp/a/b", true}, LocationCase{"/var/tmp/z", true},
                                           LocationCase{"/Users/Shared/run.sh", true},
                                           LocationCase{"/USERS/SHARED/x", true},
                                           LocationCase{"/private/var/folders/ab/T/x", true},
                                           LocationCase{"/Private/Var/Folders/x", true},
                                           // U+212A KELVIN SIGN lower-cases to "k"; no prefix holds one.
                                           LocationCase{"/tmp\xE2\x84\xAA/x", false},
                                           LocationCase{"/Users/me/.hidden/x", true},
                                           LocationCase{"/Users/me/bin/.x", true},
                                           LocationCase{"/Users/me/.../x", true},
                                           LocationCase{".local/bin/x", true},
                                           LocationCase{"/Users/me/./bin/x", false},
                                           LocationCase{"/Users/me/../x", false}, LocationCase{"./x", false},
                                           LocationCase{"../x", false}, LocationCase{"/usr/local/bin/tool", false},
                                           LocationCase{"/Applications/A.app/Contents/MacOS/a", false},
                                           LocationCase{"", false}, LocationCase{"tool", false}));

// ---------------------------------------------------------------------------------------------
// The uid: a wrong one would make a toggle act in another user's domain

struct UidCase {
  const char* name;
  bool starts;
  std::string out;
  int status;
  std::string expected;  // "" means this process's real uid
};
std::ostream& operator<<(std::ostream& os, const UidCase& c) { return os << c.name; }

class CurrentUid : public ::testing::TestWithParam<UidCase> {};

TEST_P(CurrentUid, UsesIdOnlyWhenItPrintsAUid) {
  FakeRunner runner;
  platform::ScopedProgramRunner scoped(runner);
  if (GetParam().starts) runner.answer_text(kId, GetParam().out, GetParam().status);
  // An empty expected value stands for getuid() of this process.
  const std::string expected = GetParam().expected.empty() ? my_uid() : GetParam().expected;
  EXPECT_EQ(current_uid(), expected);
  // id -u runs exactly once, even when the fake cannot start it, because the fake records the
  // attempt.
  EXPECT_EQ(calls_of(runner), (std::vector<std::string>{"/usr/bin/id [-u]"}));
}

// id's output counts only with status 0 and when, once trimmed, it is plain decimal digits with no
// sign and nothing else: " \t1000 \r\n" gives "1000". A value too large to fit, or 4294967295,
// falls back to the real uid.
INSTANTIATE_TEST_SUITE_P(Cases, CurrentUid,
                         ::testing::Values(UidCase{"printed_uid", true, "501\n", 0, "501"},
                                           UidCase{"white_space_trimmed", true, " \t1000 \r\n", 0, "1000"},
                                           UidCase{"root", true, "0\n", 0, "0"},
                                           UidCase{"cannot_start", false, "", 0, ""},
                                           UidCase{"failed_with_a_number", true, "777\n", 1, ""},
                                           UidCase{"failed_with_a_message", true, "id: illegal option\n", 1, ""},
                                           UidCase{"succeeded_without_output", true, "", 0, ""},
                                           UidCase{"text_not_a_number", true, "uid=501(me)\n", 0, ""},
                                           UidCase{"plus_sign", true, "+501\n", 0, ""},
                                           UidCase{"negative", true, "-2\n", 0, ""},
                                           UidCase{"two_numbers", true, "501 502\n", 0, ""},
                                           UidCase{"no_user", true, "4294967295\n", 0, ""},
                                           UidCase{"too_large", true, "99999999999999999999999\n", 0, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CurrentUidFallback, IsTheRealUidOfThisProcess) {
  // As root the child below runs as another user, so the fallback cannot be a constant.
  FakeRunner runner;
  platform::ScopedProgramRunner scoped(runner);
  // run_unprivileged runs the lambda in a child and returns its text. With no answer from id, both
  // halves come from the same process, so they must match.
  const std::string seen = run_unprivileged([] { return current_uid() + " " + std::to_string(::getuid()); });
  const auto space = seen.find(' ');
  ASSERT_NE(space, std::string::npos);
  EXPECT_EQ(seen.substr(0, space), seen.substr(space + 1));
  // As root the child runs as uid 65534, so both halves show that value.
  if (running_as_root()) {
    EXPECT_EQ(seen, "65534 65534");
  }
}

// ---------------------------------------------------------------------------------------------
// startup_list

TEST_F(StartupTest, ListsEverySourceWithItsStateSignerAndReasons) {
  // Home LaunchAgents: written in another order than listed.
  write_job(user_agents + "/\xC3\xA4gent.plist",
            {.label = "\xC3\xA4gent \xE2\x9C\x93", .args = {"/bin/ls", "-l", "/Users/me/.cache/y"}});
  // Written as a binary list. The user's files are listed in path order, so the file with the
  // non-ASCII name comes last among them.
  write_job(user_agents + "/com.b.helper.plist", {.label = "com.b.helper", .args = {"/usr/bin/env", "--daemon"}},
            true);
  write_job(user_agents + "/com.a.script.plist", {.args = {"/bin/bash", "/Users/Shared/run.sh"}, .disabled = true});
  // A file that is not a valid job is still listed; notes.txt and X.PLIST are left out by the
  // extension rule.
  write_file(user_agents + "/broken.plist", "<plist><dict>");
  write_file(user_agents + "/notes.txt", job_xml({.label = "notes"}));
  write_file(user_agents + "/X.PLIST", job_xml({.label = "upper"}));
  // /Library/LaunchAgents
  write_job(agents + "/com.z.agent.plist",
            {.label = "com.z.agent", .program = "/usr/local/vond-none/tool", .args = {"tool", "--daemon"}});
  // Binary and disabled in its file. The system list's "enabled" entry for this label does not win
  // for the agent scope, so the file's own Disabled decides.
  write_job(agents + "/com.y.agent.plist", {.label = "com.y.agent", .disabled = true}, true);
  // /Library/LaunchDaemons
  write_job(daemons + "/com.x.daemon.plist", {.label = "com.x.daemon", .args = {"/bin/sh"}});
  // The Program path does not exist: it is reported missing and never handed to codesign.
  write_job(daemons + "/com.w.daemon.plist", {.label = "com.w.daemon", .program = "/private/tmp/vond-none/python3.12"});

  // id answers 501, so the user list is asked for in gui/501.
  runner.answer_text(kId, "501\n");
  // com.a.script is disabled in its file but enabled in the user list, and the list wins.
  // com.w.daemon is disabled only in the user list, which daemons do not follow. com.x.daemon is
  // disabled in the system list, which daemons do follow.
  launchctl({{"gui/501",
              "disabled services = {\n\t\"com.b.helper\" => disabled\n\t\"com.a.script\" => enabled\n"
              "\t\"com.x.daemon\" => enabled\n\t\"com.w.daemon\" => true\n}\n"},
             {"system", "disabled services = {\n\t\"com.x.daemon\" => disabled\n\t\"com.y.agent\" => enabled\n}\n"}});
  runner.answer_with(kCodesign, [](const std::vector<std::string>& args) -> Result<ProgramOutput, int> {
    // The checked program is the last argument codesign receives. Any program not named below
    // answers with an ad hoc signature, which has no authority.
    const std::string& program = args.back();
    if (program == "/bin/bash") return output("", 0, kAppleChain);
    if (program == "/usr/bin/env") return output("", 0, kDeveloperChain);
    if (program == "/bin/ls") return output("", 1, "/bin/ls: code object is not signed at all\n");
    return output("", 0, "Executable=" + program + "\nSignature=adhoc\n");
  });

  auto r = startup_list();
  ASSERT_TRUE(r.ok()) << r.error();
  // Builds one expected entry with its keys in the order the listing writes them, since the whole
  // dump is compared.
  auto item = [](std::string label, std::string source, Json program, const char* scope, bool enabled, Json signer,
                 Json suspicious, bool can_toggle) {
    return Json::object({{"label", label},
                         {"source", source},
                         {"program", program},
                         {"scope", scope},
                         {"enabled", enabled},
                         {"signer", signer},
                         {"suspicious", suspicious},
                         {"can_toggle", can_toggle}});
  };
  // Sources come in the order user agents, system agents, daemons, and can_toggle is true only for
  // readable user agents. The shown program is the arguments joined with spaces, or Program when
  // there are none. Reasons appear as missing or unsigned first, then location, then script.
  // /bin/sh answers ad hoc, so com.x.daemon is unsigned.
  const Json expected = Json::array({
      // A file that cannot be read as a job is listed, marked, and cannot be switched.
      item("broken", user_agents + "/broken.plist", nullptr, "user", true, nullptr, Json::array({"unreadable"}), false),
      item("com.a.script", user_agents + "/com.a.script.plist", "/bin/bash /Users/Shared/run.sh", "user", true,
           "Apple", Json::array({"location", "script"}), true),
      item("com.b.helper", user_agents + "/com.b.helper.plist", "/usr/bin/env --daemon", "user", false,
           "Developer ID Application: \xC3\x8Bxample Corp (AB12CD34EF)", Json::array(), true),
      item("\xC3\xA4gent \xE2\x9C\x93", user_agents + "/\xC3\xA4gent.plist", "/bin/ls -l /Users/me/.cache/y", "user",
           true, nullptr, Json::array({"unsigned", "location"}), true),
      item("com.y.agent", agents + "/com.y.agent.plist", nullptr, "agent", false, nullptr, Json::array(), false),
      item("com.z.agent", agents + "/com.z.agent.plist", "tool --daemon", "agent", true, nullptr,
           Json::array({"missing"}), false),
      item("com.w.daemon", daemons + "/com.w.daemon.plist", "/private/tmp/vond-none/python3.12", "daemon", true,
           nullptr, Json::array({"missing", "location", "script"}), false),
      item("com.x.daemon", daemons + "/com.x.daemon.plist", "/bin/sh", "daemon", false, nullptr,
           Json::array({"unsigned", "script"}), false),
  });
  EXPECT_EQ(r->dump_pretty(), expected.dump_pretty());
  // id runs first, then both disabled lists, then codesign once per existing program in listing
  // order. Missing programs and jobs without a program start nothing.
  EXPECT_EQ(calls_of(runner), (std::vector<std::string>{
                                  "/usr/bin/id [-u]",
                                  "/bin/launchctl [print-disabled] [gui/501]",
                                  "/bin/launchctl [print-disabled] [system]",
                                  "/usr/bin/codesign [-dv] [--verbose=2] [/bin/bash]",
                                  "/usr/bin/codesign [-dv] [--verbose=2] [/usr/bin/env]",
                                  "/usr/bin/codesign [-dv] [--verbose=2] [/bin/ls]",
                                  "/usr/bin/codesign [-dv] [--verbose=2] [/bin/sh]",
                              }));
}

// Labels and programs the file does not hold exactly are shown as lossy text (the reply stays
// valid JSON) and name nothing: no other job's state is taken for them, and no program is looked
// up or handed to codesign under a repaired name.
TEST_F(StartupTest, TextThatIsNotExactIsShownAndNamesNothing) {
  // The sequence a lossy reader puts in place of text it cannot keep.
  const std::string replacement = "\xEF\xBF\xBD";
  write_job(user_agents + "/alpha.plist", {.label = "com.u.alpha", .args = {"/usr/bin/env", "-i"}});
  // Object 0 is a dict with keys 1 and 2 and values 3 and 4; object 4 is an array of objects 5 and
  // 6. Both the label and the program carry a lone surrogate, so neither is held exactly.
  write_file(user_agents + "/beta.plist",
             binary_of({"\xD2\x01\x02\x03\x04", text_object("Label"), text_object("ProgramArguments"),
                        utf16_object(u"com.u.alpha\xDC00"), "\xA2\x05\x06", utf16_object(u"/usr/bin/env\xDC00"),
                        text_object("-i")}));
  // A program whose name as shown exists.
  const std::string tool = tree / "bin/tool";
  // A file does exist under the program's name as shown, so "missing" below proves that name was
  // never used to look the program up.
  write_file(tool + "\r", "#!/bin/sh\n");
  write_file(user_agents + "/gamma.plist",
             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key><string>com.u.alpha\r</string>"
             "<key>Program</key><string>" + tool + "&#13;</string></dict></plist>");
  runner.answer_text(kId, "501\n");
  // Each disabled entry matches one of the shown labels. None may be taken for the inexact jobs,
  // which therefore stay on, while the exactly held com.u.alpha is off.
  launchctl({{"gui/501", "\t\"com.u.alpha\" => disabled\n\t\"com.u.alpha" + replacement +
                              "\" => disabled\n\t\"com.u.alpha\n\" => disabled\n"},
             {"system", ""}});
  runner.answer_text(kCodesign, "", 0, "Authority=Signer\n");

  auto r = startup_list();
  ASSERT_TRUE(r.ok()) << r.error();
  std::vector<std::string> seen;
  for (const auto& i : r->as_array())
    seen.push_back(i.find("label")->as_string() + " | " + i.find("program")->as_string() + " | " +
                   (i.find("enabled")->as_bool() ? "on" : "off") + " | " + i.find("signer")->dump() + " | " +
                   i.find("suspicious")->dump());
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "com.u.alpha | /usr/bin/env -i | off | \"Signer\" | []",
                      "com.u.alpha" + replacement + " | /usr/bin/env" + replacement + " -i | on | null | [\"missing\"]",
                      "com.u.alpha\n | " + tool + "\r | on | null | [\"missing\",\"location\"]",  // the test tree is in /tmp
                  }));
  // Lossy text keeps the whole reply valid UTF-8.
  EXPECT_TRUE(is_valid_utf8(r->dump()));
  for (const auto& c : calls_of(runner)) {
    // Only alpha's exactly held /usr/bin/env reaches codesign.
    if (c.starts_with(kCodesign)) {
      EXPECT_EQ(c, "/usr/bin/codesign [-dv] [--verbose=2] [/usr/bin/env]");
    }
  }
}

// Texts no real job comes near keep the reply small: a command line of 16,000 references to one
// 120-byte argument (a 32 KB file, 1.9 MB once joined) is shown cut, and a label of a megabyte of
// control bytes (6 MB once written as JSON) is shown cut and names no job. Every job is listed.
TEST_F(StartupTest, TextsNoRealJobComesNearAreShownCut) {
  using test::append_be;
  using test::marker;
  const int kJobs = 4;
  const std::string argument(120, 'a');
  // A dictionary of `pairs` pairs, its keys objects 1.., its values the objects after them.
  auto dict = [](uint64_t pairs) {
    std::string d = marker(0xD, pairs);
    for (uint64_t k = 1; k <= 2 * pairs; ++k) append_be(d, k, 2);
    return d;
  };
  for (int i = 0; i < kJobs; ++i) {
    // {Label: "com.long.<i>", ProgramArguments: ["/bin/sh", 16,000 x the argument]}
    std::string args = marker(0xA, 16001);
    append_be(args, 5, 2);
    for (int k = 0; k < 16000; ++k) append_be(args, 6, 2);
    const std::string label = "com.long." + std::to_string(i);
    write_file(user_agents + "/long" + std::to_string(i) + ".plist",
               test::wide_binary({dict(2), text_object("Label"),
                                  text_object("ProgramArguments"), text_object(label), args, text_object("/bin/sh"),
                                  marker(0x5, argument.size()) + argument}));
  }
  // A label of control bytes far longer than kMaxPlistNameBytes.
  const std::string control_label(1040007, '\x01');
  write_file(user_agents + "/control.plist",
             test::wide_binary({dict(1), text_object("Label"), marker(0x5, control_label.size()) + control_label}));
  runner.answer_text(kId, "501\n");
  launchctl({{"gui/501", ""}, {"system", ""}});

  auto r = startup_list();
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->as_array().size(), kJobs + 1u);
  // Each of the five entries must fit in the cut command line plus twice the name limit, so the
  // dump stays bounded however large the file is.
  EXPECT_LT(r->dump().size(), (kJobs + 1) * (kMaxShownCommandLineBytes + 2 * kMaxPlistNameBytes));
  // In path order: control.plist, then long0.plist ...
  const Json& control = r->as_array()[0];
  for (int i = 0; i < kJobs; ++i) {
    const Json& item = r->as_array()[static_cast<size_t>(i) + 1];
    const std::string& program = item.find("program")->as_string();
    EXPECT_EQ(item.find("label")->as_string(), "com.long." + std::to_string(i));
    // The cut keeps the start of the line.
    EXPECT_TRUE(program.starts_with("/bin/sh " + argument + " " + argument)) << program.substr(0, 40);
    EXPECT_TRUE(program.ends_with("\xE2\x80\xA6"));
    // The line is at most the limit plus the three-byte cut mark.
    EXPECT_LE(program.size(), kMaxShownCommandLineBytes + 3);
  }
  // The label is cut to kMaxPlistNameBytes bytes and then marked.
  EXPECT_EQ(control.find("label")->as_string(), std::string(kMaxPlistNameBytes, '\x01') + "\xE2\x80\xA6");
  // A label cut short names nothing: no launchctl run for it.
  const auto calls_before = runner.calls().size();
  auto toggled = startup_toggle(user_agents + "/control.plist", false);
  ASSERT_FALSE(toggled.ok());
  EXPECT_EQ(toggled.error(), "invalid label in " + user_agents + "/control.plist");
  // Neither id nor launchctl ran for the refused toggle.
  EXPECT_EQ(runner.calls().size(), calls_before);
}

// A job whose read runs out of memory is listed as one that cannot be read.
TEST_F(StartupTest, AJobThatCannotGetMemoryIsListedAsUnreadable) {
  write_job(user_agents + "/a.plist", {.label = "com.a"});
  // While this lives, the plist reader fails to allocate while building, so the read fails as it
  // would for a broken file. The job is listed under its stem, "a".
  ScopedPlistAllocationFailure no_memory(ScopedPlistAllocationFailure::Stage::Building);
  auto r = startup_list();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"([{"label":"a","source":")" + user_agents +
                           R"(/a.plist","program":null,"scope":"user","enabled":true,"signer":null,)"
                           R"("suspicious":["unreadable"],"can_toggle":false}])");
}

// No job file of the folders is left out of the review. Each that cannot be read as a job (XML
// with anything before its declaration, which XML forbids; a bad value in a key no tool reads, so
// that the list is no list; a root of another kind; no regular file) is listed under its file's
// stem, program null, marked "unreadable", never switched and never taken for another job's state.
TEST_F(StartupTest, AJobFileThatCannotBeReadIsListedAndNeverSwitched) {
  const Job job{.label = "com.hidden", .args = {"/usr/bin/env", "-i"}};
  const std::string xml = job_xml(job);
  auto with_extra = [](std::string extra) {
    return job_xml({.label = "com.hidden", .args = {"/usr/bin/env", "-i"}, .extra = std::move(extra)});
  };
  std::string code_page = xml;
  // Swaps the declared encoding name; the bytes themselves stay as they were.
  code_page.replace(code_page.find("UTF-8"), 5, "windows-1252");
  const std::pair<const char*, std::string> files[] = {
      {"a-space", " \n" + xml},
      {"b-tab", "\t" + xml},
      {"c-crlf", "\r\n" + xml},
      {"d-comment", "<!-- a job -->" + xml},
      {"e-date", with_extra("<key>StartDate</key><date>2024-01-01T00:00:00</date>\n")},
      {"f-base64", with_extra("<key>Blob</key><data>!!!!</data>\n")},
      {"g-wide", with_extra("<key>Count</key><integer>18446744073709551616</integer>\n")},
      {"h-key-in-array", with_extra("<key>List</key><array><key>x</key></array>\n")},
      {"i-code-page", code_page},
      {"j-array-root", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>"},
      {"k-empty", ""},
  };
  for (const auto& [stem, bytes] : files) write_file(user_agents + "/" + stem + ".plist", bytes);
  make_dirs(user_agents + "/l-folder.plist");
  make_link(tree / "none", user_agents + "/m-dangling.plist");
  // The same job in the daemons folder, with a leading space, is listed in its own scope.
  write_file(daemons + "/com.hidden.daemon.plist", " " + xml);
  write_job(user_agents + "/z-readable.plist", job);
  runner.answer_text(kId, "501\n");
  // The stems' own states: none is looked up.
  launchctl({{"gui/501", "\t\"a-space\" => disabled\n\t\"com.hidden\" => disabled\n"},
             {"system", "\t\"com.hidden.daemon\" => disabled\n"}});
  // Every program that is checked would be signed "Signer", so a null signer marks a job that was
  // never checked.
  runner.answer_text(kCodesign, "", 0, "Authority=Signer\n");

  auto r = startup_list();
  ASSERT_TRUE(r.ok()) << r.error();
  std::vector<std::string> stems;
  for (const auto& [stem, bytes] : files) stems.push_back(stem);
  stems.insert(stems.end(), {"l-folder", "m-dangling"});
  Json expected = Json::array();
  auto unreadable = [](const std::string& label, const std::string& source, const char* scope) {
    return Json::object({{"label", label},
                         {"source", source},
                         {"program", nullptr},
                         {"scope", scope},
                         {"enabled", true},
                         {"signer", nullptr},
                         {"suspicious", Json::array({"unreadable"})},
                         {"can_toggle", false}});
  };
  // Unreadable entries sit in path order, with the readable z-readable after them. All show
  // enabled true despite the list's entries for "a-space" and "com.hidden". z-readable is off
  // through its label.
  for (const auto& stem : stems) expected.push_back(unreadable(stem, user_agents + "/" + stem + ".plist", "user"));
  expected.push_back(Json::object({{"label", "com.hidden"},
                                   {"source", user_agents + "/z-readable.plist"},
                                   {"program", "/usr/bin/env -i"},
                                   {"scope", "user"},
                                   {"enabled", false},
                                   {"signer", "Signer"},
                                   {"suspicious", Json::array()},
                                   {"can_toggle", true}}));
  expected.push_back(unreadable("com.hidden.daemon", daemons + "/com.hidden.daemon.plist", "daemon"));
  EXPECT_EQ(r->dump_pretty(), expected.dump_pretty());

  // No refusal below may start a program.
  const auto calls_before = runner.calls().size();
  for (const auto& stem : stems) {
    const std::string source = user_agents + "/" + stem + ".plist";
    for (bool enable : {false, true}) {
      auto toggled = startup_toggle(source, enable);
      // The dangling link is refused as a link before any read; every other file fails as
      // unreadable.
      ASSERT_FALSE(toggled.ok()) << stem;
      // A link is never followed to a job kept elsewhere.
      EXPECT_EQ(toggled.error(), stem == "m-dangling" ? "only user LaunchAgents can be changed" : "cannot read " + source)
          << stem;
    }
  }
  EXPECT_EQ(runner.calls().size(), calls_before);
}

// The command line is shown whole up to its cut: a script of 3,087 bytes after "/bin/sh -c" shows
// whole. An argument longer than a name still names nothing: a program path of more than 1 KiB
// that exists is neither looked up nor handed to codesign, and is shown whole as well.
TEST_F(StartupTest, ACommandLineIsShownWholeUpToItsCut) {
  std::string script;
  // Builds numbered echo commands, then cuts them to exactly 3,087 bytes.
  for (int i = 0; script.size() < 3087; ++i) script += "echo line " + std::to_string(i) + "; ";
  script.resize(3087);
  write_job(user_agents + "/a-script.plist", {.label = "com.script", .args = {"/bin/sh", "-c", script}});
  // Components of 200 bytes are added until the path exceeds kMaxPlistNameBytes, then "/tool" is
  // appended.
  std::string program = tree.path();
  while (program.size() <= kMaxPlistNameBytes) program += "/" + std::string(200, 'd');
  program += "/tool";
  // The long program does exist, so "missing" below shows that it was not looked up.
  write_file(program, "#!/bin/sh\n");
  write_job(user_agents + "/b-long.plist", {.label = "com.long", .args = {program}});
  write_job(user_agents + "/c-long-args.plist", {.label = "com.long.args", .args = {program, "--daemon"}});
  runner.answer_text(kCodesign, "", 0, "Authority=Signer\n");

  auto r = startup_list();
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->as_array().size(), 3u);
  const std::string line = r->as_array()[0].find("program")->as_string();
  // "/bin/sh -c " is 11 bytes, and 11 + 3,087 = 3,098, so nothing was cut.
  EXPECT_EQ(line.size(), 3098u);
  EXPECT_EQ(line, "/bin/sh -c " + script);
  EXPECT_EQ(r->as_array()[1].find("program")->as_string(), program);
  EXPECT_EQ(r->as_array()[1].find("suspicious")->dump(), R"(["missing","location"])");  // the test tree is in /tmp
  EXPECT_EQ(r->as_array()[2].find("program")->as_string(), program + " --daemon");
  EXPECT_EQ(r->as_array()[2].find("suspicious")->dump(), R"(["missing","location"])");
  // No call, codesign included, carries the long path.
  for (const auto& c : calls_of(runner)) EXPECT_EQ(c.find(program), std::string::npos) << c.substr(0, 80);
}

TEST_F(StartupTest, FilesAreInPathOrderWithinEachSource) {
  for (const char* name : {"b.plist", "B.plist", "a-b.plist", "a.plist", "\xC3\xA9.plist", "_.plist", "a.b.plist"})
    write_job(user_agents + "/" + name, {});
  auto r = startup_list();
  ASSERT_TRUE(r.ok());
  std::vector<std::string> labels;
  for (const auto& i : r->as_array()) labels.push_back(i.find("label")->as_string());
  // Order is by the bytes of the whole file name, extension included. "B" and "_" sort before
  // lower case, and "a-b" comes before "a.b" because '-' precedes '.'. "a.b.plist" comes before
  // "a.plist" because 'b' precedes 'p'. The non-ASCII name comes last.
  EXPECT_EQ(labels, (std::vector<std::string>{"B", "_", "a-b", "a.b", "a", "b", "\xC3\xA9"}));
}

// With no launchctl answer each file's Disabled decides. off.plist sorts before on.plist, and the
// daemon follows the user agents.
TEST_F(StartupTest, WithoutLaunchctlThePlistsOwnDisabledDecides) {
  write_job(user_agents + "/on.plist", {.label = "on"});
  write_job(user_agents + "/off.plist", {.label = "off", .disabled = true});
  write_job(daemons + "/d.plist", {.label = "d", .disabled = true});
  runner.answer_text(kId, "501\n");
  auto r = startup_list();
  ASSERT_TRUE(r.ok());
  std::string seen;
  for (const auto& i : r->as_array())
    seen += i.find("label")->as_string() + "=" + (i.find("enabled")->as_bool() ? "on " : "off ");
  EXPECT_EQ(seen, "off=off on=on d=off ");
}

TEST_F(StartupTest, ALabelMissingFromTheListKeepsThePlistsDisabled) {
  write_job(user_agents + "/a.plist", {.label = "a", .disabled = true});
  write_job(user_agents + "/b.plist", {.label = "b", .disabled = true});
  runner.answer_text(kId, "501\n");
  // a is disabled in its file and absent from the list, so it stays off. b's last line, "enabled",
  // overrides both the earlier true and b's file.
  launchctl({{"gui/501", "\t\"b\" => true\n\t\"b\" => enabled\n"}, {"system", ""}});
  auto r = startup_list();
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->as_array().size(), 2u);
  EXPECT_FALSE(r->as_array()[0].find("enabled")->as_bool());
  EXPECT_TRUE(r->as_array()[1].find("enabled")->as_bool());
}

// id fails, so the user list is asked for gui/<real uid>; calls[0] is the id run.
TEST_F(StartupTest, TheDisabledListIsAskedInTheDomainOfTheRealUidWhenIdFails) {
  runner.answer_text(kId, "id: cannot find name for user ID\n", 1);
  launchctl({});
  ASSERT_TRUE(startup_list().ok());
  auto calls = calls_of(runner);
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1], "/bin/launchctl [print-disabled] [gui/" + my_uid() + "]");
}

TEST_F(StartupTest, MissingAndUnreadableFoldersAddNothingAndUnreadableFilesAreListed) {
  ::rmdir(user_agents.c_str());
  // The user folder is gone, so only the daemon is listed.
  write_job(daemons + "/d.plist", {.label = "d"});
  auto r = startup_list();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->as_array().size(), 1u);

  make_dirs(user_agents);
  write_job(user_agents + "/u.plist", {.label = "u"});
  write_job(user_agents + "/v.plist", {.label = "v"});
  ::chmod((user_agents + "/v.plist").c_str(), 0);
  write_job(agents + "/a.plist", {.label = "a"});
  ::chmod(agents.c_str(), 0);
  // Root ignores permission bits, so the listing runs as another user through run_unprivileged,
  // with give_to_unprivileged preparing the tree for that user first.
  tree.give_to_unprivileged();
  const std::string seen = run_unprivileged([] {
    auto r = startup_list();
    std::string s;
    for (const auto& i : r->as_array()) s += i.find("label")->as_string() + i.find("suspicious")->dump() + " ";
    return s;
  });
  // The folder that cannot be opened adds nothing; the file that cannot be read is listed.
  EXPECT_EQ(seen, "u[] v[\"unreadable\"] d[] ");
}

TEST_F(StartupTest, LinksInTheFoldersAreReadAndProgramLinksFollowed) {
  write_job(tree / "elsewhere/real.plist", {.label = "linked", .program = tree / "bin/tool"});
  // The job file is a link to a file elsewhere. It is read through the link and listed under the
  // link's path.
  make_link(tree / "elsewhere/real.plist", user_agents + "/linked.plist");
  write_file(tree / "bin/real-tool", "#!/bin/sh\n");
  // Program names a link to an existing file, so that program gets a signer; the dangling link
  // below counts as missing and gets none.
  make_link(tree / "bin/real-tool", tree / "bin/tool");
  make_link(tree / "bin/none", tree / "bin/dangling");
  write_job(user_agents + "/m.plist", {.label = "m", .program = tree / "bin/dangling"});
  runner.answer_text(kCodesign, "", 0, "Authority=Linked Signer\n");
  auto r = startup_list();
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->as_array().size(), 2u);
  const Json& linked = r->as_array()[0];
  EXPECT_EQ(linked.find("source")->as_string(), user_agents + "/linked.plist");
  EXPECT_EQ(*linked.find("signer"), Json("Linked Signer"));
  const Json& dangling = r->as_array()[1];
  EXPECT_EQ(*dangling.find("signer"), Json(nullptr));
  EXPECT_EQ(dangling.find("suspicious")->as_array().front(), Json("missing"));
}

TEST_F(StartupTest, ProgramShownAsWrittenAndCheckedAsResolved) {
  // /usr/bin/env is what gets checked, but the arguments are what is shown; "/tmp/x" among them
  // adds "location".
  write_job(user_agents + "/a.plist", {.label = "a", .program = "/usr/bin/env", .args = {"env", "/tmp/x"}});
  write_job(user_agents + "/b.plist", {.label = "b", .args = {"/usr/bin/env"}});
  // With Program set and a single argument, the Program alone is shown.
  write_job(user_agents + "/c.plist", {.label = "c", .program = "/usr/bin/env", .args = {"ignored-only-one"}});
  // The empty argument leaves a double space in the shown line. "rel/.x" and "/Users/me/./bin" add
  // no reason here.
  write_job(user_agents + "/d.plist", {.label = "d", .args = {"/usr/bin/env", "", "rel/.x", "/Users/me/./bin"}});
  runner.answer_text(kCodesign, "", 0, "Authority=S\n");
  auto r = startup_list();
  ASSERT_TRUE(r.ok());
  std::vector<std::string> seen;
  for (const auto& i : r->as_array())
    seen.push_back(i.find("program")->as_string() + " | " + i.find("suspicious")->dump());
  EXPECT_EQ(seen, (std::vector<std::string>{"env /tmp/x | [\"location\"]", "/usr/bin/env | []", "/usr/bin/env | []",
                                            "/usr/bin/env  rel/.x /Users/me/./bin | []"}));
}

struct ScriptCase {
  const char* program;
  bool script;
};
std::ostream& operator<<(std::ostream& os, const ScriptCase& c) { return os << c.program; }

class ScriptNames : public StartupTest, public ::testing::WithParamInterface<ScriptCase> {};

// Writes one job whose Program is the case's path, then reads back its reasons.
TEST_P(ScriptNames, MarkScripts) {
  write_job(user_agents + "/s.plist", {.label = "s", .program = GetParam().program});
  auto r = startup_list();
  ASSERT_TRUE(r.ok());
  const auto& reasons = r->as_array().at(0).find("suspicious")->as_array();
  EXPECT_EQ(std::find(reasons.begin(), reasons.end(), Json("script")) != reasons.end(), GetParam().script);
}

// Matching is case-sensitive ("Python" is not a script), ignores a trailing separator and accepts
// a bare name. Longer words that begin with a script name, such as "bashful", "nodejs" or "shell",
// do not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptNames,
    ::testing::Values(ScriptCase{"/bin/sh", true}, ScriptCase{"/bin/zsh", true}, ScriptCase{"/usr/bin/dash", true},
                      ScriptCase{"/usr/bin/python", true}, ScriptCase{"/usr/bin/python3", true},
                      ScriptCase{"/usr/local/bin/python3.12", true}, ScriptCase{"/usr/bin/perl", true},
                      ScriptCase{"/usr/bin/ruby", true}, ScriptCase{"/usr/bin/osascript", true},
                      ScriptCase{"/usr/local/bin/node", true}, ScriptCase{"/usr/bin/php", true},
                      ScriptCase{"/usr/bin/tclsh", true}, ScriptCase{"/usr/bin/bash3.2", true},
                      ScriptCase{"/usr/bin/perl3.x", true}, ScriptCase{"/usr/bin/Python", false},
                      ScriptCase{"/usr/bin/perl5.30", false}, ScriptCase{"/usr/bin/python3.", true},
                      ScriptCase{"/usr/bin/sh3", false}, ScriptCase{"/usr/bin/bashful", false},
                      ScriptCase{"/usr/bin/nodejs", false}, ScriptCase{"/usr/bin/shell", false},
                      ScriptCase{"/usr/bin/sh/", true}, ScriptCase{"/usr/bin/..", false}, ScriptCase{"sh", true},
                      ScriptCase{"", false}));

// ---------------------------------------------------------------------------------------------
// startup_toggle

class Toggle : public StartupTest {
 protected:
  // Every Toggle test starts with one readable agent, com.example.agent, and with id answering
  // 501.
  Toggle() {
    write_job(user_agents + "/com.example.agent.plist", {.label = "com.example.agent", .args = {"/usr/bin/env"}});
    source = user_agents + "/com.example.agent.plist";
    runner.answer_text(kId, "501\n");
  }
  // launchctl with the exit status and output of each subcommand.
  void launchctl_answers(std::map<std::string, ProgramOutput> answers) {
    // Answers by subcommand, the first argument; subcommands not in the map succeed with no
    // output.
    runner.answer_with(kLaunchctl, [answers](const std::vector<std::string>& args) -> Result<ProgramOutput, int> {
      auto it = answers.find(args.at(0));
      return it == answers.end() ? output("") : it->second;
    });
  }
  // Flattens a result into one string: "error: " plus the message, "null" for a null success, or
  // the JSON.
  std::string outcome(const std::string& path, bool enable) {
    auto r = startup_toggle(path, enable);
    if (!r.ok()) return "error: " + r.error();
    return r->is_null() ? "null" : r->dump();
  }
  std::string source;
};

TEST_F(Toggle, EnableEnablesThenBootstraps) {
  // Enable runs "enable" on the service target gui/<uid>/<label>, then "bootstrap" with the domain
  // and the file. A failing bootstrap does not fail the toggle.
  launchctl_answers({{"bootstrap", output("", 5, "Bootstrap failed: 5: Input/output error\n")}});
  EXPECT_EQ(outcome(source, true), "null");
  EXPECT_EQ(calls_of(runner), (std::vector<std::string>{
                                  "/usr/bin/id [-u]",
                                  "/bin/launchctl [enable] [gui/501/com.example.agent]",
                                  "/bin/launchctl [bootstrap] [gui/501] [" + source + "]",
                              }));
}

TEST_F(Toggle, DisableBootsOutThenDisables) {
  // Not loaded: bootout fails, disable still decides.
  launchctl_answers({{"bootout", output("", 3, "Boot-out failed: 3: No such process\n")}});
  // Disable runs "bootout" first and ignores its failure, then runs "disable".
  EXPECT_EQ(outcome(source, false), "null");
  EXPECT_EQ(calls_of(runner), (std::vector<std::string>{
                                  "/usr/bin/id [-u]",
                                  "/bin/launchctl [bootout] [gui/501] [" + source + "]",
                                  "/bin/launchctl [disable] [gui/501/com.example.agent]",
                              }));
}

TEST_F(Toggle, FailuresCarryLaunchctlsTrimmedText) {
  launchctl_answers({{"enable", output("  partial\n", 1, "Could not enable service\n\n")},
                     {"disable", output("", 64, "\tUsage: launchctl disable <service-target>\n")}});
  // The error joins stdout and stderr and trims both ends: "  partial\n" and "Could not enable
  // service\n\n" give "partial\nCould not enable service". A failed enable never reaches
  // bootstrap.
  EXPECT_EQ(outcome(source, true), "error: launchctl enable: partial\nCould not enable service");
  EXPECT_EQ(outcome(source, false), "error: launchctl disable: Usage: launchctl disable <service-target>");
  for (const auto& c : calls_of(runner)) EXPECT_EQ(c.find("bootstrap"), std::string::npos) << c;
}

// A launchctl that cannot be started says why, in the system's words.
TEST_F(Toggle, LaunchctlThatCannotStartGivesTheSystemsText) {
  // By default the fake reports error 2 for a program it cannot start; set_missing_errno changes
  // that errno.
  EXPECT_EQ(outcome(source, true), "error: launchctl enable: No such file or directory (os error 2)");
  EXPECT_EQ(outcome(source, false), "error: launchctl disable: No such file or directory (os error 2)");
  runner.set_missing_errno(EACCES);
  EXPECT_EQ(outcome(source, false), "error: launchctl disable: Permission denied (os error 13)");
}

TEST_F(Toggle, LabelFromTheStemAndFromBinaryPlists) {
  write_job(user_agents + "/com.no.label.plist", {.args = {"/usr/bin/env"}}, true);
  launchctl_answers({});
  // The binary list has no label, so the stem com.no.label names the service.
  EXPECT_EQ(outcome(user_agents + "/com.no.label.plist", false), "null");
  EXPECT_EQ(calls_of(runner).back(), "/bin/launchctl [disable] [gui/501/com.no.label]");
}

// A key the file does not hold exactly ("Label" and a lone surrogate) is no Label: the job is
// named by its file's stem, never by that key's value, the user's other agent.
TEST_F(Toggle, AKeyThatIsNotExactlyLabelNamesNoJob) {
  // The fixture's real com.example.agent exists, so taking this value as the label would switch
  // it.
  write_file(user_agents + "/stem.plist", binary_of({"\xD1\x01\x02", utf16_object(u"Label\xDC00"),
                                                     text_object("com.example.agent")}));
  launchctl_answers({});
  EXPECT_EQ(outcome(user_agents + "/stem.plist", false), "null");
  EXPECT_EQ(calls_of(runner), (std::vector<std::string>{
                                  "/usr/bin/id [-u]",
                                  "/bin/launchctl [bootout] [gui/501] [" + user_agents + "/stem.plist]",
                                  "/bin/launchctl [disable] [gui/501/stem]",
                              }));
}

// A job whose read runs out of memory cannot be read; nothing is started.
TEST_F(Toggle, AJobThatCannotGetMemoryIsNotSwitched) {
  launchctl_answers({});
  {
    // The read fails, so not even id runs; once the scope ends, the same call succeeds.
    ScopedPlistAllocationFailure no_memory(ScopedPlistAllocationFailure::Stage::Building);
    EXPECT_EQ(outcome(source, true), "error: cannot read " + source);
    EXPECT_EQ(calls_of(runner), std::vector<std::string>{});
  }
  EXPECT_EQ(outcome(source, true), "null");
}

TEST_F(Toggle, TheDomainIsTheRealUidsWhenIdCannotBeTrusted) {
  // The cases are: id cannot start, id fails after printing a uid, and id prints no number. A
  // fresh fake replaces the fixture's for each case, and calls[0] is the id attempt, recorded even
  // when id cannot start.
  for (const auto& [starts, out, status] :
       std::vector<std::tuple<bool, std::string, int>>{{false, "", 0}, {true, "502\n", 1}, {true, "nobody\n", 0}}) {
    FakeRunner fresh;
    platform::ScopedProgramRunner scoped(fresh);
    if (starts) fresh.answer_text(kId, out, status);
    fresh.answer_text(kLaunchctl, "");
    ASSERT_TRUE(startup_toggle(source, true).ok());
    const auto calls = calls_of(fresh);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1], "/bin/launchctl [enable] [gui/" + my_uid() + "/com.example.agent]") << out;
    EXPECT_EQ(calls[2], "/bin/launchctl [bootstrap] [gui/" + my_uid() + "] [" + source + "]") << out;
  }
}

TEST_F(Toggle, SeparatorsDoNotMatterForTheFolderCheck) {
  launchctl_answers({});
  // Doubled separators and "/./" still count as the user's folder, and launchctl gets the path
  // exactly as given.
  for (const std::string& path : {home + "//Library/LaunchAgents//com.example.agent.plist",
                                  home + "/Library/./LaunchAgents/com.example.agent.plist"}) {
    runner.clear_calls();
    EXPECT_EQ(outcome(path, false), "null") << path;
    EXPECT_EQ(calls_of(runner).at(1), "/bin/launchctl [bootout] [gui/501] [" + path + "]");
  }
}

TEST_F(Toggle, AHomeThatIsALinkIsResolvedFirst) {
  const std::string linked_home = tree / "linked h\xC3\xB4me";
  // HOME is a link to the real home. It is resolved before the folder check, so the source below
  // it is accepted and handed on unchanged.
  make_link(home, linked_home);
  ScopedEnv linked("HOME", linked_home);
  launchctl_answers({});
  const std::string linked_source = linked_home + "/Library/LaunchAgents/com.example.agent.plist";
  EXPECT_EQ(outcome(linked_source, true), "null");
  EXPECT_EQ(calls_of(runner), (std::vector<std::string>{
                                  "/usr/bin/id [-u]",
                                  "/bin/launchctl [enable] [gui/501/com.example.agent]",
                                  "/bin/launchctl [bootstrap] [gui/501] [" + linked_source + "]",
                              }));
}

TEST_F(Toggle, PatternCharactersInTheNameReachLaunchctlAsTheyAre) {
  // Points the Trash at a temporary folder, so the snapshots can show that nothing was moved
  // there.
  ScopedFreedesktopTrash freedesktop;
  const std::string& trash = freedesktop.path();
  // The stem holds glob and regular-expression characters and must reach launchctl as the label,
  // unchanged.
  const std::string odd = user_agents + "/[a-z]*.+?(x)|$.plist";
  write_file(odd, job_xml({}));
  launchctl_answers({});
  const std::string before = tree_snapshot(tree.path()), trash_before = tree_snapshot(trash);
  EXPECT_EQ(outcome(odd, true), "null");
  EXPECT_EQ(outcome(odd, false), "null");
  // Each toggle runs id again.
  EXPECT_EQ(calls_of(runner), (std::vector<std::string>{
                                  "/usr/bin/id [-u]",
                                  "/bin/launchctl [enable] [gui/501/[a-z]*.+?(x)|$]",
                                  "/bin/launchctl [bootstrap] [gui/501] [" + odd + "]",
                                  "/usr/bin/id [-u]",
                                  "/bin/launchctl [bootout] [gui/501] [" + odd + "]",
                                  "/bin/launchctl [disable] [gui/501/[a-z]*.+?(x)|$]",
                              }));
  EXPECT_EQ(tree_snapshot(tree.path()), before);
  EXPECT_EQ(tree_snapshot(trash), trash_before);
}

// ---------------------------------------------------------------------------------------------
// Refused sources: only the user's own jobs, reached through no link, reach launchctl; a refusal
// starts no program, changes nothing on disk and moves nothing to the Trash.

using SourceBuilder = std::function<std::string(StartupTest&, const std::string& outside)>;

// Each case has a name, builds its source, and gives the error expected for both directions.
struct RefusedToggle {
  const char* name;
  // Builds what it needs below the fixture and returns the source to hand over.
  SourceBuilder source;
  // The error; "{source}" stands for the source handed over, as lossy text.
  std::string expected;
};
std::ostream& operator<<(std::ostream& os, const RefusedToggle& c) { return os << c.name; }

// One error for a source in the wrong place, one for a file that cannot be read, and one for a
// label that cannot name the job.
const std::string kNotUserAgent = "only user LaunchAgents can be changed";
const std::string kCannotRead = "cannot read {source}";
const std::string kInvalidLabel = "invalid label in {source}";

// For sources that need nothing built.
SourceBuilder fixed(std::string path) {
  return [path](StartupTest&, const std::string&) { return path; };
}
// A path below one of the fixture's folders, which the fixture alone builds.
SourceBuilder below(std::string StartupTest::*folder, std::string rest) {
  // A pointer to a fixture member, read only once the fixture exists, because the folders are made
  // per test.
  return [folder, rest](StartupTest& t, const std::string&) { return t.*folder + rest; };
}
// A job file with these bytes in the user's LaunchAgents folder.
SourceBuilder user_job(std::string name, std::string bytes) {
  return [name, bytes](StartupTest& t, const std::string&) {
    write_file(t.user_agents + "/" + name, bytes);
    return t.user_agents + "/" + name;
  };
}

// A job file with these bytes in the user's LaunchAgents folder, beside the user's real agent
// "com.u.alpha".
SourceBuilder beside_alpha(std::string name, std::string bytes) {
  return [name, bytes](StartupTest& t, const std::string&) {
    // The real agent exists, so an inexact label that was repaired to "com.u.alpha" would switch
    // it.
    t.write_job(t.user_agents + "/com.u.alpha.plist", {.label = "com.u.alpha", .args = {"/usr/bin/env"}});
    write_file(t.user_agents + "/" + name, bytes);
    return t.user_agents + "/" + name;
  };
}

// A job whose Label is this text, as written into the XML.
std::string xml_label(const std::string& label_xml) {
  // label_xml goes in unescaped, so references such as "&#13;" reach the XML reader.
  return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key><string>" + label_xml +
         "</string></dict></plist>";
}

// A job without a Label: launchctl would name it by the file's stem.
void write_job_to(const std::string& path) { write_file(path, job_xml({})); }

std::string with_nul(std::string s, std::string_view tail) {
  // std::string keeps the NUL; a call that takes a C string would see only the part before it.
  s.push_back('\0');
  s.append(tail);
  return s;
}

// Takes the user's LaunchAgents folder away (and the Library folder, when asked) so that a link
// can stand in its place.
void remove_user_agents(StartupTest& t, bool library_too) {
  ::unlink((t.user_agents + "/good.plist").c_str());
  ASSERT_EQ(::rmdir(t.user_agents.c_str()), 0);
  if (library_too) {
    ASSERT_EQ(::rmdir((t.home + "/Library").c_str()), 0);
  }
}

// A binary list whose root dict holds only a Label written as UTF-16 text, a form in which the
// reader keeps a NUL byte.
std::string binary_utf16_label(std::string_view label) {
  // The length goes in the low four bits of the marker, so it must stay below 15.
  EXPECT_LT(label.size(), 15u);
  std::string b = "bplist00";
  // Object 0 starts after the 8-byte header, object 1 after the 3-byte dict, and object 2 after
  // the 6 bytes of "Label".
  const std::vector<size_t> offsets = {b.size(), b.size() + 3, b.size() + 9};
  b += {'\xD1', '\x01', '\x02'};                        // dict of one pair: key 1, value 2
  b += "\x55Label";                                      // 8-bit text of 5 bytes
  // 0x60 marks UTF-16 text. Each character is written big-endian with a zero high byte, so a NUL
  // stays a character.
  b += static_cast<char>(0x60 | label.size());           // UTF-16 text
  for (char c : label) b += {'\0', c};
  const size_t table = b.size();
  for (size_t at : offsets) b += static_cast<char>(at);
  // Trailer: six unused bytes, then one-byte offsets and references, then three 8-byte big-endian
  // values: object count 3, root object 0, and the table's offset.
  b += std::string(6, '\0') + '\x01' + '\x01';           // one-byte offsets and references
  for (uint64_t v : {uint64_t{3}, uint64_t{0}, uint64_t{table}})
    for (int shift = 56; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
  return b;
}

class RefusedToggles : public StartupTest, public ::testing::WithParamInterface<RefusedToggle> {};

TEST_P(RefusedToggles, StartNothingAndChangeNothing) {
  ScopedFreedesktopTrash freedesktop;
  const std::string& trash = freedesktop.path();
  const std::string outside = tree / "outs\xC3\xAF" "de";
  // A job outside the folders, which a source that got through could name.
  write_job(outside + "/evil.plist", {.label = "com.evil", .args = {"/bin/sh", "-c", "rm -rf ~"}});
  // Any change to this file or the others shows up in the snapshot.
  write_file(outside + "/sentinel.txt", "do not touch");
  write_job(user_agents + "/good.plist", {.label = "com.good"});
  write_job(agents + "/sys.plist", {.label = "com.sys"});
  write_job(daemons + "/daemon.plist", {.label = "com.daemon", .args = {"/usr/sbin/daemon"}});
  // Everything answers: a source that got through would be switched.
  runner.answer_text(kId, "501\n");
  runner.answer_text(kLaunchctl, "");

  const std::string source = GetParam().source(*this, outside);
  std::string expected = GetParam().expected;
  if (const size_t at = expected.find("{source}"); at != std::string::npos)
    expected.replace(at, 8, utf8_lossy(source));
  const std::string before = tree_snapshot(tree.path());
  const std::string trash_before = tree_snapshot(trash);
  // Both directions must be refused the same way, with the call record cleared before each one.
  for (bool enable : {false, true}) {
    runner.clear_calls();
    auto r = startup_toggle(source, enable);
    ASSERT_FALSE(r.ok()) << "enable " << enable;
    EXPECT_EQ(r.error(), expected) << "enable " << enable;
    EXPECT_EQ(calls_of(runner), std::vector<std::string>{}) << "enable " << enable;
  }
  // Nothing below the tree or in the Trash changed.
  EXPECT_EQ(tree_snapshot(tree.path()), before);
  EXPECT_EQ(tree_snapshot(trash), trash_before);
}

// The cases fall into three groups by expected error. Sources outside the folder, or reached
// through a link, are refused by place before any read; files that cannot be read as a job come
// next; labels that cannot name exactly one job come last.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedToggles,
    ::testing::Values(
        // Not the user's LaunchAgents folder, as a path.
        RefusedToggle{"system_agent", below(&StartupTest::agents, "/sys.plist"), kNotUserAgent},
        RefusedToggle{"system_daemon", below(&StartupTest::daemons, "/daemon.plist"), kNotUserAgent},
        RefusedToggle{"real_system_agents_folder", fixed("/Library/LaunchAgents/com.example.agent.plist"),
                      kNotUserAgent},
        RefusedToggle{"empty_path", fixed(""), kNotUserAgent},
        RefusedToggle{"root_folder", fixed("/"), kNotUserAgent},
        RefusedToggle{"bare_name", fixed("com.example.agent.plist"), kNotUserAgent},
        RefusedToggle{"relative_path_from_home", fixed("Library/LaunchAgents/good.plist"), kNotUserAgent},
        RefusedToggle{"the_agents_folder_itself", below(&StartupTest::user_agents, ""), kNotUserAgent},
        RefusedToggle{"a_subfolder_of_the_agents_folder",
                      [](StartupTest& t, const std::string&) {
                        // A job in a subfolder lies below the folder but not directly in it.
                        write_job_to(t.user_agents + "/sub/good.plist");
                        return t.user_agents + "/sub/good.plist";
                      },
                      kNotUserAgent},
        RefusedToggle{"plist_outside", [](StartupTest&, const std::string& o) { return o + "/evil.plist"; },
                      kNotUserAgent},
        RefusedToggle{"another_users_agents",
                      [](StartupTest& t, const std::string&) {
                        write_job_to(t.tree / "other/Library/LaunchAgents/good.plist");
                        return t.tree / "other/Library/LaunchAgents/good.plist";
                      },
                      kNotUserAgent},
        RefusedToggle{"home_with_a_shared_prefix",
                      [](StartupTest& t, const std::string&) {
                        // This home shares the real home's text as a prefix, so the folder check
                        // must compare whole components.
                        write_job_to(t.home + "2/Library/LaunchAgents/good.plist");
                        return t.home + "2/Library/LaunchAgents/good.plist";
                      },
                      kNotUserAgent},
        RefusedToggle{"dotdot_out_of_the_folder",
                      below(&StartupTest::user_agents, "/../../../outs\xC3\xAF" "de/evil.plist"), kNotUserAgent},
        RefusedToggle{"dotdot_back_into_the_folder", below(&StartupTest::user_agents, "/../LaunchAgents/good.plist"),
                      kNotUserAgent},
        // In the folder as a path, but reached through a link.
        RefusedToggle{"link_to_a_daemon_plist",
                      [](StartupTest& t, const std::string&) {
                        make_link(t.daemons + "/daemon.plist", t.user_agents + "/x.plist");
                        return t.user_agents + "/x.plist";
                      },
                      kNotUserAgent},
        RefusedToggle{"link_to_a_plist_outside",
                      [](StartupTest& t, const std::string& o) {
                        make_link(o + "/evil.plist", t.user_agents + "/linked.plist");
                        return t.user_agents + "/linked.plist";
                      },
                      kNotUserAgent},
        RefusedToggle{"link_to_a_file_outside_that_is_no_plist",
                      [](StartupTest& t, const std::string& o) {
                        make_link(o + "/sentinel.txt", t.user_agents + "/text.plist");
                        return t.user_agents + "/text.plist";
                      },
                      kNotUserAgent},
        RefusedToggle{"link_to_another_job_of_the_folder",
                      [](StartupTest& t, const std::string&) {
                        // The relative target resolves inside the same folder, yet the link itself
                        // is refused.
                        make_link("good.plist", t.user_agents + "/alias.plist");
                        return t.user_agents + "/alias.plist";
                      },
                      kNotUserAgent},
        RefusedToggle{"dangling_link",
                      [](StartupTest& t, const std::string& o) {
                        make_link(o + "/gone.plist", t.user_agents + "/gone.plist");
                        return t.user_agents + "/gone.plist";
                      },
                      kNotUserAgent},
        RefusedToggle{"agents_folder_is_a_link_outside",
                      [](StartupTest& t, const std::string& o) {
                        remove_user_agents(t, false);
                        // The LaunchAgents folder itself is a link, so the path looks right but
                        // leads elsewhere.
                        make_link(o, t.user_agents);
                        return t.user_agents + "/evil.plist";
                      },
                      kNotUserAgent},
        RefusedToggle{"agents_folder_is_a_link_inside_home",
                      [](StartupTest& t, const std::string&) {
                        remove_user_agents(t, false);
                        write_job_to(t.home + "/Elsewhere/x.plist");
                        make_link(t.home + "/Elsewhere", t.user_agents);
                        return t.user_agents + "/x.plist";
                      },
                      kNotUserAgent},
        RefusedToggle{"agents_folder_is_a_link_to_the_system_agents",
                      [](StartupTest& t, const std::string&) {
                        remove_user_agents(t, false);
                        make_link(t.agents, t.user_agents);
                        return t.user_agents + "/sys.plist";
                      },
                      kNotUserAgent},
        RefusedToggle{"library_folder_is_a_link_outside",
                      [](StartupTest& t, const std::string& o) {
                        remove_user_agents(t, true);
                        write_job_to(o + "/LaunchAgents/x.plist");
                        // Here the Library folder is the link, so a component above LaunchAgents
                        // is what leads elsewhere.
                        make_link(o, t.home + "/Library");
                        return t.user_agents + "/x.plist";
                      },
                      kNotUserAgent},
        RefusedToggle{"library_folder_is_a_link_inside_home",
                      [](StartupTest& t, const std::string&) {
                        remove_user_agents(t, true);
                        write_job_to(t.home + "/Lib/LaunchAgents/x.plist");
                        make_link(t.home + "/Lib", t.home + "/Library");
                        return t.user_agents + "/x.plist";
                      },
                      kNotUserAgent},
        // In the folder, but no job file that can be read.
        RefusedToggle{"missing", below(&StartupTest::user_agents, "/missing.plist"), kCannotRead},
        RefusedToggle{"no_agents_folder",
                      [](StartupTest& t, const std::string&) {
                        remove_user_agents(t, false);
                        // The path is right, but the folder is gone, so the read fails.
                        return t.user_agents + "/good.plist";
                      },
                      kCannotRead},
        RefusedToggle{"broken", user_job("broken.plist", "<plist><dict><key>Label</key>"), kCannotRead},
        RefusedToggle{"array_root", user_job("array.plist", "<?xml version=\"1.0\"?><plist><array/></plist>"),
                      kCannotRead},
        RefusedToggle{"empty_file", user_job("empty.plist", ""), kCannotRead},
        RefusedToggle{"larger_than_any_plist",
                      [](StartupTest& t, const std::string&) {
                        // One byte over kMaxPlistBytes is enough for the file to be refused as
                        // unreadable.
                        write_sized(t.user_agents + "/huge.plist", kMaxPlistBytes + 1);
                        return t.user_agents + "/huge.plist";
                      },
                      kCannotRead},
        RefusedToggle{"fifo_named_plist",
                      [](StartupTest& t, const std::string&) {
                        EXPECT_EQ(::mkfifo((t.user_agents + "/fifo.plist").c_str(), 0600), 0);
                        return t.user_agents + "/fifo.plist";
                      },
                      kCannotRead},
        RefusedToggle{"folder_named_plist",
                      [](StartupTest& t, const std::string&) {
                        write_job_to(t.user_agents + "/dir.plist/good.plist");
                        // A folder with a .plist name is not a file.
                        return t.user_agents + "/dir.plist";
                      },
                      kCannotRead},
        RefusedToggle{"dotdot_as_the_file_name", below(&StartupTest::user_agents, "/.."), kCannotRead},
        RefusedToggle{"name_followed_by_a_separator", below(&StartupTest::user_agents, "/good.plist/"), kCannotRead},
        RefusedToggle{"name_followed_by_a_dot", below(&StartupTest::user_agents, "/good.plist/."), kCannotRead},
        RefusedToggle{"nul_byte_cutting_the_name",
                      [](StartupTest& t, const std::string&) { return with_nul(t.user_agents + "/good.plist", "x"); },
                      kCannotRead},
        RefusedToggle{"not_utf8_name",
                      [](StartupTest& t, const std::string&) {
                        // A file whose name holds an invalid byte is refused as unreadable.
                        write_job_to(t.user_agents + "/bad\xFF.plist");
                        return t.user_agents + "/bad\xFF.plist";
                      },
                      kCannotRead},
        // A job whose label would make launchctl name another job or a whole domain.
        RefusedToggle{"empty_label", user_job("empty-label.plist", job_xml({.label = ""})), kInvalidLabel},
        RefusedToggle{"label_with_separators",
                      user_job("odd.plist", job_xml({.label = "../../system/com.apple.x"})), kInvalidLabel},
        RefusedToggle{"label_that_is_a_separator", user_job("slash.plist", job_xml({.label = "/"})), kInvalidLabel},
        RefusedToggle{"label_holding_a_nul",
                      user_job("nul.plist", binary_utf16_label(std::string("com.good\0x", 10))), kInvalidLabel},
        // 8-bit text, which the library would cut at the NUL to the valid label "com.good".
        RefusedToggle{"label_holding_a_nul_in_8_bit_text",
                      user_job("nul8.plist", binary_of({"\xD1\x01\x02", text_object("Label"),
                                                        text_object(std::string("com.good\0x", 10))})),
                      kInvalidLabel},
        // A Label the file does not hold exactly, beside the user's real agent "com.u.alpha": an
        // unpaired surrogate, 0xFF in 8-bit text, a carriage return that XML reads as a line feed
        // and other readers keep. None may reach launchctl.
        RefusedToggle{"label_with_a_lone_surrogate",
                      beside_alpha("surrogate.plist", binary_of({"\xD1\x01\x02", text_object("Label"),
                                                                 utf16_object(u"com.u.alpha\xDC00")})),
                      kInvalidLabel},
        RefusedToggle{"label_with_byte_ff_in_8_bit_text",
                      beside_alpha("ff.plist", binary_of({"\xD1\x01\x02", text_object("Label"), "\x5C" "com.u.alpha\xFF"})),
                      kInvalidLabel},
        RefusedToggle{"xml_label_with_a_carriage_return", beside_alpha("cr.plist", xml_label("com.u.alpha\r")),
                      kInvalidLabel},
        RefusedToggle{"xml_label_with_a_carriage_return_reference",
                      beside_alpha("crref.plist", xml_label("com.u.alpha&#13;")), kInvalidLabel},
        // A label no real job comes near names nothing, not even cut to a shorter one.
        RefusedToggle{"label_of_kilobytes", beside_alpha("long.plist", xml_label("com.u.alpha" + std::string(2000, 'x'))),
                      kInvalidLabel},
        // A root that is a string the file does not hold exactly is no job at all.
        RefusedToggle{"root_a_utf16_string_with_a_lone_surrogate",
                      beside_alpha("root16.plist", binary_of({utf16_object(u"com.u.alpha\xDC00")})), kCannotRead},
        RefusedToggle{"root_an_8_bit_string_that_is_not_ascii",
                      beside_alpha("root8.plist", binary_of({"\x5C" "com.u.alpha\xFF"})), kCannotRead},
        RefusedToggle{"root_an_xml_string_with_a_carriage_return",
                      beside_alpha("rootcr.plist", "<?xml version=\"1.0\"?><plist><string>com.u.alpha\r</string></plist>"),
                      kCannotRead},
        // XML that is not XML (a surrogate named by reference, a byte that is no UTF-8) is no list.
        RefusedToggle{"xml_label_with_a_surrogate_reference",
                      beside_alpha("ref.plist", xml_label("com.u.alpha&#xDC00;")), kCannotRead},
        RefusedToggle{"xml_label_with_byte_ff", beside_alpha("xff.plist", xml_label("com.u.alpha\xFF")), kCannotRead},
        // A reference the library reads as another text ("&ampx;" as "&"): no property list.
        RefusedToggle{"xml_label_with_a_reference_that_is_not_xmls",
                      beside_alpha("amp.plist", xml_label("com.u.alpha&ampx;")), kCannotRead}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vond::tools
