/*
 * Checks the browser-extension inventory from several sides: assess_permissions rates permission
 * texts and picks which to show, scan_extensions walks a home folder's Chromium-family and firefox
 * data into ExtensionInfo records, resolve_msg_name turns __MSG_ references into localized names,
 * read_extension_file guards every file read, and extensions_list returns the scan as a JSON
 * reply. The Extensions fixture builds a fake home inside a TempTree. Its helpers write manifests
 * and extensions.json files at the paths the scanner visits, then flatten each record to one
 * pipe-joined line, so a whole scan compares as a vector of strings. Later groups feed oversized,
 * deeply nested, non-UTF-8, piped, device and linked input, and expect the scan to skip it without
 * blocking and without changing the tree.
 */
#include "tools/extensions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "support/tool_fixture.hpp"

namespace vond::tools {
namespace {

using namespace testing;

// ---------------------------------------------------------------------------------------------
// Risk rating

struct AssessCase {
  // Case label, printed by the operator below and also used as the generated test name, so it may
  // hold only letters, digits and underscores.
  const char* name;
  // Permission texts in manifest order; matching is exact and case-sensitive, as the case_matters
  // and near_misses rows show.
  std::vector<std::string> texts;
  // Expected rating: low, medium or high.
  std::string risk;
  // Expected shown subset: high-risk texts first, then medium ones, each group in input order,
  // with adjacent repeats dropped and every all-sites pattern shown as <all_urls>.
  std::vector<std::string> shown;
};
// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const AssessCase& c) { return os << c.name; }

class AssessPermissions : public ::testing::TestWithParam<AssessCase> {};

TEST_P(AssessPermissions, RatesAndLists) {
  // The result is pair-like, so a structured binding splits it into the rating and the shown list.
  auto [risk, shown] = assess_permissions(GetParam().texts);
  EXPECT_EQ(risk, GetParam().risk);
  EXPECT_EQ(shown, GetParam().shown);
}

// Worked example from high_before_medium_each_in_input_order: nativeMessaging and proxy are high,
// cookies and tabs medium, storage unlisted. The highs come out first in input order, then the
// mediums, and any high makes the rating high. repeats_apart_in_input_become_adjacent shows that
// dropping repeats runs after grouping: tabs, proxy, tabs regroups to proxy, tabs, tabs, and the
// second tabs drops. An all-sites pattern alone rates medium. Joined with tabs or cookies it rates
// high, and in those rows it is listed first.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssessPermissions,
    ::testing::Values(
        AssessCase{"nothing", {}, "low", {}},
        AssessCase{"tabs_alone", {"tabs"}, "medium", {"tabs"}},
        AssessCase{"tabs_and_all_urls", {"tabs", "<all_urls>"}, "high", {"<all_urls>", "tabs"}},
        AssessCase{"https_everywhere_alone", {"https://*/*"}, "medium", {"<all_urls>"}},
        AssessCase{"any_scheme_everywhere", {"*://*/*"}, "medium", {"<all_urls>"}},
        AssessCase{"http_everywhere_with_cookies", {"http://*/*", "cookies"}, "high", {"<all_urls>", "cookies"}},
        AssessCase{"debugger_alone", {"debugger"}, "high", {"debugger"}},
        AssessCase{"harmless_only", {"storage", "alarms"}, "low", {}},
        AssessCase{"one_domain", {"https://example.com/*", "storage"}, "low", {}},
        AssessCase{"high_before_medium_each_in_input_order",
                   {"cookies", "nativeMessaging", "tabs", "proxy", "storage"},
                   "high",
                   {"nativeMessaging", "proxy", "cookies", "tabs"}},
        AssessCase{"two_all_sites_patterns_shown_once", {"https://*/*", "<all_urls>", "http://*/*"}, "medium",
                   {"<all_urls>"}},
        AssessCase{"adjacent_repeats_dropped", {"tabs", "tabs", "proxy", "proxy"}, "high", {"proxy", "tabs"}},
        AssessCase{"repeats_apart_stay", {"proxy", "debugger", "proxy"}, "high", {"proxy", "debugger", "proxy"}},
        AssessCase{"repeats_apart_in_input_become_adjacent", {"tabs", "proxy", "tabs"}, "high", {"proxy", "tabs"}},
        AssessCase{"case_matters", {"Tabs", "PROXY", "<ALL_URLS>", "HTTPS://*/*"}, "low", {}},
        AssessCase{"all_high_risk", {"proxy", "debugger", "management", "nativeMessaging", "webRequestBlocking"},
                   "high", {"proxy", "debugger", "management", "nativeMessaging", "webRequestBlocking"}},
        AssessCase{"all_medium_risk",
                   {"tabs", "cookies", "privacy", "scripting", "webRequest", "clipboardRead", "declarativeNetRequest"},
                   "medium",
                   {"tabs", "cookies", "privacy", "scripting", "webRequest", "clipboardRead", "declarativeNetRequest"}},
        AssessCase{"near_misses", {"webRequestBlockin", "tab", "<all_urls> ", "https://*/*/"}, "low", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Fixture: a home folder with browser data, and a folder outside it.

class Extensions : public ::testing::Test {
 protected:
  // Gives each test a fresh temporary folder. The paths below are built from it, and members
  // initialize in declaration order, so tree must stay declared first.
  TempTree tree;
  // The fake home handed to the scanner.
  const std::string home = tree / "home";
  // A sibling of home that is not given as a root; tests keep link targets there, and files that
  // must stay unread.
  const std::string outside = tree / "outside";
  // The folder holding each browser's data folder; its name contains a space, so every scanned
  // path does too.
  const std::string support = home + "/Library/Application Support";
  const std::string chrome = support + "/Google/Chrome";
  // Parent of the per-profile folders; each profile holds one extensions.json.
  const std::string firefox = support + "/Firefox/Profiles";

  // Creates both roots up front, so a test that writes nothing still scans an existing but empty
  // home, and links into outside have a folder to land in.
  void SetUp() override {
    make_dirs(home);
    make_dirs(outside);
  }

  // Writes data/profile/Extensions/id/version/manifest.json (no profile: data/Extensions/...).
  void manifest(const std::string& data, const std::string& profile, const std::string& id, const std::string& version,
                const std::string& json) {
    write_file(version_dir(data, profile, id, version) + "/manifest.json", json);
  }
  static std::string version_dir(const std::string& data, const std::string& profile, const std::string& id,
                                 const std::string& version) {
    // An empty profile drops that segment. For example, data X, id a and version 1_0 give
    // X/Extensions/a/1_0, the layout of a data folder that is its own profile.
    return data + (profile.empty() ? "" : "/" + profile) + "/Extensions/" + id + "/" + version;
  }
  void addons(const std::string& profile, const std::string& json) {
    // The profile name is pasted in as given, so tests can pass names with non-ASCII or invalid
    // bytes.
    write_file(firefox + "/" + profile + "/extensions.json", json);
  }

  // The first UserRoots member is the home to scan; the second is /tmp throughout this file.
  std::vector<ExtensionInfo> scan() { return scan_extensions(UserRoots{home, "/tmp"}); }

  // One line per entry: browser|profile|id|name|version|risk|permissions joined by ",".
  static std::string line(const ExtensionInfo& e) {
    std::string perms;
    // Commas go only between items, so an empty list leaves the last field empty.
    for (const auto& p : e.permissions) perms += (perms.empty() ? "" : ",") + p;
    // Six separators are always written, so an empty version shows as two adjacent bars, as in the
    // expected lines below.
    return e.browser + "|" + e.profile + "|" + e.id + "|" + e.name + "|" + e.version + "|" + e.risk + "|" + perms;
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    // Keeps scan order, so tests that compare lines() directly also check sorting; tests that do
    // not care sort a copy first.
    for (const auto& e : scan()) out.push_back(line(e));
    return out;
  }
};

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Chromium-family discovery and manifests

TEST_F(Extensions, NoBrowsersGiveAnEmptyList) {
  EXPECT_TRUE(scan().empty());
  // A home that does not exist gives an empty list, not an error.
  EXPECT_TRUE(scan_extensions(UserRoots{tree / "no such home", "/tmp"}).empty());
}

TEST_F(Extensions, ReadsNameVersionAndPermissionsOfAChromeExtension) {
  manifest(chrome, "Default", "abcdef", "1.0_0",
           R"({"name": "Ad Blocker", "version": "1.0", "permissions": ["storage", "tabs"]})");
  // The reported version is the manifest's version field, not the folder name 1.0_0. storage is
  // unlisted, so only tabs is shown, rating medium.
  EXPECT_EQ(lines(), Strings{"Google Chrome|Default|abcdef|Ad Blocker|1.0|medium|tabs"});
}

// Texts come from permissions, host_permissions, optional_permissions and
// content_scripts[].matches. Of the optional ones, only an all-sites pattern counts. A non-string
// item, or a key of the wrong type, adds nothing and does not void the manifest.
TEST_F(Extensions, PermissionTextsComeFromTheFourManifestKeys) {
  struct Case {
    const char* name;
    const char* manifest;
    const char* expected;  // risk|permissions
  } cases[] = {
      {"host_permissions", R"({"host_permissions": ["<all_urls>"], "permissions": ["tabs"]})", "high|<all_urls>,tabs"},
      {"optional_tabs_ignored", R"({"optional_permissions": ["tabs", "proxy"]})", "low|"},
      {"optional_all_sites_counts", R"({"optional_permissions": ["*://*/*"]})", "medium|<all_urls>"},
      {"content_script_matches", R"({"content_scripts": [{"matches": ["https://*/*"]}, {"matches": ["https://a.b/*"]}]})",
       "medium|<all_urls>"},
      {"content_script_matches_after_permissions",
       R"({"content_scripts": [{"matches": ["http://*/*"]}], "permissions": ["cookies"]})", "high|<all_urls>,cookies"},
      {"non_strings_skipped", R"({"permissions": [1, null, {"tabs": 1}, ["proxy"], "cookies"]})", "medium|cookies"},
      {"keys_of_other_types_add_nothing",
       R"({"permissions": "proxy", "host_permissions": {"a": "<all_urls>"}, "content_scripts": {"matches": ["<all_urls>"]}})",
       "low|"},
      {"content_script_entries_of_other_types",
       R"({"content_scripts": ["<all_urls>", 5, {"matches": "<all_urls>"}, {"matches": ["debugger"]}]})",
       "high|debugger"},
      {"one_domain_only", R"({"host_permissions": ["https://mail.example.com/*"]})", "low|"},
  };
  for (const auto& c : cases) {
    // Tags every failure in this pass with the case name, since all the cases share one test name.
    SCOPED_TRACE(c.name);
    // A fresh tree per case, so a manifest from an earlier case cannot leak into the next scan.
    TempTree t;
    const std::string h = t / "home";
    // Fixed id x and version 1_0, so exactly one record is expected.
    write_file(h + "/Library/Application Support/Google/Chrome/Default/Extensions/x/1_0/manifest.json", c.manifest);
    auto found = scan_extensions(UserRoots{h, "/tmp"});
    ASSERT_EQ(found.size(), 1u);
    std::string perms;
    for (const auto& p : found[0].permissions) perms += (perms.empty() ? "" : ",") + p;
    EXPECT_EQ(found[0].risk + "|" + perms, c.expected);
  }
}

// A missing or non-string name falls back to the id, and a missing or non-string version to empty.
// A manifest that is valid JSON but not an object still yields a record with these fallbacks.
TEST_F(Extensions, MissingOrMistypedNameAndVersionFallBack) {
  manifest(chrome, "Default", "noname", "1_0", R"({"version": "2.0"})");
  manifest(chrome, "Default", "typed", "1_0", R"({"name": 7, "version": 3})");
  manifest(chrome, "Default", "array", "1_0", R"(["not", "an", "object"])");
  auto got = lines();
  // Sorted because the listing order of the Extensions folder is not fixed.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Strings{"Google Chrome|Default|array|array||low|", "Google Chrome|Default|noname|noname|2.0|low|",
                          "Google Chrome|Default|typed|typed||low|"}));
}

TEST_F(Extensions, VersionFolderIsChosenByBytesNotByVersionNumber) {
  struct Case {
    const char* name;
    std::vector<std::string> versions;  // folders with a manifest naming the folder
    std::vector<std::string> others;    // folders or files without a manifest
    const char* chosen;                 // "" for: the id is skipped
  } cases[] = {
      {"two_vs_ten", {"1.2_0", "1.10_0"}, {}, "1.2_0"},
      {"nine_vs_ten", {"1.10.0_0", "1.9.0_0"}, {}, "1.9.0_0"},
      {"greater_folder_without_manifest_ignored", {"1_0"}, {"9_0", "Temp"}, "1_0"},
      {"bytes_upper_before_lower", {"b_0", "B_0"}, {}, "b_0"},
      {"non_ascii_after_ascii", {"z_0", "\xC3\xA9_0"}, {}, "\xC3\xA9_0"},
      {"nothing_with_a_manifest", {}, {"1_0"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    const std::string ext = t / "home/Library/Application Support/Google/Chrome/Default/Extensions/x";
    for (const auto& v : c.versions)
      write_file(ext + "/" + v + "/manifest.json", R"({"name": "N", "version": ")" + v + "\"}");
    // Entries without a manifest are never candidates, even when their names sort later.
    for (const auto& o : c.others) make_dirs(ext + "/" + o);
    auto found = scan_extensions(UserRoots{t / "home", "/tmp"});
    // An empty chosen means no folder qualifies, so the id yields no record at all.
    if (std::string(c.chosen).empty()) {
      EXPECT_TRUE(found.empty());
    } else {
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].version, c.chosen);
    }
  }
}

TEST_F(Extensions, TheChosenVersionFolderIsTheOnlyOneRead) {
  // The last folder by bytes holds a manifest that cannot be used: the id is skipped, not read
  // from an older folder.
  manifest(chrome, "Default", "broken", "1_0", R"({"name": "Old"})");
  // Truncated JSON in the winning folder.
  manifest(chrome, "Default", "broken", "2_0", R"({"name": )");
  manifest(chrome, "Default", "folder", "1_0", R"({"name": "Old"})");
  // An entry named manifest.json that is a folder still makes 2_0 the choice, and since it cannot
  // be read, the id is dropped.
  make_dirs(version_dir(chrome, "Default", "folder", "2_0") + "/manifest.json");  // any kind of file counts
  manifest(chrome, "Default", "latin1", "1_0", R"({"name": "Old"})");
  manifest(chrome, "Default", "latin1", "2_0", "{\"name\": \"caf\xE9\"}");  // not UTF-8
  // All three ids are dropped; none falls back to its readable 1_0 manifest.
  EXPECT_TRUE(scan().empty());
}

TEST_F(Extensions, ADanglingManifestLinkIsNoManifest) {
  manifest(chrome, "Default", "x", "1_0", R"({"name": "One"})");
  // A link to a missing target is not a manifest, so 2_0 is no candidate and 1_0 is read. This
  // differs from the folder case above, where any existing entry counts.
  make_link(tree / "nowhere", version_dir(chrome, "Default", "x", "2_0") + "/manifest.json");
  EXPECT_EQ(lines(), Strings{"Google Chrome|Default|x|One||low|"});
}

// Only folders under Extensions are ids, so a plain file is passed over. Temp holds no version
// folder with a manifest, so it yields nothing either.
TEST_F(Extensions, IdEntriesThatAreNoFoldersAreSkipped) {
  write_file(chrome + "/Default/Extensions/file-not-folder", "x");
  write_file(chrome + "/Default/Extensions/Temp/.keep", "");
  manifest(chrome, "Default", "ok", "1_0", R"({"name": "Fine"})");
  EXPECT_EQ(lines(), Strings{"Google Chrome|Default|ok|Fine||low|"});
}

// Profiles are found per data folder. System Profile is left out, while Guest Profile is kept. The
// same id in several profiles or browsers gives one record each.
TEST_F(Extensions, ProfilesBrowsersAndDataFolderProfiles) {
  manifest(chrome, "Default", "same", "1_0", R"({"name": "Same", "version": "1"})");
  manifest(chrome, "Profile 1", "same", "1_0", R"({"name": "Same", "version": "1"})");
  manifest(chrome, "System Profile", "hidden", "1_0", R"({"name": "Same"})");  // not a profile
  // A data folder that is its own profile (Preferences, no profile folders) reports "Default".
  const std::string opera = support + "/com.operasoftware.Opera";
  // A Preferences file directly in the data folder makes that folder itself the profile.
  write_file(opera + "/Preferences", "{}");
  // An empty profile writes the manifest straight under the data folder's Extensions.
  manifest(opera, "", "op", "1_0", R"({"name": "Same", "version": "1"})");
  manifest(support + "/Microsoft Edge", "Guest Profile", "same", "1_0", R"({"name": "Same", "version": "1"})");
  addons("p.default", R"({"addons": [{"id": "same@x", "type": "extension", "location": "app-profile",
                                       "defaultLocale": {"name": "Same"}, "version": "1"}]})");
  // Every rating and name ties, so this expected order also fixes how equal records from different
  // browsers and profiles are listed.
  EXPECT_EQ(lines(), (Strings{"Google Chrome|Default|same|Same|1|low|", "Google Chrome|Profile 1|same|Same|1|low|",
                              "Microsoft Edge|Guest Profile|same|Same|1|low|", "Opera|Default|op|Same|1|low|",
                              "Firefox|p.default|same@x|Same|1|low|"}));
}

TEST_F(Extensions, NonAsciiAndNonUtf8Names) {
  manifest(chrome, "Default", "\xFF\xFE", "1_0", "{\"name\": \"\xE6\x97\xA5\xE6\x9C\xAC \\u00e9\"}");
  auto found = scan();
  ASSERT_EQ(found.size(), 1u);
  // Each of the two invalid bytes is replaced by a three-byte sequence, giving six bytes.
  EXPECT_EQ(found[0].id, "\xEF\xBF\xBD\xEF\xBF\xBD");
  // The escape is decoded to UTF-8, and the raw UTF-8 passes through unchanged.
  EXPECT_EQ(found[0].name, "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9");
  // Written as JSON, the reply is valid UTF-8.
  EXPECT_TRUE(is_valid_utf8(extension_info_json(found[0]).dump()));
}

// ---------------------------------------------------------------------------------------------
// __MSG_ names

class MsgName : public Extensions {
 protected:
  // A version folder outside any browser layout; resolving only needs the folder that holds
  // _locales.
  const std::string dir = home + "/ext/1_0";
  void SetUp() override {
    // Runs the base setup first, so home and outside exist as in every Extensions test.
    Extensions::SetUp();
    make_dirs(dir);
  }
  void messages(const std::string& locale, const std::string& json) {
    write_file(dir + "/_locales/" + locale + "/messages.json", json);
  }
  std::string resolve(const std::string& raw, const std::string& manifest_json = "{}") {
    auto m = parse_json(manifest_json);
    // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(m.ok());
    return resolve_msg_name(raw, dir, m.value());
  }
};

// The locale is default_locale when that is a string, and en otherwise. The key between __MSG_ and
// the closing __ is matched ignoring ASCII case.
TEST_F(MsgName, ResolvesThroughTheDefaultLocaleIgnoringAsciiCase) {
  messages("en", R"({"appname": {"message": "Grammar Helper"}})");
  messages("fr", R"({"appName": {"message": "Aide \u00e0 la grammaire"}})");
  EXPECT_EQ(resolve("__MSG_appName__"), "Grammar Helper");
  EXPECT_EQ(resolve("__MSG_APPNAME__", R"({"default_locale": 5})"), "Grammar Helper");  // mistyped: en
  EXPECT_EQ(resolve("__MSG_appName__", R"({"default_locale": "fr"})"), "Aide \xC3\xA0 la grammaire");
  // No fall-back to another language.
  EXPECT_EQ(resolve("__MSG_appName__", R"({"default_locale": "de"})"), "__MSG_appName__");
}

// A reference must be exactly __MSG_, a key and __, with MSG in capitals and nothing before or
// after. In the 8-byte __MSG___, the key between is empty.
TEST_F(MsgName, RawNamesThatAreNoMessageReferenceStay) {
  messages("en", R"({"": {"message": "Empty key"}, "x": {"message": "X"}, "appName": {"message": "Resolved"}})");
  struct Case {
    const char* raw;
    const char* expected;
  } cases[] = {
      {"__MSG_appName__", "Resolved"},
      {"__MSG___", "Empty key"},  // 8 bytes: the key is empty
      {"__MSG__", "__MSG__"},     // 7 bytes
      {"__MSG_x__", "X"},
      {"__msg_appName__", "__msg_appName__"},
      {"__MSG_appName_", "__MSG_appName_"},
      {"__MSG_appName__ ", "__MSG_appName__ "},
      {" __MSG_appName__", " __MSG_appName__"},
      {"Plain name", "Plain name"},
      {"", ""},
  };
  // The raw text is streamed so a failing case shows its input.
  for (const auto& c : cases) EXPECT_EQ(resolve(c.raw), c.expected) << c.raw;
}

// Members are tried in file order, and the first case-insensitive match decides even when it is
// unusable. title first meets the member whose message is 5 and is never retried against TITLE.
TEST_F(MsgName, FirstMatchingMemberInFileOrderDecides) {
  messages("en", R"({"other": {"message": "No"}, "APPNAME": {"message": "First"}, "appName": {"message": "Second"},
                     "title": {"message": 5}, "TITLE": {"message": "Later"}, "plain": "text"})");
  // APPNAME comes before appName in the file, so it wins.
  EXPECT_EQ(resolve("__MSG_appName__"), "First");
  EXPECT_EQ(resolve("__MSG_title__"), "__MSG_title__");  // the first match has no string message
  // A member whose value is a plain string, not an object with message, does not resolve.
  EXPECT_EQ(resolve("__MSG_plain__"), "__MSG_plain__");
  EXPECT_EQ(resolve("__MSG_missing__"), "__MSG_missing__");
}

// Only ASCII letters fold: the middle t may differ in case, while the multi-byte letters around it
// must match byte for byte.
TEST_F(MsgName, OnlyAsciiLettersIgnoreCase) {
  messages("en", "{\"\xC3\xA9t\xC3\xA9\": {\"message\": \"Summer\"}, \"\xE5\x90\x8D\": {\"message\": \"Kanji\"}}");
  EXPECT_EQ(resolve("__MSG_\xC3\xA9t\xC3\xA9__"), "Summer");
  EXPECT_EQ(resolve("__MSG_\xC3\xA9T\xC3\xA9__"), "Summer");
  EXPECT_EQ(resolve("__MSG_\xC3\x89t\xC3\x89__"), "__MSG_\xC3\x89t\xC3\x89__");  // É is not é here
  // A key with no ASCII letters matches only itself.
  EXPECT_EQ(resolve("__MSG_\xE5\x90\x8D__"), "Kanji");
}

// A locale file that is missing, unreadable, malformed, not an object or not UTF-8, or that has
// trailing text, leaves the raw name.
TEST_F(MsgName, UnusableMessageFilesLeaveTheRawName) {
  const std::string raw = "__MSG_appName__";
  EXPECT_EQ(resolve(raw), raw);  // no _locales at all
  struct Case {
    const char* name;
    std::string json;
  } cases[] = {
      {"malformed", R"({"appName": {"message": "X"})"},
      {"array", R"([{"appName": {"message": "X"}}])"},
      {"string", R"("appName")"},
      {"not_utf8", "{\"appName\": {\"message\": \"caf\xE9\"}}"},
      {"trailing_garbage", R"({"appName": {"message": "X"}} x)"},
      {"too_deep", std::string(5000, '[') + std::string(5000, ']')},
  };
  for (const auto& c : cases) {
    // Each case rewrites the same en file, so the cases run one after another in a single folder.
    messages("en", c.json);
    EXPECT_EQ(resolve(raw), raw) << c.name;
  }
  ::unlink((dir + "/_locales/en/messages.json").c_str());
  // Replaces the file with a folder of the same name, which must count as no file.
  make_dirs(dir + "/_locales/en/messages.json");  // a folder
  EXPECT_EQ(resolve(raw), raw);
}

// default_locale must name one folder directly below _locales. Values that climb out, stay in
// _locales itself, are absolute or carry an escaped NUL must fail, rather than read the
// messages.json placed at each such spot.
TEST_F(MsgName, ALocaleMustNameOneFolderOfLocales) {
  // A messages.json reachable through each hostile locale; none may be read.
  write_file(dir + "/messages.json", R"({"appName": {"message": "Version folder"}})");
  write_file(home + "/ext/messages.json", R"({"appName": {"message": "Above"}})");
  write_file(dir + "/_locales/messages.json", R"({"appName": {"message": "Locales folder"}})");
  write_file(outside + "/messages.json", R"({"appName": {"message": "Outside"}})");
  write_file(dir + "/_locales/en/messages.json", R"({"appName": {"message": "English"}})");
  // Baseline: with no default_locale the en file resolves, so the failures below come from the
  // locale value alone.
  EXPECT_EQ(resolve("__MSG_appName__"), "English");
  for (const std::string& locale :
       Strings{"..", "../..", ".", "", "en/../..", outside, "../../../../outside", "en\\u0000"}) {
    EXPECT_EQ(resolve("__MSG_appName__", R"({"default_locale": ")" + locale + "\"}"), "__MSG_appName__") << locale;
  }
}

// In a full scan, the name reference resolves through the manifest's own default_locale. A
// manifest without a name uses the id folder name as its raw name, and that is resolved too.
TEST_F(MsgName, ResolvedThroughAScannedManifest) {
  const std::string v = version_dir(chrome, "Default", "abc", "3.1_0");
  write_file(v + "/manifest.json", R"({"name": "__MSG_extName__", "default_locale": "de", "version": "3.1"})");
  write_file(v + "/_locales/de/messages.json", R"({"extname": {"message": "Rechtschreibpr\u00fcfung"}})");
  // Without a name, the id is the raw name and may itself be a reference.
  const std::string w = version_dir(chrome, "Default", "__MSG_idName__", "1_0");
  write_file(w + "/manifest.json", R"({})");
  write_file(w + "/_locales/en/messages.json", R"({"idName": {"message": "From the id"}})");
  auto got = lines();
  std::sort(got.begin(), got.end());
  // The literal is split so the hex escape ends before f, which would otherwise be read as another
  // hex digit.
  EXPECT_EQ(got, (Strings{"Google Chrome|Default|__MSG_idName__|From the id||low|",
                          "Google Chrome|Default|abc|Rechtschreibpr\xC3\xBC" "fung|3.1|low|"}));
}

// ---------------------------------------------------------------------------------------------
// Firefox

TEST_F(Extensions, FirefoxListsProfileExtensionsOnly) {
  addons("abc.default-release", R"({"schemaVersion": 35, "addons": [
      {"id": "ok@x", "type": "extension", "location": "app-profile", "version": "2.1",
       "defaultLocale": {"name": "Good One"},
       "userPermissions": {"permissions": ["tabs", 3, "storage"], "origins": ["<all_urls>"]}},
      {"id": "theme@x", "type": "theme", "location": "app-profile"},
      {"id": "sys@x", "type": "extension", "location": "app-system-defaults"},
      {"id": "builtin@x", "type": "extension", "location": "app-builtin"},
      {"id": "notype@x", "location": "app-profile"},
      {"id": "caps@x", "type": "Extension", "location": "app-profile"},
      {"id": "typed@x", "type": ["extension"], "location": "app-profile"},
      "not an object",
      {"id": "noname@x", "type": "extension", "location": "app-profile", "defaultLocale": {"name": 5},
       "userPermissions": {"permissions": "proxy", "origins": ["https://*/*"]}},
      {"type": "extension", "location": "app-profile", "version": 2, "userPermissions": ["proxy"]}
  ]})");
  // noname's permissions is a string, so only its all-sites origin counts. The last entry has no
  // id, a numeric version and userPermissions as an array, yet is still listed with empty fields
  // and low risk.
  EXPECT_EQ(lines(), (Strings{"Firefox|abc.default-release|ok@x|Good One|2.1|high|<all_urls>,tabs",
                              "Firefox|abc.default-release|noname@x|noname@x||medium|<all_urls>",
                              "Firefox|abc.default-release||||low|"}));
}

// A profile is skipped when its extensions.json is malformed, lacks an addons array, is an array,
// is not UTF-8 or is missing, or when the profile entry is a file. The other profiles are still
// listed.
TEST_F(Extensions, FirefoxProfilesThatCannotBeReadAreSkipped) {
  const std::string good = R"({"addons": [{"id": "a@x", "type": "extension", "location": "app-profile"}]})";
  addons("1-good", good);
  addons("2-broken", R"({"addons": [)");
  addons("3-no-array", R"({"addons": {"id": "a@x"}})");
  addons("4-array", R"([{"id": "a@x", "type": "extension", "location": "app-profile"}])");
  addons("5-not-utf8", "{\"addons\": [{\"id\": \"\xE9\", \"type\": \"extension\", \"location\": \"app-profile\"}]}");
  make_dirs(firefox + "/6-no-file");
  write_file(firefox + "/7-file-not-folder", good);
  addons("8-\xC3\xA9t\xC3\xA9", good);
  // An invalid byte in a profile folder name is replaced in the report, as it is for
  // Chromium-family ids.
  addons("9-\xFF", good);
  EXPECT_EQ(lines(), (Strings{"Firefox|1-good|a@x|a@x||low|", "Firefox|8-\xC3\xA9t\xC3\xA9|a@x|a@x||low|",
                              "Firefox|9-\xEF\xBF\xBD|a@x|a@x||low|"}));
}

// ---------------------------------------------------------------------------------------------
// Order

TEST_F(Extensions, SortedByRiskThenLowerCasedNameStably) {
  manifest(chrome, "Default", "a", "1_0", R"({"name": "banana"})");
  manifest(chrome, "Default", "b", "1_0", R"({"name": "Apple", "permissions": ["tabs"]})");
  manifest(chrome, "Default", "c", "1_0", R"({"name": "zeta", "permissions": ["proxy"]})");
  manifest(chrome, "Default", "d", "1_0", "{\"name\": \"\xC3\x89\x63lair\", \"permissions\": [\"debugger\"]}");
  manifest(chrome, "Default", "e", "1_0", R"({"name": "Cherry"})");
  manifest(chrome, "Default", "f", "1_0", R"({"name": "apple", "permissions": ["cookies"]})");
  manifest(chrome, "Default", "g", "1_0", R"({"name": "\u0130nce"})");  // İnce: "i" + U+0307
  // The g name starts with a non-ASCII character that lowering leaves alone. Its lead byte sorts
  // after every ASCII letter, so ilk comes first.
  manifest(chrome, "Default", "h", "1_0", R"({"name": "ilk"})");
  // Equal in both keys: Chromium before Firefox, whatever the listing order.
  addons("p", R"({"addons": [{"id": "ff", "type": "extension", "location": "app-profile",
                               "defaultLocale": {"name": "APPLE"}, "userPermissions": {"permissions": ["tabs"]}}]})");
  auto found = scan();
  std::vector<std::string> got;
  for (const auto& e : found) got.push_back(e.risk + " " + e.name + " " + e.id);
  // Apple and apple share a key: their order is the listing order of the Extensions folder.
  ASSERT_EQ(got.size(), 9u);
  EXPECT_EQ(got[0], "high zeta c");
  EXPECT_EQ(got[1], "high \xC3\x89\x63lair d");  // é (0xC3 0xA9) sorts after every ASCII letter
  EXPECT_TRUE((got[2] == "medium Apple b" && got[3] == "medium apple f") ||
              (got[2] == "medium apple f" && got[3] == "medium Apple b"))
      << got[2] << " / " << got[3];
  // The firefox APPLE ties Apple and apple on both keys, but comes after them because
  // Chromium-family records come first.
  EXPECT_EQ(got[4], "medium APPLE ff");
  // The low group compares as banana, cherry, ilk, then the non-ASCII name.
  EXPECT_EQ((std::vector<std::string>(got.begin() + 5, got.end())),
            (Strings{"low banana a", "low Cherry e", "low ilk h", "low \xC4\xB0nce g"}));
}

// ---------------------------------------------------------------------------------------------
// Hostile files

TEST_F(Extensions, HugeAndHostileManifestsNeitherCrashNorHang) {
  // Larger than the limit: not read.
  manifest(chrome, "Default", "huge", "1_0",
           R"({"name": "Huge", "pad": ")" + std::string(MAX_EXTENSION_FILE_BYTES, 'x') + "\"}");
  // Nested far deeper than the reader allows.
  manifest(chrome, "Default", "deep", "1_0", "{\"name\": " + std::string(100000, '[') + "}");
  // A named pipe in place of the manifest (no writer: a blocking open would wait forever).
  make_dirs(version_dir(chrome, "Default", "fifo", "1_0"));
  // Opening a pipe that has no writer blocks, so the scanner must check the file type or open
  // without blocking.
  ASSERT_EQ(::mkfifo((version_dir(chrome, "Default", "fifo", "1_0") + "/manifest.json").c_str(), 0644), 0);
  // Big but allowed: every value comes out as it is, nothing multiplies.
  std::string perms;
  // Alternates debugger and proxy, 20000 texts in all; tabs is appended last, giving 20001
  // permissions.
  for (int i = 0; i < 20000; ++i) perms += i % 2 ? "\"proxy\"," : "\"debugger\",";
  const std::string long_name(100000, 'n');
  manifest(chrome, "Default", "long", "1_0",
           R"({"name": ")" + long_name + R"(", "version": "\u0000\ud83d\ude00", "permissions": [)" + perms +
               R"("tabs"]})");
  auto found = scan();
  // Only long is found; huge, deep and fifo are dropped.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, "long");
  EXPECT_EQ(found[0].name, long_name);
  // The escaped NUL stays a byte, and the surrogate pair becomes one four-byte UTF-8 sequence.
  // That makes 5 bytes, so the string needs an explicit length to keep the NUL.
  EXPECT_EQ(found[0].version, std::string("\0\xF0\x9F\x98\x80", 5));
  EXPECT_EQ(found[0].risk, "high");
  // Every text is kept: the highs alternate, so no two are adjacent, and tabs follows as the one
  // medium.
  EXPECT_EQ(found[0].permissions.size(), 20001u);
  EXPECT_EQ(found[0].permissions.back(), "tabs");
  // Shown, the name is cut: a reply of many such extensions stays small.
  const Json shown = extension_info_json(found[0]);
  // The JSON form cuts the name to kMaxExtensionTextBytes bytes and appends a three-byte marker;
  // the short version passes unchanged.
  EXPECT_EQ(shown.find("name")->as_string(), std::string(kMaxExtensionTextBytes, 'n') + "\xE2\x80\xA6");
  EXPECT_EQ(shown.find("version")->as_string(), found[0].version);
}

// Content comes back only for regular files, links followed, of at most MAX_EXTENSION_FILE_BYTES.
// Anything else gives an empty optional.
TEST(ExtensionFiles, ReadsRegularFilesUpToTheLimitOnly) {
  TempTree t;
  const std::string home = t / "home";
  write_sized(home + "/at-limit", MAX_EXTENSION_FILE_BYTES);
  write_sized(home + "/over-limit", MAX_EXTENSION_FILE_BYTES + 1);
  write_file(home + "/small", "{}");
  make_dirs(home + "/folder");
  ASSERT_EQ(::mkfifo((home + "/pipe").c_str(), 0644), 0);
  make_link(home + "/pipe", home + "/pipe-link");
  make_link(home + "/small", home + "/small-link");
  // Links to a device that never ends, so a read that did not check the file type would never
  // finish.
  make_link("/dev/zero", home + "/device-link");
  auto at = read_extension_file(home + "/at-limit");
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(at->size(), MAX_EXTENSION_FILE_BYTES);
  EXPECT_FALSE(read_extension_file(home + "/over-limit"));
  EXPECT_EQ(read_extension_file(home + "/small"), "{}");
  EXPECT_EQ(read_extension_file(home + "/small-link"), "{}");
  EXPECT_FALSE(read_extension_file(home + "/folder"));
  EXPECT_FALSE(read_extension_file(home + "/pipe"));
  EXPECT_FALSE(read_extension_file(home + "/pipe-link"));
  EXPECT_FALSE(read_extension_file(home + "/device-link"));
  EXPECT_FALSE(read_extension_file(home + "/missing"));
  // A path with an embedded NUL, built with an explicit length of 8, is refused rather than cut at
  // the NUL and read as small.
  EXPECT_FALSE(read_extension_file(home + std::string("/small\0x", 8)));
}

// An empty home resolves against the working folder, so the test changes into the tree, scans, and
// changes back.
TEST(ExtensionFiles, EmptyHomeIsTheWorkingFolder) {
  TempTree t;
  write_file(t / "Library/Application Support/Google/Chrome/Default/Extensions/x/1_0/manifest.json",
             R"({"name": "Here"})");
  const std::string previous = std::filesystem::current_path().string();
  std::filesystem::current_path(t.path());
  auto found = scan_extensions(UserRoots{"", "/tmp"});
  // Restored before any ASSERT, so a failure cannot leave later tests running inside the removed
  // temp folder.
  std::filesystem::current_path(previous);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Here");
}

// ---------------------------------------------------------------------------------------------
// Links: listing only reads, so every link is followed, wherever it leads (another disk, another
// folder of the home)

struct LinkCase {
  // Case label, used as the generated test name.
  const char* name;
  const char* linked;  // a path of the layout (below home) that becomes a link to where it was moved
  bool inside;         // moved to another folder of home rather than outside it
};
std::ostream& operator<<(std::ostream& os, const LinkCase& c) { return os << c.name; }

// Combines the fixture with parameters, so every case starts from a fresh home.
class LinkedFolders : public Extensions, public ::testing::WithParamInterface<LinkCase> {};

// Each case moves one level of the layout elsewhere and puts a link at its old path. The reply
// must match the unlinked layout, and nothing in the tree may change.
TEST_P(LinkedFolders, AreListedLikeAnyOther) {
  const std::string v = version_dir(chrome, "Default", "theirs", "1_0");
  write_file(v + "/manifest.json", R"({"name": "__MSG_n__", "permissions": ["proxy"]})");
  write_file(v + "/_locales/en/messages.json", R"({"n": {"message": "Secret Name"}})");
  addons("p", R"({"addons": [{"id": "theirs@x", "type": "extension", "location": "app-profile"}]})");
  const std::string linked = home + "/" + GetParam().linked;
  // The target name has non-ASCII bytes, so links to such paths are covered as well.
  const std::string target = (GetParam().inside ? home + "/elsewhere" : outside) + "/t\xC3\xA9";
  make_dirs(std::filesystem::path(target).parent_path().string());
  // Moves the real entry away, so that only the link below leads to it.
  std::filesystem::rename(linked, target);
  make_link(target, linked);
  // Snapshot of the whole tree, outside included, taken before the command runs.
  const std::string before = tree_snapshot(tree.path());

  // extensions_list reads the home from HOME, which ScopedEnv sets here.
  ScopedEnv env("HOME", home);
  auto reply = extensions_list();
  ASSERT_TRUE(reply.ok());
  // The high Chromium-family record sorts before the low firefox one.
  EXPECT_EQ(reply->dump(),
            R"([{"browser":"Google Chrome","profile":"Default","id":"theirs","name":"Secret Name","version":"",)"
            R"("risk":"high","permissions":["proxy"]},)"
            R"({"browser":"Firefox","profile":"p","id":"theirs@x","name":"theirs@x","version":"","risk":"low",)"
            R"("permissions":[]}])");
  // Listing must not create, change or remove anything, even through links.
  EXPECT_EQ(tree_snapshot(tree.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkedFolders,
    ::testing::Values(
        LinkCase{"library", "Library", false},
        LinkCase{"application_support", "Library/Application Support", false},
        LinkCase{"chrome_data_folder", "Library/Application Support/Google/Chrome", false},
        LinkCase{"profile_folder", "Library/Application Support/Google/Chrome/Default", false},
        LinkCase{"extensions_folder", "Library/Application Support/Google/Chrome/Default/Extensions", false},
        LinkCase{"id_folder", "Library/Application Support/Google/Chrome/Default/Extensions/theirs", false},
        LinkCase{"version_folder", "Library/Application Support/Google/Chrome/Default/Extensions/theirs/1_0", false},
        LinkCase{"manifest", "Library/Application Support/Google/Chrome/Default/Extensions/theirs/1_0/manifest.json",
                 false},
        LinkCase{"locales", "Library/Application Support/Google/Chrome/Default/Extensions/theirs/1_0/_locales", false},
        LinkCase{"messages", "Library/Application Support/Google/Chrome/Default/Extensions/theirs/1_0/_locales/en",
                 false},
        LinkCase{"firefox_profiles", "Library/Application Support/Firefox/Profiles", false},
        LinkCase{"firefox_profile", "Library/Application Support/Firefox/Profiles/p", false},
        LinkCase{"firefox_extensions_json", "Library/Application Support/Firefox/Profiles/p/extensions.json", false},
        LinkCase{"chrome_profile_inside_home", "Library/Application Support/Google/Chrome/Default", true},
        LinkCase{"manifest_inside_home",
                 "Library/Application Support/Google/Chrome/Default/Extensions/theirs/1_0/manifest.json", true},
        LinkCase{"firefox_profile_inside_home", "Library/Application Support/Firefox/Profiles/p", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The guards of reading hold through links: a pipe, a device or an oversized file kept elsewhere
// is passed over without blocking, and the rest of the folder is still listed.
TEST_F(Extensions, LinksToFilesThatCannotBeReadAreSkippedWithoutBlocking) {
  ASSERT_EQ(::mkfifo((outside + "/pipe").c_str(), 0644), 0);
  write_sized(outside + "/huge", MAX_EXTENSION_FILE_BYTES + 1);
  const std::pair<std::string, std::string> kept_elsewhere[] = {
      {"pipe", outside + "/pipe"}, {"device", "/dev/zero"}, {"huge", outside + "/huge"}};
  for (const auto& [id, to] : kept_elsewhere)
    make_link(to, version_dir(chrome, "Default", id, "1_0") + "/manifest.json");
  // The profile's only extensions.json is a link to the pipe, so no firefox record appears.
  make_link(outside + "/pipe", firefox + "/p/extensions.json");
  manifest(chrome, "Default", "fine", "1_0", R"({"name": "Fine"})");
  ScopedEnv env("HOME", home);
  auto reply = extensions_list();
  ASSERT_TRUE(reply.ok());
  // Only fine is listed, so none of the three linked manifests stopped the scan.
  EXPECT_EQ(reply->dump(),
            R"([{"browser":"Google Chrome","profile":"Default","id":"fine","name":"Fine","version":"","risk":"low",)"
            R"("permissions":[]}])");
}

// Which version folder is read does not depend on where it lies.
TEST_F(Extensions, AVersionFolderKeptElsewhereIsChosenLikeAnyOther) {
  manifest(chrome, "Default", "x", "1_0", R"({"name": "Mine", "version": "1"})");
  write_file(outside + "/9_0/manifest.json", R"({"name": "Kept elsewhere", "version": "9"})");
  // The linked 9_0 sorts after 1_0 by bytes, so its manifest is read even though it lies outside
  // home.
  make_link(outside + "/9_0", version_dir(chrome, "Default", "x", "9_0"));
  EXPECT_EQ(lines(), Strings{"Google Chrome|Default|x|Kept elsewhere|9|low|"});
}

TEST_F(Extensions, AHomeReachedThroughALinkIsStillReviewed) {
  manifest(chrome, "Default", "x", "1_0", R"({"name": "Mine"})");
  make_link(home, tree / "home-link");
  // A root that is itself a link is followed like any other folder.
  auto found = scan_extensions(UserRoots{tree / "home-link", "/tmp"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "Mine");
}

// ---------------------------------------------------------------------------------------------
// The command

TEST_F(Extensions, CommandWritesTheRecordsInOrderWithTheirKeys) {
  ScopedEnv env("HOME", home);
  manifest(chrome, "Default", "abc", "1.0_0",
           R"({"name": "Tab Manager", "version": "1.0", "permissions": ["tabs", "<all_urls>", "storage"]})");
  addons("x.default", R"({"addons": [{"id": "ff@x", "type": "extension", "location": "app-profile",
                                       "defaultLocale": {"name": "Zed"}, "version": "3"}]})");
  auto reply = extensions_list();
  ASSERT_TRUE(reply.ok());
  // <all_urls> with tabs rates high, and storage is not shown.
  EXPECT_EQ(reply->dump(),
            R"([{"browser":"Google Chrome","profile":"Default","id":"abc","name":"Tab Manager","version":"1.0",)"
            R"("risk":"high","permissions":["<all_urls>","tabs"]},)"
            R"({"browser":"Firefox","profile":"x.default","id":"ff@x","name":"Zed","version":"3","risk":"low",)"
            R"("permissions":[]}])");
}

TEST(ExtensionsCommand, NoHomeFolderGivesAnEmptyArray) {
  TempTree t;
  // HOME names a folder that does not exist; the command still succeeds.
  ScopedEnv env("HOME", t / "missing");
  auto reply = extensions_list();
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply->dump(), "[]");
}

}  // namespace
}  // namespace vond::tools
