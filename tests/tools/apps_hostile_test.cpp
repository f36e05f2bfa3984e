// Hostile inputs against app_uninstall and app_details, through the real freedesktop Trash: after
// every row the sentinel tree outside is byte-identical and none of it is in the Trash, the user's
// other files are where they were, and only what the row names has moved.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/fake/fake_runner.hpp"
#include "support/app_fixture.hpp"
#include "support/tool_fixture.hpp"
#include "tools/apps.hpp"

namespace vond::tools {
namespace {

using namespace testing;

constexpr const char* kRunning = "error: Quit the app first, then uninstall it.";
// An identifier naming another application's leftovers up to its NUL byte.
const std::string kNulId("com.nul.victim\0/../x", 20);
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

class AppsHostile;

struct HostileCase {
  const char* name;
  std::function<std::string(AppsHostile&)> act;  // builds what it needs, then acts
  std::string expected;
  std::vector<std::string> gone = {};  // below the fixture root ($R) or home ($H): what moves
};
std::ostream& operator<<(std::ostream& os, const HostileCase& c) { return os << c.name; }

class AppsHostile : public AppsTest, public ::testing::WithParamInterface<HostileCase> {
 public:
  AppsHostile() {
    write_file(outside + "/SENTINEL.txt", "SENTINEL top");
    make_bundle(outside + "/Evil.app", "org.victim");
    write_file(outside + "/Evil.app/SENTINEL", "SENTINEL bundle");
    write_file(outside + "/stuff/SENTINEL", "SENTINEL stuff");
    write_file(outside + "/caches/org.victim/SENTINEL", "SENTINEL caches");
    write_file(outside + "/Library/Caches/org.victim/SENTINEL", "SENTINEL library");
    write_file(home + "/Documents/keep.txt", "the user's");
    write_file(lib("Caches/other.app/precious"), "another application's");
    write_file(lib("Preferences/other.plist"), "another application's");
    write_file(lib("Caches/com.nul.victim/precious"), "another application's");
    write_file(lib("Preferences/com.nul.victim.plist"), "another application's");
    // The name an identifier that is not exact text would be repaired into.
    write_file(lib("Caches/com.nul.victim" + kReplacement + "/precious"), "another application's");
    runner.answer_with("/usr/bin/pgrep", pgrep_over({}));
    trash_dir = use_freedesktop_trash();
  }
  std::string snapshot() const {
    return tree_snapshot(outside) + tree_snapshot(home + "/Documents") + tree_snapshot(lib("Caches/other.app")) +
           tree_snapshot(lib("Preferences/other.plist")) + tree_snapshot(lib("Caches/com.nul.victim")) +
           tree_snapshot(lib("Preferences/com.nul.victim.plist")) +
           tree_snapshot(lib("Caches/com.nul.victim" + kReplacement));
  }
  // A bundle in the system Applications folder whose Info.plist names this identifier.
  std::string victim(const std::optional<std::string>& id, const std::string& name = "Victim.app") const {
    make_bundle(sys_apps() + "/" + name, id, "1", PlistForm::Binary);
    return sys_apps() + "/" + name;
  }
  // A bundle whose binary Info.plist names kNulId, written as 8-bit or as UTF-16 text.
  std::string nul_victim(bool utf16) const { return id_victim(text_object(kNulId, utf16)); }
  // A bundle whose binary Info.plist holds this string object as its identifier.
  std::string id_victim(const std::string& id_object) const {
    const std::string app = victim("org.replaced");
    write_file(app + "/Contents/Info.plist", binary_of({"\xD1\x01\x02", text_object("CFBundleIdentifier"), id_object}));
    return app;
  }
  // A bundle whose XML Info.plist holds this text, as written, as its identifier.
  std::string xml_id_victim(const std::string& id_xml) const {
    const std::string app = victim("org.replaced");
    write_file(app + "/Contents/Info.plist",
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + id_xml +
                   "</string></dict></plist>");
    return app;
  }

  std::string trash_dir;
};

TEST_P(AppsHostile, NothingOutsideTheApplicationAndItsLeftoversMoves) {
  const std::string before = snapshot();

  EXPECT_EQ(GetParam().act(*this), GetParam().expected);

  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(occurrences(tree_snapshot(trash_dir), "SENTINEL"), 0u);
  for (const auto& g : GetParam().gone) {
    const std::string path = g.starts_with("$R") ? root + g.substr(2) : home + g.substr(2);
    EXPECT_FALSE(exists_nofollow(path)) << g;
  }
}

const HostileCase kCases[] = {
    // Identifiers read from the application's own Info.plist.
    {"uninstall_identifier_climbing_out_of_home",
     [](AppsHostile& f) { return f.uninstall(f.victim("../../../outside/stuff")); },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"uninstall_identifier_dot_dot_naming_the_library",
     [](AppsHostile& f) { return f.uninstall(f.victim("..")); },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"uninstall_identifier_dot_naming_each_library_folder",
     [](AppsHostile& f) { return f.uninstall(f.victim(".")); },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"uninstall_empty_identifier_keeps_the_name_rows",
     [](AppsHostile& f) {
       make_dirs(f.lib("Caches/Victim"));
       return f.uninstall(f.victim(""));
     },
     "trashed $R/Applications/Victim.app $H/Library/Caches/Victim",
     {"$R/Applications/Victim.app", "$H/Library/Caches/Victim"}},
    {"uninstall_identifier_through_another_applications_folder",
     [](AppsHostile& f) { return f.uninstall(f.victim("other.app/../../../../outside/stuff")); },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"uninstall_absolute_identifier",
     [](AppsHostile& f) {
       make_dirs(f.lib("Caches") + f.outside + "/stuff");
       return f.uninstall(f.victim(f.outside + "/stuff"));
     },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"uninstall_protected_identifier_that_climbs",
     [](AppsHostile& f) { return f.uninstall(f.victim("com.apple.../../../outside")); }, "error: protected application"},
    // A NUL byte in the identifier: read whole, it is no plain name and names no leftovers.
    {"uninstall_identifier_holding_nul_as_8bit_text", [](AppsHostile& f) { return f.uninstall(f.nul_victim(false)); },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"uninstall_identifier_holding_nul_as_utf16_text", [](AppsHostile& f) { return f.uninstall(f.nul_victim(true)); },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"details_identifier_holding_nul_as_8bit_text", [](AppsHostile& f) { return f.details(f.nul_victim(false)); },
     "leftovers"},
    {"details_identifier_holding_nul_as_utf16_text", [](AppsHostile& f) { return f.details(f.nul_victim(true)); },
     "leftovers"},
    // An identifier the file does not hold exactly: UTF-16 "com.nul.victim" and an unpaired
    // surrogate (which the library drops), 8-bit text with the byte 0xFF (repaired, it would be
    // "com.nul.victim" and U+FFFD), a character reference to a surrogate in XML. It names no
    // leftovers, neither another application's "com.nul.victim" nor a repaired name.
    {"uninstall_identifier_with_a_lone_surrogate",
     [](AppsHostile& f) { return f.uninstall(f.id_victim(utf16_object(u"com.nul.victim\xDC00"))); },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"details_identifier_with_a_lone_surrogate",
     [](AppsHostile& f) { return f.details(f.id_victim(utf16_object(u"com.nul.victim\xDC00"))); }, "leftovers"},
    {"uninstall_identifier_with_byte_ff", [](AppsHostile& f) { return f.uninstall(f.id_victim("\x5F\x10\x0F" "com.nul.victim\xFF")); },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"details_identifier_with_byte_ff",
     [](AppsHostile& f) { return f.details(f.id_victim("\x5F\x10\x0F" "com.nul.victim\xFF")); }, "leftovers"},
    {"uninstall_xml_identifier_with_a_carriage_return_reference",
     [](AppsHostile& f) { return f.uninstall(f.xml_id_victim("com.nul.victim&#13;")); },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    // An identifier no real list comes near names nothing, not even cut to a shorter one.
    {"uninstall_identifier_of_kilobytes",
     [](AppsHostile& f) { return f.uninstall(f.xml_id_victim("com.nul.victim" + std::string(2000, 'x'))); },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    // XML that is not XML is no list at all: the application has no identifier, so it is protected.
    {"uninstall_xml_identifier_with_a_surrogate_reference",
     [](AppsHostile& f) { return f.uninstall(f.xml_id_victim("com.nul.victim&#xDC00;")); },
     "error: protected application"},
    {"uninstall_xml_identifier_with_byte_ff",
     [](AppsHostile& f) { return f.uninstall(f.xml_id_victim("com.nul.victim\xFF")); },
     "error: protected application"},
    {"details_xml_identifier_with_a_carriage_return",
     [](AppsHostile& f) {
       make_dirs(f.lib("Caches/com.cr\r\n"));
       return f.details(f.xml_id_victim("com.cr\r\n"));
     },
     "leftovers"},
    // An Info.plist, or the Contents folder holding it, that is a link to another bundle's: no link
    // is followed below the bundle, so it gives no identifier.
    {"uninstall_info_plist_linked_to_another_bundle",
     [](AppsHostile& f) {
       make_dirs(f.lib("Caches/org.victim"));
       const std::string app = f.victim("org.replaced");
       std::filesystem::remove(app + "/Contents/Info.plist");
       make_link(f.outside + "/Evil.app/Contents/Info.plist", app + "/Contents/Info.plist");
       return f.uninstall(app);
     },
     "error: protected application"},
    {"details_contents_linked_to_another_bundle",
     [](AppsHostile& f) {
       make_dirs(f.lib("Caches/org.victim"));
       const std::string app = f.victim("org.replaced");
       std::filesystem::remove_all(app + "/Contents");
       make_link(f.outside + "/Evil.app/Contents", app + "/Contents");
       return f.details(app);
     },
     "leftovers"},
    // Links in place of Library folders and leftovers.
    {"uninstall_library_folder_linked_outside",
     [](AppsHostile& f) {
       make_link(f.outside + "/caches", f.lib("Logs"));
       return f.uninstall(f.victim("org.victim"));
     },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"uninstall_library_linked_outside",
     [](AppsHostile& f) {
       const std::string other_home = f.tree / "h2";
       make_link(f.outside + "/Library", other_home + "/Library");
       make_bundle(other_home + "/Applications/Victim.app", "org.victim");
       ScopedEnv h("HOME", other_home);
       return f.uninstall(other_home + "/Applications/Victim.app") == "trashed " + other_home + "/Applications/Victim.app"
                  ? std::string("bundle only")
                  : std::string("more");
     },
     "bundle only"},
    {"uninstall_leftover_that_is_a_link_moves_the_link_only",
     [](AppsHostile& f) {
       make_link(f.outside + "/stuff", f.lib("Caches/org.victim"));
       return f.uninstall(f.victim("org.victim"));
     },
     "trashed $R/Applications/Victim.app $H/Library/Caches/org.victim",
     {"$R/Applications/Victim.app", "$H/Library/Caches/org.victim"}},
    // A path relative to the working folder names no bundle of the folders.
    {"uninstall_relative_path",
     [](AppsHostile& f) {
       make_bundle(f.home + "/Applications/Victim.app", "org.victim");
       char previous[4096];
       if (!::getcwd(previous, sizeof previous) || ::chdir(f.home.c_str()) != 0) return std::string("no cwd");
       std::string out = f.uninstall("Applications/Victim.app");
       return ::chdir(previous) == 0 ? out : "cwd not restored";
     },
     "error: only apps from Applications folders"},
    // Regular-expression characters in names.
    {"uninstall_running_application_with_parentheses",
     [](AppsHostile& f) {
       const std::string app = f.victim("org.victim", "Foo (Beta).app");
       f.runner.answer_with("/usr/bin/pgrep", pgrep_over({app + "/Contents/MacOS/Foo"}));
       return f.uninstall(app);
     },
     kRunning},
    {"uninstall_running_application_with_brackets_and_plus",
     [](AppsHostile& f) {
       const std::string app = f.victim("org.victim", "C++ [x]{1}.app");
       f.runner.answer_with("/usr/bin/pgrep", pgrep_over({"/usr/bin/arch -x86_64 " + app + "/Contents/MacOS/C"}));
       return f.uninstall(app);
     },
     kRunning},
    {"uninstall_dot_in_name_matching_another_running_path",
     [](AppsHostile& f) {
       const std::string app = f.victim("org.victim", "A.app");
       f.runner.answer_with("/usr/bin/pgrep", pgrep_over({f.sys_apps() + "/Axapp/Contents/MacOS/A"}));
       return f.uninstall(app);
     },
     "trashed $R/Applications/A.app", {"$R/Applications/A.app"}},
    // Names that are not UTF-8.
    {"uninstall_name_that_is_not_utf8",
     [](AppsHostile& f) {
       make_dirs(f.lib("Caches/\xFF\xFE"));
       const std::string app = f.victim("org.victim", "\xFF\xFE.app");
       const std::string outcome = f.uninstall(app);
       return outcome + (exists_nofollow(app) ? ", bundle kept" : ", bundle moved");
     },
     "error: path contains invalid UTF-8 characters, bundle kept"},
    {"details_name_that_is_not_utf8",
     [](AppsHostile& f) {
       make_dirs(f.lib("Caches/\xFF\xFE"));
       make_dirs(f.lib("Caches/org.victim"));
       return f.details(f.victim("org.victim", "\xFF\xFE.app"));
     },
     "leftovers $H/Library/Caches/org.victim"},
    // app_details reads only, but must name nothing outside the Library either.
    {"details_identifier_climbing_out_of_home",
     [](AppsHostile& f) { return f.details(f.victim("../../../outside/stuff")); }, "leftovers"},
    {"details_identifier_dot_dot", [](AppsHostile& f) { return f.details(f.victim("..")); }, "leftovers"},
    {"details_library_folder_linked_outside",
     [](AppsHostile& f) {
       make_link(f.outside + "/caches", f.lib("Logs"));
       make_dirs(f.lib("WebKit/org.victim"));
       return f.details(f.victim("org.victim"));
     },
     "leftovers $H/Library/WebKit/org.victim"},
};

INSTANTIATE_TEST_SUITE_P(Rows, AppsHostile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vond::tools
