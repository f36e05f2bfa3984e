/*
 * Checks how security_checks turns the output of five macOS tools into a JSON array of entries,
 * each with an id, an ok of true, false or null, and a settings link. The SecurityChecks fixture
 * installs a FakeRunner for its lifetime, so any program it was not told to answer counts as one
 * that cannot start. The parameterised cases give one program's stdout, exit status and stderr,
 * then read back the ok of that program's entry by id. lower_for_ascii_match and
 * run_security_check are also tested on their own.
 */
#include <gtest/gtest.h>

#include "platform/fake/fake_runner.hpp"
#include "tools/text.hpp"
#include "tools/security_checks.hpp"

namespace vond::tools {
namespace {

// The fake matches programs by these exact paths, so they must equal the paths that
// security_checks runs.
constexpr const char* kFirewall = "/usr/libexec/ApplicationFirewall/socketfilterfw";
constexpr const char* kFileVault = "/usr/bin/fdesetup";
constexpr const char* kGatekeeper = "/usr/sbin/spctl";
constexpr const char* kSip = "/usr/bin/csrutil";
constexpr const char* kDefaults = "/usr/bin/defaults";

class SecurityChecks : public ::testing::Test {
 protected:
  // runner is declared before scoped, so it is built first and the scope points at a live fake.
  SecurityChecks() : scoped(runner) {}
  Json run() {
    auto r = security_checks();
    EXPECT_TRUE(r.ok());
    return *r;
  }
  // Runs every check and returns the ok of the entry with this id. An id that is absent records a
  // failure and returns a default Json.
  Json ok_of(const std::string& id) {
    Json all = run();
    for (const auto& c : all.as_array())
      if (c.find("id")->as_string() == id) return *c.find("ok");
    ADD_FAILURE() << "no check " << id;
    return {};
  }
  platform::FakeRunner runner;
  platform::ScopedProgramRunner scoped;
};

struct OutputCase {
  const char* name;
  const char* program;
  const char* id;
  std::string out;
  int status;
  std::string err;
  Json expected;  // true, false or null
};
// Gives gtest the case name when it prints a failing parameter.
std::ostream& operator<<(std::ostream& os, const OutputCase& c) { return os << c.name; }

class SecurityCheckOutput : public SecurityChecks, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(SecurityCheckOutput, ReadsTheProgramsAnswer) {
  const auto& c = GetParam();
  runner.answer_text(c.program, c.out, c.status, c.err);
  EXPECT_EQ(ok_of(c.id), c.expected);
}

// Matching ignores case and reads stdout and stderr alike. A firewall state of 1 on stderr with
// status 1 counts as on, while an unmatched message such as "must be root" gives false, not null,
// because the program ran. For autoupdate only trimmed output of exactly "0" with status 0 is
// false; white space at either end, non-ASCII spaces included, is trimmed. A failing run, a
// missing key and "00" all count as true.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecurityCheckOutput,
    ::testing::Values(
        OutputCase{"firewall_enabled", kFirewall, "firewall", "Firewall is enabled. (State = 1)\n", 0, "", true},
        OutputCase{"firewall_capital_state", kFirewall, "firewall", "Firewall State = 2\n", 0, "", true},
        OutputCase{"firewall_enabled_in_capitals", kFirewall, "firewall", "FIREWALL ENABLED\n", 0, "", true},
        OutputCase{"firewall_disabled", kFirewall, "firewall", "Firewall is disabled. (State = 0)\n", 0, "", false},
        OutputCase{"firewall_text_on_standard_error", kFirewall, "firewall", "", 1, "state = 1\n", true},
        OutputCase{"firewall_error_message", kFirewall, "firewall", "", 1, "must be root\n", false},
        OutputCase{"filevault_on_in_capitals", kFileVault, "filevault", "FileVault is On.\n", 0, "", true},
        OutputCase{"filevault_off", kFileVault, "filevault", "FileVault is Off.\n", 0, "", false},
        OutputCase{"gatekeeper_enabled", kGatekeeper, "gatekeeper", "assessments enabled\n", 0, "", true},
        OutputCase{"gatekeeper_disabled", kGatekeeper, "gatekeeper", "assessments disabled\n", 0, "", false},
        OutputCase{"gatekeeper_capitals", kGatekeeper, "gatekeeper", "Assessments ENABLED\n", 0, "", true},
        OutputCase{"sip_enabled", kSip, "sip", "System Integrity Protection status: enabled.\n", 0, "", true},
        OutputCase{"sip_disabled", kSip, "sip", "System Integrity Protection status: disabled.\n", 0, "", false},
        OutputCase{"sip_capitals_with_dotted_capital_i", kSip, "sip", "SYSTEM \xC4\xB0NTEGRITY STATUS: ENABLED\n", 0, "",
                   true},
        OutputCase{"autoupdate_zero", kDefaults, "autoupdate", "0\n", 0, "", false},
        OutputCase{"autoupdate_zero_with_space", kDefaults, "autoupdate", "  0 \n\t", 0, "", false},
        OutputCase{"autoupdate_zero_with_unicode_spaces", kDefaults, "autoupdate", "\xC2\xA0" "0\xE3\x80\x80\n", 0, "",
                   false},
        OutputCase{"autoupdate_one", kDefaults, "autoupdate", "1\n", 0, "", true},
        OutputCase{"autoupdate_zero_but_failed", kDefaults, "autoupdate", "0\n", 1, "", true},
        OutputCase{"autoupdate_missing_key", kDefaults, "autoupdate", "", 1,
                   "The domain/default pair of (/Library/Preferences/com.apple.SoftwareUpdate, "
                   "AutomaticCheckEnabled) does not exist\n",
                   true},
        OutputCase{"autoupdate_other_value", kDefaults, "autoupdate", "00\n", 0, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// With no program answered every ok is null, yet each entry keeps its id and link, and the entries
// come in one fixed order. sip's link is null.
TEST_F(SecurityChecks, AllMissingGivesNullsWithTheirLinksInOrder) {
  EXPECT_EQ(run().dump(),
            "[{\"id\":\"firewall\",\"ok\":null,\"fix\":\"x-apple.systempreferences:com.apple.Network-Settings."
            "extension?Firewall\"},"
            "{\"id\":\"filevault\",\"ok\":null,\"fix\":\"x-apple.systempreferences:com.apple.settings."
            "PrivacySecurity.extension?FileVault\"},"
            "{\"id\":\"gatekeeper\",\"ok\":null,\"fix\":\"x-apple.systempreferences:com.apple.settings."
            "PrivacySecurity.extension?Security\"},"
            "{\"id\":\"sip\",\"ok\":null,\"fix\":null},"
            "{\"id\":\"autoupdate\",\"ok\":null,\"fix\":\"x-apple.systempreferences:com.apple.Software-Update-"
            "Settings.extension\"}]");
}

// Index 0 is firewall and index 1 is filevault, so one answered and one missing program sit side
// by side.
TEST_F(SecurityChecks, ProgramsRunOneAfterAnotherWithTheirArguments) {
  runner.answer_text(kSip, "System Integrity Protection status: enabled.\n");
  runner.answer_text(kFirewall, "Firewall is enabled. (State = 1)\n");
  Json all = run();
  // One missing program leaves the others alone; sip keeps its null link when answered.
  EXPECT_EQ(*all.as_array()[0].find("ok"), Json(true));
  EXPECT_TRUE(all.as_array()[1].find("ok")->is_null());
  EXPECT_EQ(all.as_array()[3].dump(), "{\"id\":\"sip\",\"ok\":true,\"fix\":null}");
  // The fake also records programs it could not start. So every check shows up once, in order,
  // with its exact arguments.
  std::vector<std::pair<std::string, std::vector<std::string>>> calls;
  for (const auto& c : runner.calls()) calls.emplace_back(c.program, c.args);
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                       {kFirewall, {"--getglobalstate"}},
                       {kFileVault, {"status"}},
                       {kGatekeeper, {"--status"}},
                       {kSip, {"status"}},
                       {kDefaults, {"read", "/Library/Preferences/com.apple.SoftwareUpdate", "AutomaticCheckEnabled"}},
                   }));
}

TEST(LowerForAsciiMatch, LowersWhatAnAsciiSearchCanSee) {
  // ASCII letters are lowered and other letters are kept as they are. A character whose lower form
  // holds an ASCII letter, as with the two in the second call, is lowered to that form. An
  // incomplete sequence passes through unchanged.
  EXPECT_EQ(lower_for_ascii_match("FileVault \xC3\x89t\xC3\xA9 IS ON"), "filevault \xC3\x89t\xC3\xA9 is on");
  EXPECT_EQ(lower_for_ascii_match("\xE2\x84\xAA\xC4\xB0X"), "ki\xCC\x87x");  // KELVIN SIGN, DOTTED I
  EXPECT_EQ(lower_for_ascii_match("\xE2\x84"), "\xE2\x84");
}

// An unanswered program gives no value. Otherwise the answer is whether any of the texts appears,
// ignoring case: "ON" with status 3 is true, and empty output with status 0 is false.
TEST(RunSecurityCheck, CannotStartIsNoneAndTheStatusIsIgnored) {
  platform::FakeRunner runner;
  platform::ScopedProgramRunner scoped(runner);
  constexpr std::string_view texts[] = {"on"};
  EXPECT_EQ(run_security_check("/usr/bin/x", "a", texts), std::nullopt);
  runner.answer_text("/usr/bin/x", "ON", 3);
  EXPECT_EQ(run_security_check("/usr/bin/x", "a", texts), true);
  runner.answer_text("/usr/bin/x", "", 0);
  EXPECT_EQ(run_security_check("/usr/bin/x", "a", texts), false);
}

}  // namespace
}  // namespace vond::tools
