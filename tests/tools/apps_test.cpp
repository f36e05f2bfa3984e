/*
 * Tests the application tools against a temporary tree: listing bundles in the system and home
 * Applications folders, reading identifier and version from XML and binary Info.plist files, the
 * protection rule, the check of what counts as a bundle, the search for leftovers under the home
 * Library, details that measure them, and uninstall, which moves the bundle and then its leftovers
 * to a trash. Most tests use the AppsTest fixture (as Apps), whose root, home and outside folders,
 * recording trash and fake runner for pgrep are shared by every test. Some tests switch to the
 * freedesktop trash or the real runner instead. The FolderSwaps suite swaps a folder just before
 * the trash opens or renames an item, then checks that nothing outside home moves and that the
 * leftovers moved are those of the bundle that moved.
 */
#include <gtest/gtest.h>
#include <regex.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "base/error.hpp"
#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "platform/fake/fake_runner.hpp"
#include "platform/trash.hpp"
#include "platform/uncut_work.hpp"
#include "support/app_fixture.hpp"
#include "support/binary_plist.hpp"
#include "support/memory_limit.hpp"
#include "support/tool_fixture.hpp"
#include "tools/apps.hpp"
#include "tools/measure.hpp"
#include "tools/plist.hpp"
#include "tools/roots.hpp"
#include "tools/trash.hpp"

namespace vond::tools {
namespace {

using namespace testing;

// Program the uninstall asks whether the bundle is running; tests script its answer through the
// fake runner and check the call's program against this path.
constexpr const char* kPgrep = "/usr/bin/pgrep";

using Apps = AppsTest;

// Builds one row as apps_list shows it, with an absent identifier or version as JSON null; tests
// compare dump() text, so every field and its value must match exactly.
Json app_row(const std::string& name, const std::string& path, std::optional<std::string> id,
             std::optional<std::string> version, bool is_protected) {
  return Json::object({{"name", Json(name)},
                       {"path", Json(path)},
                       {"bundle_id", id ? Json(*id) : Json(nullptr)},
                       {"version", version ? Json(*version) : Json(nullptr)},
                       {"protected", Json(is_protected)}});
}

// A string of a BundleInfo as shown, none when it has none.
std::optional<std::string> shown_of(const std::optional<PlistString>& text) {
  return text ? std::optional<std::string>(text->shown) : std::nullopt;
}

// Collects the "name" field of each row in list order; each row is expected to hold a string name,
// since find's result is dereferenced unchecked.
std::vector<std::string> names_of(const Json& list) {
  std::vector<std::string> out;
  for (const auto& a : list.as_array()) out.push_back(a.find("name")->as_string());
  return out;
}

// --- Listing

TEST_F(Apps, ListsBundlesOfBothFoldersSortedStablyByLowerCasedName) {
  // The bundles mix XML and binary plists, a lower-case and a capital "alpha" in different
  // folders, two-byte first letters, and one Zeta.app in each folder with the same identifier.
  make_bundle(sys_apps() + "/Zeta.app", "org.zeta", "2.1");
  make_bundle(sys_apps() + "/alpha.app", "org.alpha", "1.0", PlistForm::Binary);
  make_bundle(sys_apps() + "/\xC3\x89mile.app", "org.emile", std::nullopt, PlistForm::Binary);
  make_bundle(sys_apps() + "/\xC3\xA9" "clair.app", "org.eclair", "1");
  make_bundle(sys_apps() + "/Safari.app", "com.apple.Safari", "17.0");
  // Contents exists but holds no Info.plist: the row gets null identifier and version and so is
  // protected.
  make_dirs(sys_apps() + "/NoPlist.app/Contents");
  make_bundle(user_apps() + "/Alpha.app", "org.alpha.user", "3", PlistForm::Binary);
  make_bundle(user_apps() + "/Zeta.app", "org.zeta", "2.1");

  auto r = apps_list();
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string s = sys_apps(), u = user_apps();
  // Order follows the lower-cased name and is stable: "alpha" and "Alpha" compare equal, so the
  // system folder's row stays first because that folder is read first; likewise the two Zeta rows.
  // ASCII names come before names starting with a two-byte letter.
  Json expected = Json::array({
      app_row("alpha", s + "/alpha.app", "org.alpha", "1.0", false),
      app_row("Alpha", u + "/Alpha.app", "org.alpha.user", "3", false),
      app_row("NoPlist", s + "/NoPlist.app", std::nullopt, std::nullopt, true),
      app_row("Safari", s + "/Safari.app", "com.apple.Safari", "17.0", true),
      app_row("Zeta", s + "/Zeta.app", "org.zeta", "2.1", false),
      app_row("Zeta", u + "/Zeta.app", "org.zeta", "2.1", false),
      // "é" < "é" + "m" once the capital is lower-cased; as bytes "É" would come first.
      app_row("\xC3\xA9" "clair", s + "/\xC3\xA9" "clair.app", "org.eclair", "1", false),
      app_row("\xC3\x89mile", s + "/\xC3\x89mile.app", "org.emile", std::nullopt, false),
  });
  // Comparing dump() text checks the order, the null fields and each protection flag together.
  EXPECT_EQ(r->dump(), expected.dump());
}

TEST_F(Apps, OnlyFoldersNamedDotAppDirectlyInTheFoldersAreListed) {
  make_bundle(sys_apps() + "/Real.app", "org.real");
  // The extension is compared as bytes, so the upper-case "APP" is not listed.
  make_bundle(sys_apps() + "/Foo.APP", "org.upper");
  // A name made only of ".app" is left out, while "..app" below is listed with the name ".".
  make_bundle(sys_apps() + "/.app", "org.dot");
  make_bundle(sys_apps() + "/Plain", "org.plain");
  // Only direct children of the folders are read; a bundle in a sub-folder is not listed.
  make_bundle(sys_apps() + "/Utilities/Tool.app", "org.tool");
  // A regular file with the .app extension is no bundle.
  write_file(sys_apps() + "/File.app", "not a folder");
  // Symbolic links to bundles are left out, whether they point inside the same folder or, as
  // below, to a bundle outside both folders.
  make_link(sys_apps() + "/Real.app", sys_apps() + "/Link.app");
  make_bundle(tree / "elsewhere/Away.app", "org.away");
  make_link(tree / "elsewhere/Away.app", user_apps() + "/Away.app");
  make_bundle(user_apps() + "/a.b.app", "org.ab");
  make_bundle(user_apps() + "/..app", "org.dotdot");

  auto r = apps_list();
  ASSERT_TRUE(r.ok()) << r.error();
  // "..app" has the stem "." and the extension "app"; "a.b.app" the stem "a.b".
  EXPECT_EQ(names_of(*r), (std::vector<std::string>{".", "a.b", "Real"}));
}

TEST_F(Apps, InfoPlistThatGivesNoTextLeavesIdentifierOrVersionNull) {
  // One bundle for each way the Info.plist can fail to give text: missing, not a property list, a
  // root that is no dictionary, or a value of the wrong type.
  make_dirs(sys_apps() + "/Missing.app/Contents");
  write_file(sys_apps() + "/Garbage.app/Contents/Info.plist", "\x01\x02 not a property list");
  write_file(sys_apps() + "/ArrayRoot.app/Contents/Info.plist",
             "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>com.x</string></array></plist>");
  // The identifier is an integer, so it is dropped while the string version is still read.
  write_file(sys_apps() + "/NumberId.app/Contents/Info.plist",
             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><integer>7</integer>"
             "<key>CFBundleShortVersionString</key><string>1.2</string></dict></plist>");
  // No identifier at all, only a version: listed with its version and protected.
  make_bundle(sys_apps() + "/VersionOnly.app", std::nullopt, "9", PlistForm::Binary);
  // An empty string identifier, which is kept as text and not dropped.
  make_bundle(sys_apps() + "/Empty.app", "", std::nullopt);
  // A root that is a string is no dictionary, exact or not: the mark of inexact text is none.
  write_file(sys_apps() + "/StringRoot.app/Contents/Info.plist",
             "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>com.x</string></plist>");
  // A binary plist whose only object is a UTF-16 string ending in an unpaired low surrogate, not a
  // dictionary.
  write_file(sys_apps() + "/SurrogateRoot.app/Contents/Info.plist", binary_of({utf16_object(u"com.x\xDC00")}));
  write_file(sys_apps() + "/ByteRoot.app/Contents/Info.plist", binary_of({"\x56" "com.x\xFF"}));
  // A string root holding a carriage return is still no dictionary.
  write_file(sys_apps() + "/ReturnRoot.app/Contents/Info.plist",
             "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>com.x\r</string></plist>");
  // No property list for XML (white space before the declaration), or a bad value in a key no tool
  // reads: what the application is cannot be told, so it is listed and protected.
  write_file(sys_apps() + "/SpaceFirst.app/Contents/Info.plist", " \n" + xml_plist({{"CFBundleIdentifier", "org.space"}}));
  write_file(sys_apps() + "/BadDate.app/Contents/Info.plist",
             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>org.date</string>"
             "<key>Built</key><date>2024-01-01</date></dict></plist>");

  auto r = apps_list();
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string s = sys_apps();
  // Every row except Empty has a null identifier and so is protected; NumberId and VersionOnly
  // keep their version, since only the identifier was unusable.
  Json expected = Json::array({
      app_row("ArrayRoot", s + "/ArrayRoot.app", std::nullopt, std::nullopt, true),
      app_row("BadDate", s + "/BadDate.app", std::nullopt, std::nullopt, true),
      app_row("ByteRoot", s + "/ByteRoot.app", std::nullopt, std::nullopt, true),
      // An empty identifier is a text: not protected by the rule, though it names no leftovers.
      app_row("Empty", s + "/Empty.app", "", std::nullopt, false),
      app_row("Garbage", s + "/Garbage.app", std::nullopt, std::nullopt, true),
      app_row("Missing", s + "/Missing.app", std::nullopt, std::nullopt, true),
      app_row("NumberId", s + "/NumberId.app", std::nullopt, "1.2", true),
      app_row("ReturnRoot", s + "/ReturnRoot.app", std::nullopt, std::nullopt, true),
      app_row("SpaceFirst", s + "/SpaceFirst.app", std::nullopt, std::nullopt, true),
      app_row("StringRoot", s + "/StringRoot.app", std::nullopt, std::nullopt, true),
      app_row("SurrogateRoot", s + "/SurrogateRoot.app", std::nullopt, std::nullopt, true),
      app_row("VersionOnly", s + "/VersionOnly.app", std::nullopt, "9", true),
  });
  EXPECT_EQ(r->dump(), expected.dump());
}

// An identifier or version the Info.plist does not hold exactly is shown as lossy text: the list
// stays valid JSON, the protection rule reads what is shown, and nothing is derived from it.
TEST_F(Apps, TextThatIsNotExactIsShownLossilyAndMarked) {
  // Text put in the shown form where the plist holds something that is no exact text.
  const std::string replacement = "\xEF\xBF\xBD";
  // A binary dictionary whose identifier is UTF-16 ending in an unpaired low surrogate and whose
  // version holds a byte that is not valid UTF-8.
  write_file(sys_apps() + "/Surrogate.app/Contents/Info.plist",
             binary_of({"\xD2\x01\x02\x03\x04", text_object("CFBundleIdentifier"), text_object("CFBundleShortVersionString"),
                        utf16_object(u"com.nul.victim\xDC00"), "\x52" "1\xFF"}));
  // An XML identifier ending in a carriage return written as a character reference: it is shown
  // with the return and is protected because the shown text starts with a protected prefix.
  write_file(sys_apps() + "/Apple.app/Contents/Info.plist",
             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
             "<string>com.apple.x&#13;</string></dict></plist>");
  auto r = apps_list();
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string s = sys_apps();
  Json expected = Json::array({
      app_row("Apple", s + "/Apple.app", "com.apple.x\r", std::nullopt, true),
      app_row("Surrogate", s + "/Surrogate.app", "com.nul.victim" + replacement, "1" + replacement, false),
  });
  EXPECT_EQ(r->dump(), expected.dump());
  // Although the inputs held a lone surrogate and an invalid byte, the JSON the list gives is
  // valid UTF-8 throughout.
  EXPECT_TRUE(is_valid_utf8(r->dump()));

  // The shown text is kept, but name stays empty, so no leftover path is ever derived from inexact
  // text.
  const BundleInfo info = read_bundle_info(s + "/Surrogate.app");
  ASSERT_TRUE(info.bundle_id);
  EXPECT_EQ(info.bundle_id->shown, "com.nul.victim" + replacement);
  EXPECT_FALSE(info.bundle_id->name);
  const BundleInfo apple = read_bundle_info(s + "/Apple.app");
  ASSERT_TRUE(apple.bundle_id);
  // The identifier with a carriage return also gets no name, though the list shows it as plain
  // text.
  EXPECT_FALSE(apple.bundle_id->name);
}

// An Info.plist whose read runs out of memory leaves its application without identifier; the
// list goes on.
TEST_F(Apps, AnInfoPlistThatCannotGetMemoryFailsAsThatRead) {
  make_bundle(sys_apps() + "/X.app", "org.x", "1", PlistForm::Binary);
  // Makes the plist reader fail for lack of memory while it builds values, for as long as this
  // guard lives.
  ScopedPlistAllocationFailure no_memory(ScopedPlistAllocationFailure::Stage::Building);
  auto r = apps_list();
  ASSERT_TRUE(r.ok()) << r.error();
  // The failed read leaves the row without identifier or version, and therefore protected, while
  // apps_list itself still succeeds.
  EXPECT_EQ(r->dump(), Json::array({app_row("X", sys_apps() + "/X.app", std::nullopt, std::nullopt, true)}).dump());
}

TEST_F(Apps, FoldersThatCannotBeOpenedContributeNothing) {
  ::rmdir(user_apps().c_str());
  // A regular file stands where the home folder was and the system folder is removed: neither
  // folder can be opened, and the result is an empty array, not an error.
  write_file(user_apps(), "a file where the folder should be");
  ::rmdir(sys_apps().c_str());
  auto r = apps_list();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), "[]");
}

TEST_F(Apps, BundlePathThatIsNotUtf8IsLeftOutAndTheListStillAnswers) {
  make_bundle(sys_apps() + "/Good.app", "org.good");
  // A file name that is not valid UTF-8 cannot be written as JSON text; that bundle is skipped and
  // the others still appear.
  make_bundle(sys_apps() + "/\xFF\xFE.app", "org.raw");
  auto r = apps_list();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(names_of(*r), (std::vector<std::string>{"Good"}));
}

TEST_F(Apps, FoldersAreTheSystemOneThenTheHomeOne) {
  // The order is fixed: the system folder under root first, then the home one; listing and the
  // stable sort depend on it.
  EXPECT_EQ(app_folders(home), (std::vector<std::string>{root + "/Applications", home + "/Applications"}));
  // With the system root set to "/", the system folder is plain /Applications.
  ScopedSystemRoot slash("/");
  EXPECT_EQ(app_folders("/Users/ana"), (std::vector<std::string>{"/Applications", "/Users/ana/Applications"}));
}

// --- Bundle information and protection

TEST_F(Apps, BundleInformationFromBothPlistForms) {
  // A version with parentheses and a two-byte letter must come back byte for byte from the XML
  // form.
  make_bundle(sys_apps() + "/X.app", "org.x", "1.0 (\xC3\xA9)", PlistForm::Xml);
  make_bundle(sys_apps() + "/B.app", "org.b", "2", PlistForm::Binary);
  auto x = read_bundle_info(sys_apps() + "/X.app");
  EXPECT_EQ(shown_of(x.bundle_id), "org.x");
  EXPECT_EQ(shown_of(x.version), "1.0 (\xC3\xA9)");
  auto b = read_bundle_info(sys_apps() + "/B.app");
  EXPECT_EQ(shown_of(b.bundle_id), "org.b");
  EXPECT_EQ(shown_of(b.version), "2");
  // No bundle exists at this path: both fields are empty and no error is raised.
  auto none = read_bundle_info(sys_apps() + "/None.app");
  EXPECT_FALSE(none.bundle_id);
  EXPECT_FALSE(none.version);
}

// An Info.plist in any encoding XML names gives its identifier, which names its leftovers.
TEST_F(Apps, InfoPlistsInTheEncodingsXmlNamesAreRead) {
  const std::string doc = xml_plist({{"CFBundleIdentifier", "org.\xC3\xA9t\xC3\xA9"}, {"CFBundleShortVersionString", "2"}});
  // Makes sure the helper's document declares UTF-8, the document the three byte forms are made
  // from.
  ASSERT_NE(doc.find("encoding=\"UTF-8\""), std::string::npos);
  // The same document as UTF-8 with a byte-order mark, and as UTF-16 little-endian and big-endian.
  const std::pair<const char*, std::string> forms[] = {
      {"Bom", "\xEF\xBB\xBF" + doc}, {"Le", utf16_xml(doc, false)}, {"Be", utf16_xml(doc, true)}};
  // A cache folder named by the identifier, so details show that the identifier read from each
  // form is exact enough to name leftovers.
  write_file(lib("Caches/org.\xC3\xA9t\xC3\xA9/a"), "a");
  for (const auto& [name, bytes] : forms) {
    const std::string app = sys_apps() + "/" + name + ".app";
    write_file(app + "/Contents/Info.plist", bytes);
    const BundleInfo info = read_bundle_info(app);
    EXPECT_EQ(shown_of(info.bundle_id), "org.\xC3\xA9t\xC3\xA9") << name;
    EXPECT_TRUE(info.bundle_id && info.bundle_id->name) << name;
    EXPECT_EQ(shown_of(info.version), "2") << name;
    auto details = app_details(app);
    ASSERT_TRUE(details.ok()) << details.error();
    EXPECT_EQ(details->find("leftovers")->dump(), Json::array({Json(lib("Caches/org.\xC3\xA9t\xC3\xA9"))}).dump()) << name;
  }
  auto r = apps_list();
  ASSERT_TRUE(r.ok()) << r.error();
  // All three identifiers are exact text without a protected prefix, so no row is protected.
  for (const Json& row : r->as_array()) EXPECT_FALSE(row.find("protected")->as_bool()) << row.dump();
}

// Lists no real bundle comes near: identifiers and versions of a megabyte of control bytes (6 MB
// each once written as JSON) are shown cut and name nothing, so the list stays small; an array of
// 32,763 references beside the identifier (with it, its keys and the dictionary, the most values
// a list may make) is read whole and leaves it exact.
TEST_F(Apps, HostileInfoPlistsKeepTheListSmallAndWhole) {
  using test::append_be;
  using test::marker;
  // 1,040,000 bytes of one control character; JSON writes each one as a six-byte escape, which
  // gives the roughly 6 MB per field the comment above speaks of.
  const std::string control(1040000, '\x01');
  // Makes a binary dictionary of two-byte big-endian object references 1 through 2 × pairs; for
  // pairs = 2 it writes 1, 2, 3, 4, matching the two key texts and two values that follow it in
  // the object list passed to wide_binary.
  auto dict_of = [](uint64_t pairs) {
    std::string d = marker(0xD, pairs);
    for (uint64_t k = 1; k <= 2 * pairs; ++k) append_be(d, k, 2);
    return d;
  };
  // Four bundles with the same hostile plist, so the size bound below covers several rows.
  const int kBundles = 4;
  for (int i = 0; i < kBundles; ++i)
    write_file(sys_apps() + "/Control" + std::to_string(i) + ".app/Contents/Info.plist",
               test::wide_binary({dict_of(2), text_object("CFBundleIdentifier"), text_object("CFBundleShortVersionString"),
                                  marker(0x5, control.size()) + control, text_object("1\x01")}));
  // An array of kMaxPlistValues − 5 references, each to object 5 (the last one). Counted with the
  // dictionary, its two keys, the identifier and the array itself, this is exactly kMaxPlistValues
  // values.
  std::string refs = marker(0xA, kMaxPlistValues - 5);
  for (uint64_t k = 0; k < kMaxPlistValues - 5; ++k) append_be(refs, 5, 2);
  write_file(sys_apps() + "/Long.app/Contents/Info.plist",
             test::wide_binary({dict_of(2), text_object("CFBundleIdentifier"), text_object("Padding"),
                                text_object("org.long"), refs, "\x09"}));

  auto r = apps_list();
  ASSERT_TRUE(r.ok()) << r.error();
  // All five bundles are listed, the oversized ones included.
  ASSERT_EQ(r->as_array().size(), kBundles + 1u);
  // Each row must stay under 8 × kMaxPlistNameBytes bytes of JSON. A cut identifier of
  // kMaxPlistNameBytes control bytes takes about 6 × kMaxPlistNameBytes once escaped, so an uncut
  // megabyte would break the bound.
  EXPECT_LT(r->dump().size(), (kBundles + 1) * 8 * kMaxPlistNameBytes);
  // The identifier is cut to kMaxPlistNameBytes bytes, with the three-byte mark the list appends
  // after a cut.
  const std::string cut = std::string(kMaxPlistNameBytes, '\x01') + "\xE2\x80\xA6";
  for (int i = 0; i < kBundles; ++i) {
    const Json& row = r->as_array()[static_cast<size_t>(i)];
    EXPECT_EQ(row.find("bundle_id")->as_string(), cut);
    // The short version is shown whole, control byte and all, because it is under the cut length.
    EXPECT_EQ(row.find("version")->as_string(), "1\x01");
    // The cut identifier is inexact, so it names nothing.
    EXPECT_FALSE(read_bundle_info(sys_apps() + "/Control0.app").bundle_id->name);
  }
  // "Long" sorts after the four "Control" names, so its row is last; its identifier is read
  // exactly despite the array at the limit.
  EXPECT_EQ(r->as_array()[kBundles].find("bundle_id")->as_string(), "org.long");
  EXPECT_TRUE(read_bundle_info(sys_apps() + "/Long.app").bundle_id->name);
}

// The application list under any limit of memory, with an Info.plist that takes the XML parser
// some memory: it answers, or fails as a job does when memory runs out; it never ends the program.
TEST_F(Apps, TheListUnderAnyMemoryLimitAnswersOrFailsAsAJob) {
  // Sanitizers reserve address space of their own, so an address limit would measure them instead
  // of the list.
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  std::string dict = "<dict><key>CFBundleIdentifier</key><string>org.large</string>";
  // 16,000 extra keys make the XML parser need some memory, so small limits can run out partway
  // through.
  for (int i = 0; i < 16000; ++i) dict += "<key>" + std::to_string(i) + "</key><true/>";
  write_file(sys_apps() + "/Large.app/Contents/Info.plist",
             "<?xml version=\"1.0\"?><plist version=\"1.0\">" + dict + "</dict></plist>");
  // Sets VOND_SYSTEM_ROOT to the test's root for the list run under a limit.
  ScopedEnv system_root_env("VOND_SYSTEM_ROOT", root);
  int listed_with_id = 0;
  // Room grows from 0 to 16 MiB in 512 KiB steps, which is 33 runs.
  for (uint64_t room = 0; room <= 16 * 1024 * 1024; room += 512 * 1024) {
    const int outcome = under_address_limit(room, {"apps_list"});
    // Any outcome other than 0, 1 or 3 fails the test; only outcome 0 counts as a list that read
    // the identifier.
    ASSERT_TRUE(outcome == 0 || outcome == 1 || outcome == 3) << "with " << room << " bytes of room: " << outcome;
    listed_with_id += outcome == 0;
  }
  // At least one limit must be large enough for the whole list to succeed.
  EXPECT_GT(listed_with_id, 0);
}

TEST(ProtectedBundle, PrefixesAreCaseSensitiveBytesAndNoIdentifierIsProtected) {
  // No identifier is protected; prefixes match only at the start and by exact case; the prefix
  // ending in a dot needs that dot, while the other prefix also covers longer words such as
  // "vondx"; an empty identifier is not protected.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true},
      {"com.apple.Safari", true},
      {"com.apple.", true},
      {"com.applesoft.x", false},
      {"com.apple", false},
      {"COM.APPLE.Safari", false},
      {"ro.brelvak.vond", true},
      {"ro.brelvak.vond.helper", true},
      {"ro.brelvak.vondx", true},
      {"ro.brelvak.von", false},
      {"org.example.com.apple.", false},
      {"", false},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(is_protected_bundle(id), expected) << id.value_or("<none>");
}

// --- What counts as an application bundle

TEST_F(Apps, CheckAcceptsBundlesDirectlyInEitherFolder) {
  make_bundle(sys_apps() + "/Sys.app", "org.sys");
  make_bundle(user_apps() + "/User \xC3\xA9.app", "org.user");
  // Doubled and trailing slashes and "/./" still name the same direct child and are accepted, as
  // is a non-ASCII name in the home folder.
  for (const std::string& p : {sys_apps() + "/Sys.app", sys_apps() + "//Sys.app/", sys_apps() + "/./Sys.app",
                               user_apps() + "/User \xC3\xA9.app"}) {
    auto r = check_app_bundle(home, p);
    EXPECT_TRUE(r.ok()) << p << ": " << r.error();
  }
}

// Paths that name no bundle directly in an Applications folder: links to bundles (with a trailing
// "/" or "/." too, which would make the system follow them), ".." and paths outside the folders.
// Every command answers check_app_bundle's refusal, and nothing anywhere moves.
TEST_F(Apps, PathsThatNameNoBundleOfTheFoldersAreRefusedByEveryCommand) {
  // Uses the freedesktop trash, so the end can check that nothing reached its files folder.
  const std::string& trash_dir = use_freedesktop_trash();
  make_bundle(sys_apps() + "/Real.app", "org.real");
  make_bundle(sys_apps() + "/Foo.APP", "org.upper");
  make_bundle(sys_apps() + "/.app", "org.dot");
  make_bundle(sys_apps() + "/Utilities/Tool.app", "org.tool");
  make_bundle(outside + "/Away.app", "org.away");
  write_file(sys_apps() + "/File.app", "x");
  make_link(sys_apps() + "/Real.app", sys_apps() + "/Link.app");
  make_link(outside + "/Away.app", sys_apps() + "/Evil.app");
  make_link(outside + "/Away.app", user_apps() + "/Evil.app");
  // Leftovers exist for the identifiers involved, so a wrongly accepted path would have something
  // to move.
  for (const char* id : {"org.real", "org.away", "org.tool"}) make_dirs(lib(std::string("Caches/") + id));
  const std::string not_bundle = "not an application bundle", elsewhere = "only apps from Applications folders";
  // A missing bundle gives the OS error text. Wrong shapes, links (even followed through "/" or
  // "/.") and ".." give not_bundle. Sub-folders and outside paths give elsewhere, even
  // "Utilities/../Real.app", which would lead to a real bundle. An embedded NUL gives EINVAL; its
  // lengths count the NUL, for example 9 + 1 + 2 = 12.
  const std::pair<std::string, std::string> cases[] = {
      {sys_apps() + "/Missing.app", "No such file or directory (os error 2)"},
      {sys_apps() + "/Foo.APP", not_bundle},
      {sys_apps() + "/.app", not_bundle},
      {sys_apps() + "/File.app", not_bundle},
      {sys_apps() + "/Link.app", not_bundle},
      {sys_apps() + "/Link.app/", not_bundle},
      {sys_apps() + "/Link.app/.", not_bundle},
      {sys_apps() + "/Evil.app", not_bundle},
      {sys_apps() + "/Evil.app/", not_bundle},
      {sys_apps() + "/Evil.app/.", not_bundle},
      {user_apps() + "/Evil.app/", not_bundle},
      {sys_apps() + "/Real.app/..", not_bundle},
      {sys_apps(), not_bundle},
      {sys_apps() + "/Utilities/Tool.app", elsewhere},
      {outside + "/Away.app", elsewhere},
      {sys_apps() + "/../../outside/Away.app", elsewhere},
      {sys_apps() + "/Utilities/../Real.app", elsewhere},
      {sys_apps() + std::string("/Real.app\0/x", 12), "Invalid argument (os error 22)"},
      {sys_apps() + std::string("/Real.app\0/../../outside/Away.app", 33), "Invalid argument (os error 22)"},
  };
  // Snapshot of the whole tree, so any move by any of the three commands shows up at the end.
  const std::string before = tree_snapshot(tree.path());
  for (const auto& [path, expected] : cases) {
    auto checked = check_app_bundle(home, path);
    ASSERT_FALSE(checked.ok()) << path;
    EXPECT_EQ(checked.error(), expected) << path;
    // The details and uninstall helpers answer "error: " followed by the same text
    // check_app_bundle gave.
    EXPECT_EQ(details(path), "error: " + expected) << path;
    EXPECT_EQ(uninstall(path), "error: " + expected) << path;
  }
  EXPECT_EQ(tree_snapshot(tree.path()), before);
  EXPECT_FALSE(exists_nofollow(trash_dir + "/files"));
}

// --- Leftovers

TEST_F(Apps, LeftoversOfEveryRowInPathOrder) {
  // Leftover rows are found both by identifier and by application name.
  const std::string id = "com.example.Editor", n = "Editor";
  for (const std::string& rel :
       {"Application Support/" + id, "Caches/" + id, "Logs/" + id, "HTTPStorages/" + id, "WebKit/" + id,
        "Application Support/" + n, "Caches/" + n, "Logs/" + n})
    make_dirs(lib(rel));
  write_file(lib("Preferences/" + id + ".plist"), "p");
  write_file(lib("Cookies/" + id + ".binarycookies"), "c");
  // A link counts as found whatever it points to.
  make_link(tree / "nowhere", lib("Saved Application State/" + id + ".savedState"));
  // Entries that no row names stay out.
  make_dirs(lib("Caches/com.example.Editor.helper"));
  // Containers is not a folder any row looks in, so this stays out.
  make_dirs(lib("Containers/" + id));

  // Sorted by path bytes: "Application Support/Editor" comes before ".../com.example.Editor"
  // because 'E' (0x45) is less than 'c' (0x63).
  EXPECT_EQ(find_leftovers(home, n, id), (std::vector<std::string>{
                                             lib("Application Support/" + n),
                                             lib("Application Support/" + id),
                                             lib("Caches/" + n),
                                             lib("Caches/" + id),
                                             lib("Cookies/" + id + ".binarycookies"),
                                             lib("HTTPStorages/" + id),
                                             lib("Logs/" + n),
                                             lib("Logs/" + id),
                                             lib("Preferences/" + id + ".plist"),
                                             lib("Saved Application State/" + id + ".savedState"),
                                             lib("WebKit/" + id),
                                         }));
  // Without an identifier only the name rows remain.
  EXPECT_EQ(find_leftovers(home, n, std::nullopt),
            (std::vector<std::string>{lib("Application Support/" + n), lib("Caches/" + n), lib("Logs/" + n)}));
}

TEST_F(Apps, LeftoverNamedByBothIdentifierAndNameIsListedOnce) {
  make_dirs(lib("Caches/org.same"));
  // Identifier and name name the same folder, and the list holds it once.
  EXPECT_EQ(find_leftovers(home, "org.same", std::string("org.same")), (std::vector<std::string>{lib("Caches/org.same")}));
}

TEST_F(Apps, NamesOfTwoBytesOrLessGiveNoNameRows) {
  // Name rows need more than two bytes: the name "Go" matches no Caches/Go, though the identifier
  // still finds org.go.
  for (const char* n : {"Go", "G", "", "ab"}) make_dirs(lib(std::string("Caches/") + n));
  make_dirs(lib("Caches/Git"));
  make_dirs(lib("Caches/org.go"));
  EXPECT_EQ(find_leftovers(home, "Go", std::string("org.go")), (std::vector<std::string>{lib("Caches/org.go")}));
  // "Git" is three bytes long, so its name row applies.
  EXPECT_EQ(find_leftovers(home, "Git", std::nullopt), (std::vector<std::string>{lib("Caches/Git")}));
  // Bytes, not characters: "é" + "t" is three bytes.
  make_dirs(lib("Logs/\xC3\xA9t"));
  EXPECT_EQ(find_leftovers(home, "\xC3\xA9t", std::nullopt), (std::vector<std::string>{lib("Logs/\xC3\xA9t")}));
}

TEST_F(Apps, IdentifiersThatAreNoPlainNameDeriveNothing) {
  make_dirs(lib("Caches/Editor"));
  make_dirs(lib("Caches/sub/x"));
  // Targets that a path-like identifier would reach if it were joined unchecked.
  make_dirs(home + "/Documents/secret");
  write_file(home + "/Documents.plist", "d");
  make_dirs(tree / "outside/stuff");
  // Empty, dot forms, slashes, absolute paths and an embedded NUL are no plain name. The NUL case
  // counts 6 + 1 + 6 = 13 bytes.
  const std::string identifiers[] = {
      "",
      ".",
      "..",
      "../../Documents",
      "../../Documents/secret",
      "sub/x",
      "sub/../../Caches",
      "/",
      home + "/Documents",
      tree / "outside/stuff",
      "../../../outside/stuff",
      std::string("Editor\0/../..", 13),
  };
  // Each identifier derives nothing, and only the name row's Caches/Editor is found.
  for (const auto& id : identifiers)
    EXPECT_EQ(find_leftovers(home, "Editor", id), (std::vector<std::string>{lib("Caches/Editor")})) << id;
}

TEST_F(Apps, LinkedLibraryFoldersYieldNothingOutsideThem) {
  const std::string id = "org.linked";
  // Caches leads outside home, Logs to another folder inside home.
  make_dirs(tree / ("outside/caches/" + id));
  // Caches is a link to a folder outside home, and Logs below is a link to a folder inside home;
  // neither yields a leftover.
  make_link(tree / "outside/caches", lib("Caches"));
  make_dirs(home + "/Documents/logs/" + id);
  make_link(home + "/Documents/logs", lib("Logs"));
  make_dirs(lib("Application Support/" + id));
  EXPECT_EQ(find_leftovers(home, "Linked", id), (std::vector<std::string>{lib("Application Support/" + id)}));
}

TEST_F(Apps, LinkedLibraryYieldsNothing) {
  make_dirs(tree / "outside/Library/Caches/org.x");
  // When the whole Library is a link to outside home, no leftover is found.
  make_link(tree / "outside/Library", home + "/Library");
  EXPECT_TRUE(find_leftovers(home, "Xapp", std::string("org.x")).empty());
}

TEST_F(Apps, HomeReachedThroughALinkStillFindsLeftovers) {
  make_dirs(lib("Caches/org.x"));
  make_link(home, tree / "home-link");
  // A home reached through a link still finds leftovers, reported under the home path as given.
  EXPECT_EQ(find_leftovers(tree / "home-link", "Xapp", std::string("org.x")),
            (std::vector<std::string>{tree / "home-link/Library/Caches/org.x"}));
}

// --- Details

TEST_F(Apps, DetailsMeasureTheBundleAndEachLeftover) {
  const std::string app = user_apps() + "/Editor \xC3\xA9.app";
  // The last argument adds bundle content, so the bundle measures 1000 plus the 500-byte icon plus
  // the Info.plist.
  make_bundle(app, "com.example.Editor", "1", PlistForm::Binary, 1000);
  write_file(app + "/Contents/Resources/icon.icns", std::string(500, 'i'));
  write_file(lib("Caches/com.example.Editor/a"), std::string(10, 'a'));
  write_file(lib("Caches/com.example.Editor/deep/b"), std::string(20, 'b'));
  write_file(lib("Preferences/com.example.Editor.plist"), std::string(7, 'p'));
  // A Logs folder named by the application name, found through a name row.
  write_file(lib("Logs/Editor \xC3\xA9/log.txt"), std::string(3, 'l'));
  // The plist's size is taken from stat because its byte count depends on how the helper writes
  // it.
  struct stat plist {};
  ASSERT_EQ(::stat((app + "/Contents/Info.plist").c_str(), &plist), 0);

  auto r = app_details(app);
  ASSERT_TRUE(r.ok()) << r.error();
  // leftover_bytes sums the files inside the leftovers, 10 + 20 + 3 + 7 = 40. The leftovers are
  // listed in path order.
  Json expected = Json::object({
      {"bytes", Json(static_cast<uint64_t>(1000 + 500 + plist.st_size))},
      {"leftovers", Json::array({Json(lib("Caches/com.example.Editor")), Json(lib("Logs/Editor \xC3\xA9")),
                                 Json(lib("Preferences/com.example.Editor.plist"))})},
      {"leftover_bytes", Json(uint64_t{10 + 20 + 3 + 7})},
  });
  EXPECT_EQ(r->dump(), expected.dump());
  // Details measure only; the trash receives nothing.
  EXPECT_TRUE(trash.paths().empty());
}

TEST_F(Apps, DetailsFailWhenALeftoverPathCannotBeWritten) {
  const std::string raw_home = tree / "h\xFF";
  ScopedEnv h("HOME", raw_home);
  make_bundle(raw_home + "/Applications/Raw.app", "org.raw");
  // With no leftover present, the home path that is not UTF-8 is never written, so details
  // succeed.
  auto ok = app_details(raw_home + "/Applications/Raw.app");
  ASSERT_TRUE(ok.ok()) << ok.error();
  make_dirs(raw_home + "/Library/Caches/org.raw");
  // Once a leftover exists, its path would have to be written, and details fail with the UTF-8
  // text.
  auto r = app_details(raw_home + "/Applications/Raw.app");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "path contains invalid UTF-8 characters");
}

// --- Uninstall

TEST_F(Apps, UninstallMovesTheBundleThenEachLeftoverInOrder) {
  const std::string app = sys_apps() + "/Editor.app";
  make_bundle(app, "com.example.Editor", "1", PlistForm::Binary);
  make_dirs(lib("WebKit/com.example.Editor"));
  make_dirs(lib("Caches/Editor"));
  write_file(lib("Preferences/com.example.Editor.plist"), "p");

  auto r = app_uninstall(app);
  ASSERT_TRUE(r.ok()) << r.error();
  // The bundle moves first, then the leftovers in path order; Caches/Editor comes from the name
  // row.
  const std::vector<std::string> moved = {app, lib("Caches/Editor"), lib("Preferences/com.example.Editor.plist"),
                                          lib("WebKit/com.example.Editor")};
  EXPECT_EQ(trash.paths(), moved);
  Json expected = Json::object({{"trashed", Json::array({Json(moved[0]), Json(moved[1]), Json(moved[2]), Json(moved[3])})},
                                {"failed", Json::array()}});
  EXPECT_EQ(r->dump(), expected.dump());
}

// The program's end waits from the bundle's move to the last leftover's: ended in between, the
// uninstall would leave leftovers that no list offers again, the application being gone.
TEST_F(Apps, TheEndWaitsFromTheBundleToTheLastLeftover) {
  platform::UncutWorkGate gate;
  // Installs the gate for this scope; the hook below records whether the gate is held as each item
  // is opened.
  platform::ScopedUncutWorkGate use(gate);
  const std::string app = sys_apps() + "/Editor.app";
  make_bundle(app, "com.example.Editor");
  make_dirs(lib("Caches/Editor"));
  make_dirs(lib("Logs/com.example.Editor"));
  std::vector<std::string> opened;
  BeforeTrashOpen before_open{
      [&](const std::string& item) { opened.push_back(item + (gate.held() ? " held" : " free")); }};
  ScopedBeforeTrashOpen scoped(before_open);

  auto r = app_uninstall(app);
  ASSERT_TRUE(r.ok()) << r.error();
  // The bundle is opened with the gate free and each leftover with it held; after the call the
  // gate is released.
  EXPECT_EQ(opened, (std::vector<std::string>{app + " free", lib("Caches/Editor") + " held",
                                              lib("Logs/com.example.Editor") + " held"}));
  EXPECT_FALSE(gate.held());
}

TEST_F(Apps, LeftoverThatCannotBeMovedIsReportedAndTheRestGoOn) {
  const std::string app = user_apps() + "/Editor.app";
  make_bundle(app, "com.example.Editor");
  make_dirs(lib("Application Support/com.example.Editor"));
  make_dirs(lib("Caches/com.example.Editor"));
  make_dirs(lib("Logs/com.example.Editor"));
  // The fake trash refuses this path with the given message.
  trash.refuse(lib("Caches/com.example.Editor"), "Unable to trash file: Permission denied");

  auto r = app_uninstall(app);
  ASSERT_TRUE(r.ok()) << r.error();
  Json expected = Json::object({
      {"trashed", Json::array({Json(app), Json(lib("Application Support/com.example.Editor")),
                               Json(lib("Logs/com.example.Editor"))})},
      {"failed", Json::array({Json::array({Json(lib("Caches/com.example.Editor")),
                                           Json("Unable to trash file: Permission denied")})})},
  });
  EXPECT_EQ(r->dump(), expected.dump());
  // Four attempts are recorded: three moves and the refused cache, which is reported under failed
  // while the rest go on.
  EXPECT_EQ(trash.paths().size(), 4u);
}

// A leftover with a folder inside that cannot be read could hide a mount point there: it stays
// where it is, and the reply says why. (As root nothing is unreadable; the uninstall then runs as
// an unprivileged user.)
TEST_F(Apps, LeftoverThatCannotBeLookedThroughForMountPointsStays) {
  const std::string app = user_apps() + "/Editor.app";
  make_bundle(app, "com.example.Editor");
  write_file(lib("Application Support/com.example.Editor/locked/inner"), "1");
  make_dirs(lib("Caches/com.example.Editor"));
  // The tree is handed to the unprivileged user, and the locked folder's mode is then set to 0.
  tree.give_to_unprivileged();
  ::chmod(lib("Application Support/com.example.Editor/locked").c_str(), 0);
  // Runs the uninstall as the unprivileged user; the mode is restored right after so the tree can
  // be removed. "$H" in the answer stands for the home path.
  const std::string out = run_unprivileged([&] { return uninstall(app); });
  ::chmod(lib("Application Support/com.example.Editor/locked").c_str(), 0755);
  // The cache still moves, while the Application Support leftover is left in place with the EACCES
  // text.
  EXPECT_EQ(out, "trashed $H/Applications/Editor.app $H/Library/Caches/com.example.Editor failed $H/Library/Application "
                 "Support/com.example.Editor (it could not be looked through for mount points (" +
                     os_error_text(EACCES) + "); left in place)");
}

TEST_F(Apps, BundleThatCannotBeMovedEndsTheCallWithTheFacilityText) {
  const std::string app = sys_apps() + "/Editor.app";
  make_bundle(app, "com.example.Editor");
  make_dirs(lib("Caches/com.example.Editor"));
  // The trash refuses the bundle itself.
  trash.refuse(app, "Unable to trash file: no Trash here");
  auto r = app_uninstall(app);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Unable to trash file: no Trash here");
  // The call ends with the trash's own text, and no leftover is tried after the bundle fails.
  EXPECT_EQ(trash.paths(), std::vector<std::string>{app});
}

TEST_F(Apps, ProtectedApplicationsAreRefusedBeforeAnythingMoves) {
  make_bundle(sys_apps() + "/Safari.app", "com.apple.Safari");
  make_bundle(sys_apps() + "/Vond.app", "ro.brelvak.vond");
  make_bundle(sys_apps() + "/Nameless.app", std::nullopt, "1");
  make_bundle(sys_apps() + "/Soft.app", "com.applesoft.x");
  // A protected prefix, the second prefix and a missing identifier are each refused before the
  // trash is touched.
  for (const char* n : {"Safari", "Vond", "Nameless"}) {
    auto r = app_uninstall(sys_apps() + "/" + n + ".app");
    ASSERT_FALSE(r.ok()) << n;
    EXPECT_EQ(r.error(), "protected application") << n;
  }
  EXPECT_TRUE(trash.paths().empty());
  // A name that only shares the letters of a prefix is not protected and moves.
  EXPECT_TRUE(app_uninstall(sys_apps() + "/Soft.app").ok());
  EXPECT_EQ(trash.paths(), std::vector<std::string>{sys_apps() + "/Soft.app"});
}

TEST_F(Apps, RunningApplicationIsRefusedInTheUiLanguage) {
  const std::string app = sys_apps() + "/Editor.app";
  make_bundle(app, "com.example.Editor");
  // pgrep prints a process number and exits 0, which counts as running.
  runner.answer_text(kPgrep, "812\n", 0);
  auto r = app_uninstall(app);
  ASSERT_FALSE(r.ok());
  // The refusal is the translated tools.app_running text, here in English.
  EXPECT_EQ(r.error(), i18n::tr("tools.app_running"));
  EXPECT_EQ(r.error(), "Quit the app first, then uninstall it.");
  EXPECT_TRUE(trash.paths().empty());
  ASSERT_EQ(runner.calls().size(), 1u);
  EXPECT_EQ(runner.calls()[0].program, kPgrep);
  // Exactly one call, pgrep -f with the escaped pattern of the bundle path.
  EXPECT_EQ(runner.calls()[0].args, (std::vector<std::string>{"-f", running_pattern(app)}));
}

TEST_F(Apps, NoProcessFoundOrNoPgrepMeansNotRunning) {
  make_bundle(sys_apps() + "/One.app", "org.one");
  make_bundle(sys_apps() + "/Two.app", "org.two");
  ASSERT_TRUE(app_uninstall(sys_apps() + "/One.app").ok());  // pgrep cannot be started
  // Exit status 1 with no output means no process was found.
  runner.answer_text(kPgrep, "", 1);
  ASSERT_TRUE(app_uninstall(sys_apps() + "/Two.app").ok());
  EXPECT_EQ(trash.paths(), (std::vector<std::string>{sys_apps() + "/One.app", sys_apps() + "/Two.app"}));
}

TEST(RunningPattern, MatchesExactlyThePathFollowedByContentsMacOS) {
  struct Case {
    std::string path;
    std::vector<std::string> other;  // command lines that must not match
  };
  // Each "other" line is what the pattern would match if a character of the path were not escaped.
  // For example, an unescaped "." matches "Axapp", and unescaped "|x^$" allows the line
  // "x/Contents/MacOS/".
  const Case cases[] = {
      {"/Applications/Foo (Beta).app", {"/Applications/Foo Beta.app/Contents/MacOS/Foo"}},
      {"/Applications/A.app", {"/Applications/Axapp/Contents/MacOS/A", "/Applications/A/app/Contents/MacOS/A"}},
      {"/Applications/C++ Tool.app", {"/Applications/CCC Tool.app/Contents/MacOS/t"}},
      {"/Applications/What?.app", {"/Applications/Wha.app/Contents/MacOS/w"}},
      {"/Applications/[ab]{2}|x^$.app", {"/Applications/ab.app/Contents/MacOS/x", "x/Contents/MacOS/"}},
      {"/Applications/a*b\\c.app", {"/Applications/aaab\\c.app/Contents/MacOS/a", "/Applications/ab.app/Contents/MacOS/"}},
      {"/Users/ana/Applications/\xC3\xA9t\xC3\xA9 (1).app", {"/Users/ana/Applications/\xC3\xA9t\xC3\xA9 1.app/Contents/MacOS/e"}},
  };
  for (const auto& c : cases) {
    const std::string pattern = running_pattern(c.path);
    regex_t re;
    ASSERT_EQ(::regcomp(&re, pattern.c_str(), REG_EXTENDED | REG_NOSUB), 0) << pattern;
    // A command line of the bundle's executable with arguments must match.
    EXPECT_EQ(::regexec(&re, (c.path + "/Contents/MacOS/Foo --flag").c_str(), 0, nullptr, 0), 0) << pattern;
    for (const auto& o : c.other) EXPECT_NE(::regexec(&re, o.c_str(), 0, nullptr, 0), 0) << pattern << " ~ " << o;
    // The bare bundle path, without /Contents/MacOS/, must not match.
    EXPECT_NE(::regexec(&re, c.path.c_str(), 0, nullptr, 0), 0) << pattern;
    ::regfree(&re);
  }
  // Parentheses and the dot are escaped with a backslash, and the pattern ends in
  // "/Contents/MacOS/".
  EXPECT_EQ(running_pattern("/Applications/Foo (Beta).app"), "/Applications/Foo \\(Beta\\)\\.app/Contents/MacOS/");
}

TEST_F(Apps, RunningCheckSeesBundlesWhoseNamesHoldExpressionCharacters) {
  const std::string beta = sys_apps() + "/Foo (Beta).app", dotted = sys_apps() + "/A.app";
  make_bundle(beta, "org.beta");
  make_bundle(dotted, "org.dotted");
  // pgrep answers from these two command lines; the second would match A.app's pattern only if its
  // "." were not escaped.
  runner.answer_with(kPgrep, pgrep_over({beta + "/Contents/MacOS/Foo", sys_apps() + "/Axapp/Contents/MacOS/A"}));
  auto running = app_uninstall(beta);
  ASSERT_FALSE(running.ok());
  EXPECT_EQ(running.error(), "Quit the app first, then uninstall it.");
  // Another application's path matched by "." does not count.
  EXPECT_TRUE(app_uninstall(dotted).ok());
  EXPECT_EQ(trash.paths(), std::vector<std::string>{dotted});
}

// The real pgrep of this machine, against a real process started from inside a bundle.
TEST_F(Apps, RealPgrepFindsAProcessOfABundleWithParentheses) {
  if (::access("/usr/bin/pgrep", X_OK) != 0 || ::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no pgrep or bash";
  // Drops the fake runner, so the uninstall starts the real pgrep.
  scoped_runner.reset();
  const std::string app = sys_apps() + "/Foo (Beta) 1.0.app";
  make_bundle(app, "org.beta");
  const std::string exe = app + "/Contents/MacOS/Foo";
  // The child runs bash, which replaces itself with sleep while setting its argument zero to the
  // executable path inside the bundle.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl("/bin/bash", "bash", "-c", "exec -a \"$0\" sleep 600", exe.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait until the process shows the bundle path in its command line.
  bool shown = false;
  // Polls /proc up to 500 times at 10 ms each, about five seconds, until the command line shows
  // the path.
  for (int i = 0; i < 500 && !shown; ++i) {
    shown = read_file("/proc/" + std::to_string(pid) + "/cmdline").starts_with(exe);
    if (!shown) ::usleep(10 * 1000);
  }
  // The uninstall runs before the child is killed, and the assertions follow the kill, so a failed
  // assertion never leaves the child running.
  auto r = app_uninstall(app);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(shown);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Quit the app first, then uninstall it.");
  EXPECT_TRUE(trash.paths().empty());
}

TEST_F(Apps, PathThatCannotBeWrittenIsRefusedBeforeAnythingMoves) {
  make_bundle(sys_apps() + "/\xFF\xFE.app", "org.raw");
  // A bundle path that is not UTF-8 is refused before anything moves.
  auto r = app_uninstall(sys_apps() + "/\xFF\xFE.app");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "path contains invalid UTF-8 characters");
  EXPECT_TRUE(trash.paths().empty());
}

TEST_F(Apps, HomeThatIsNotUtf8RefusesOnlyWhenALeftoverWouldBeNamed) {
  const std::string raw_home = tree / "h\xFF";
  ScopedEnv h("HOME", raw_home);
  make_bundle(sys_apps() + "/Clean.app", "org.clean");
  make_bundle(sys_apps() + "/Messy.app", "org.messy");
  make_dirs(raw_home + "/Library/Caches/org.messy");
  // Clean has no leftovers, so nothing under the home that is not UTF-8 is named, and it
  // uninstalls.
  auto clean = app_uninstall(sys_apps() + "/Clean.app");
  EXPECT_TRUE(clean.ok()) << clean.error();
  auto messy = app_uninstall(sys_apps() + "/Messy.app");
  ASSERT_FALSE(messy.ok());
  // Messy has a leftover there: the refusal comes before the bundle moves, so the trash holds only
  // Clean.
  EXPECT_EQ(messy.error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(trash.paths(), std::vector<std::string>{sys_apps() + "/Clean.app"});
}

TEST_F(Apps, UninstallIntoTheFreedesktopTrash) {
  const std::string& trash_dir = use_freedesktop_trash();
  const std::string app = user_apps() + "/\xC3\x89" "diteur.app";
  make_bundle(app, "org.editeur.app");
  write_file(lib("Caches/org.editeur.app/cache.db"), "cache");
  auto r = app_uninstall(app);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(),
            Json::object({{"trashed", Json::array({Json(app), Json(lib("Caches/org.editeur.app"))})},
                          {"failed", Json::array()}})
                .dump());
  EXPECT_FALSE(exists_nofollow(app));
  EXPECT_FALSE(exists_nofollow(lib("Caches/org.editeur.app")));
  // Items land in the trash's files folder under their own names, with their contents intact.
  EXPECT_TRUE(exists_nofollow(trash_dir + "/files/\xC3\x89" "diteur.app/Contents/Info.plist"));
  EXPECT_EQ(read_file(trash_dir + "/files/org.editeur.app/cache.db"), "cache");
}


// --- Folders swapped while a command runs

// A folder below home swapped, just before the command opens the folder of an item or just before
// the Trash renames one: for a link to its outside twin (same names, SENTINEL marks), or, for the
// Applications folder, for another folder of the home moved into its place, whose Editor.app names
// another identifier (OTHER marks, with a leftover of its own). The home's items hold INSIDE marks.
struct FolderSwap {
  // Also the instantiated test's name.
  const char* name;
  const char* swapped;  // below home
  bool by_link;         // else by home + "/Other/" + swapped
  const char* when;     // "open:<item below home>" or "rename:<n>" (the n-th move)
  std::string expected;  // the uninstall's answer
  // Only the row where Applications is replaced before the open expects OTHER.
  const char* mark = "INSIDE";  // what each moved item holds
};
// Lets gtest print a row by its name in failure messages.
std::ostream& operator<<(std::ostream& os, const FolderSwap& c) { return os << c.name; }

// Builds identical Editor.app trees under home (INSIDE) and outside (SENTINEL), plus another home
// folder holding an Editor.app whose identifier is org.other (OTHER). swap() puts a link or that
// folder in place of a folder below home.
class FolderSwaps : public Apps, public ::testing::WithParamInterface<FolderSwap> {
 protected:
  // Each tree gets the bundle and two leftovers (Caches and Logs), each with a mark file; only
  // home gets Other, whose single leftover lives in the home Library.
  FolderSwaps() : trash_dir(use_freedesktop_trash()) {
    for (const auto& [at, mark] : {std::pair{home, "INSIDE"}, std::pair{outside, "SENTINEL"}}) {
      make_bundle(at + "/Applications/Editor.app", "org.victim");
      write_file(at + "/Applications/Editor.app/mark", mark);
      write_file(at + "/Library/Caches/org.victim/mark", mark);
      write_file(at + "/Library/Logs/org.victim/mark", mark);
    }
    make_bundle(home + "/Other/Applications/Editor.app", "org.other");
    write_file(home + "/Other/Applications/Editor.app/mark", "OTHER");
    write_file(lib("Caches/org.other/mark"), "OTHER");
  }
  // The real folder is renamed to ".real" first, which keeps the home's own items out of the path,
  // and then the link or the Other folder is moved into its place.
  void swap() const {
    const std::string at = home + "/" + GetParam().swapped;
    std::filesystem::rename(at, at + ".real");
    if (GetParam().by_link)
      make_link(outside + "/" + GetParam().swapped, at);
    else
      std::filesystem::rename(home + "/Other/" + GetParam().swapped, at);
  }
  const std::string trash_dir;
};

// The items named after "trashed" in an answer of AppsTest::uninstall.
size_t moved_items(const std::string& outcome) {
  // Counts " $H/" before the first " failed ". For example, "trashed $H/a $H/b failed $H/c (x)"
  // gives 2; with no failure, find gives npos and the whole answer is searched.
  if (!outcome.starts_with("trashed")) return 0;
  return occurrences(outcome.substr(0, outcome.find(" failed ")), " $H/");
}

TEST_P(FolderSwaps, WhatMovesIsTheBundleReadAndNothingOutsideHome) {
  const std::string when = GetParam().when;
  BeforeTrashOpen before_open{[&](const std::string& item) {
    // Strips the home and its slash to get the item relative to home; min keeps the substr start
    // within a shorter item.
    if (when == "open:" + item.substr(std::min(item.size(), home.size() + 1))) swap();
  }};
  ScopedBeforeTrashOpen scoped_open(before_open);
  int renames = 0;
  platform::TrashRenameHook before_rename{[&] {
    // Counts every rename the trash makes: the bundle is 1, the Caches leftover 2 and the Logs
    // leftover 3.
    if (when == "rename:" + std::to_string(++renames)) swap();
  }};
  platform::ScopedTrashRenameHook scoped_rename(before_rename);
  const std::string outside_before = tree_snapshot(outside);

  const std::string app = user_apps() + "/Editor.app";
  const std::string outcome = uninstall(app);

  EXPECT_EQ(outcome, GetParam().expected);
  // Nothing outside home is moved or changed.
  EXPECT_EQ(tree_snapshot(outside), outside_before);
  // The bundle moved and every leftover moved with it hold the same mark: the leftovers are those
  // of the bundle that moved.
  const std::string trash_after = tree_snapshot(trash_dir);
  // Every moved item holds one mark file, so the row's mark appears once per moved item and the
  // other marks not at all.
  for (const char* mark : {"INSIDE", "OTHER", "SENTINEL"})
    EXPECT_EQ(occurrences(trash_after, mark), std::string_view(mark) == GetParam().mark ? moved_items(outcome) : 0)
        << mark;
}

const std::string kMovedText = "its Library folder is no longer where it was; left in place";
// Swaps before an open make the command refuse the item or leave it in place. Swaps before a
// rename come after the item was already found, so all three items from home still move. Replacing
// Applications before the open moves Other's bundle and only org.other's leftover.
const FolderSwap kFolderSwaps[] = {
    {"applications_folder_linked_before_open", "Applications", true, "open:Applications/Editor.app",
     "error: only apps from Applications folders"},
    {"bundle_linked_before_open", "Applications/Editor.app", true, "open:Applications/Editor.app",
     "error: not an application bundle"},
    {"library_folder_linked_before_open", "Library/Caches", true, "open:Library/Caches/org.victim",
     "trashed $H/Applications/Editor.app $H/Library/Logs/org.victim failed $H/Library/Caches/org.victim (" +
         kMovedText + ")"},
    {"library_linked_before_open", "Library", true, "open:Library/Caches/org.victim",
     "trashed $H/Applications/Editor.app failed $H/Library/Caches/org.victim (" + kMovedText +
         ") failed $H/Library/Logs/org.victim (" + kMovedText + ")"},
    {"applications_folder_linked_before_rename", "Applications", true, "rename:1",
     "trashed $H/Applications/Editor.app $H/Library/Caches/org.victim $H/Library/Logs/org.victim"},
    {"library_folder_linked_before_rename", "Library/Caches", true, "rename:2",
     "trashed $H/Applications/Editor.app $H/Library/Caches/org.victim $H/Library/Logs/org.victim"},
    {"library_linked_before_rename", "Library", true, "rename:3",
     "trashed $H/Applications/Editor.app $H/Library/Caches/org.victim $H/Library/Logs/org.victim"},
    // The Info.plist is read through the folder's handle: the bundle found there is the one whose
    // identifier names the leftovers.
    {"applications_folder_replaced_before_open", "Applications", false, "open:Applications/Editor.app",
     "trashed $H/Applications/Editor.app $H/Library/Caches/org.other", "OTHER"},
    {"applications_folder_replaced_before_rename", "Applications", false, "rename:1",
     "trashed $H/Applications/Editor.app $H/Library/Caches/org.victim $H/Library/Logs/org.victim"},
};
// Names each instantiated test after its row.
INSTANTIATE_TEST_SUITE_P(Rows, FolderSwaps, ::testing::ValuesIn(kFolderSwaps),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Apps, ApplicationsFolderOfHomeMayLeadElsewhereInsideHomeOnly) {
  make_bundle(tree / "away/Far.app", "org.far");
  make_bundle(home + "/Stuff/Apps/Near.app", "org.near");
  // Removes the empty home Applications folder so a link can take its place.
  std::filesystem::remove(user_apps());
  make_link(home + "/Stuff/Apps", user_apps());
  auto near = app_uninstall(user_apps() + "/Near.app");
  // A link to a folder inside home is accepted.
  EXPECT_TRUE(near.ok()) << near.error();
  std::filesystem::remove(user_apps());
  make_link(tree / "away", user_apps());
  auto far = app_uninstall(user_apps() + "/Far.app");
  // A link to a folder outside home is refused, and only Near.app reached the trash.
  ASSERT_FALSE(far.ok());
  EXPECT_EQ(far.error(), "only apps from Applications folders");
  EXPECT_EQ(trash.paths(), std::vector<std::string>{user_apps() + "/Near.app"});
}

}  // namespace
}  // namespace vond::tools
