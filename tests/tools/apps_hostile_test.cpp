// Hostile inputs against app_uninstall and app_details, through the real freedesktop Trash: after
// every row the sentinel tree beside the fixture is byte-identical and none of it is in the Trash,
// the user's other files are where they were, and only what the row names has moved.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "platform/fake/fake_runner.hpp"
#include "support/app_fixture.hpp"
#include "support/tool_fixture.hpp"
#include "tools/apps.hpp"
#include "tools/roots.hpp"

namespace vond::tools {
namespace {

using namespace testing;

constexpr const char* kRunning = "error: Quit the app first, then uninstall it.";

struct Fixture {
  Fixture() : root(tree / "r\xC3\xB6\xC3\xB6t"), home(tree / "h\xC3\xB4me"), outside(tree / "outside") {
    write_file(outside + "/SENTINEL.txt", "SENTINEL top");
    make_bundle(outside + "/Evil.app", "org.victim");
    write_file(outside + "/Evil.app/SENTINEL", "SENTINEL bundle");
    write_file(outside + "/stuff/SENTINEL", "SENTINEL stuff");
    write_file(outside + "/caches/org.victim/SENTINEL", "SENTINEL caches");
    write_file(outside + "/Library/Caches/org.victim/SENTINEL", "SENTINEL library");
    write_file(home + "/Documents/keep.txt", "the user's");
    write_file(home + "/Library/Caches/other.app/precious", "another application's");
    write_file(home + "/Library/Preferences/other.plist", "another application's");
    make_dirs(apps());
    make_dirs(home + "/Applications");
  }
  std::string apps() const { return root + "/Applications"; }
  std::string lib(const std::string& rel) const { return home + "/Library/" + rel; }
  std::string snapshot() const {
    return tree_snapshot(outside) + tree_snapshot(home + "/Documents") + tree_snapshot(lib("Caches/other.app")) +
           tree_snapshot(lib("Preferences/other.plist"));
  }
  // Paths in replies, with the fixture folders written as $R and $H.
  std::string shown(std::string p) const {
    if (p.starts_with(root)) return "$R" + p.substr(root.size());
    if (p.starts_with(home)) return "$H" + p.substr(home.size());
    return p;
  }
  std::string uninstall(const std::string& path) const {
    auto r = app_uninstall(path);
    if (!r.ok()) return "error: " + r.error();
    std::string out = "trashed";
    for (const auto& t : r->find("trashed")->as_array()) out += " " + shown(t.as_string());
    for (const auto& f : r->find("failed")->as_array()) out += " failed " + shown(f.as_array()[0].as_string());
    return out;
  }
  std::string details(const std::string& path) const {
    auto r = app_details(path);
    if (!r.ok()) return "error: " + r.error();
    std::string out = "leftovers";
    for (const auto& l : r->find("leftovers")->as_array()) out += " " + shown(l.as_string());
    return out;
  }
  // A bundle in the system Applications folder whose Info.plist names this identifier.
  std::string victim(const std::optional<std::string>& id, const std::string& name = "Victim.app") const {
    make_bundle(apps() + "/" + name, id, "1", PlistForm::Binary);
    return apps() + "/" + name;
  }

  TempTree tree;
  std::string root, home, outside;
  platform::FakeRunner runner;
};

struct HostileCase {
  const char* name;
  std::function<std::string(Fixture&)> act;  // builds what it needs, then acts
  std::string expected;
  std::vector<std::string> gone = {};  // below the fixture root ($R) or home ($H): what moves
};
std::ostream& operator<<(std::ostream& os, const HostileCase& c) { return os << c.name; }

// Sentinel contents in a snapshot (the Trash is shared by every row run in one process).
size_t sentinels(const std::string& snapshot) {
  size_t n = 0;
  for (size_t at = snapshot.find("SENTINEL"); at != std::string::npos; at = snapshot.find("SENTINEL", at + 1)) ++n;
  return n;
}

class AppsHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(AppsHostile, NothingOutsideTheApplicationAndItsLeftoversMoves) {
  const std::string& trash = temporary_freedesktop_trash();
  Fixture f;
  ScopedSystemRoot root(f.root);
  ScopedEnv home("HOME", f.home);
  f.runner.answer_with("/usr/bin/pgrep", pgrep_over({}));
  platform::ScopedProgramRunner scoped(f.runner);
  const std::string before = f.snapshot();
  const size_t sentinels_in_trash = sentinels(tree_snapshot(trash));

  EXPECT_EQ(GetParam().act(f), GetParam().expected);

  EXPECT_EQ(f.snapshot(), before);
  EXPECT_EQ(sentinels(tree_snapshot(trash)), sentinels_in_trash);
  for (const auto& g : GetParam().gone) {
    const std::string path = g.starts_with("$R") ? f.root + g.substr(2) : f.home + g.substr(2);
    EXPECT_FALSE(exists_nofollow(path)) << g;
  }
}

const HostileCase kCases[] = {
    // Identifiers read from the application's own Info.plist.
    {"uninstall_identifier_climbing_out_of_home",
     [](Fixture& f) { return f.uninstall(f.victim("../../../outside/stuff")); },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"uninstall_identifier_dot_dot_naming_the_library",
     [](Fixture& f) { return f.uninstall(f.victim("..")); },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"uninstall_identifier_dot_naming_each_library_folder",
     [](Fixture& f) { return f.uninstall(f.victim(".")); },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"uninstall_empty_identifier_keeps_the_name_rows",
     [](Fixture& f) {
       make_dirs(f.lib("Caches/Victim"));
       return f.uninstall(f.victim(""));
     },
     "trashed $R/Applications/Victim.app $H/Library/Caches/Victim",
     {"$R/Applications/Victim.app", "$H/Library/Caches/Victim"}},
    {"uninstall_identifier_through_another_applications_folder",
     [](Fixture& f) { return f.uninstall(f.victim("other.app/../../../../outside/stuff")); },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"uninstall_absolute_identifier",
     [](Fixture& f) {
       make_dirs(f.lib("Caches") + f.outside + "/stuff");
       return f.uninstall(f.victim(f.outside + "/stuff"));
     },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"uninstall_protected_identifier_that_climbs",
     [](Fixture& f) { return f.uninstall(f.victim("com.apple.../../../outside")); }, "error: protected application"},
    // Links in place of Library folders and leftovers.
    {"uninstall_library_folder_linked_outside",
     [](Fixture& f) {
       make_link(f.outside + "/caches", f.lib("Logs"));
       return f.uninstall(f.victim("org.victim"));
     },
     "trashed $R/Applications/Victim.app", {"$R/Applications/Victim.app"}},
    {"uninstall_library_linked_outside",
     [](Fixture& f) {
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
     [](Fixture& f) {
       make_link(f.outside + "/stuff", f.lib("Caches/org.victim"));
       return f.uninstall(f.victim("org.victim"));
     },
     "trashed $R/Applications/Victim.app $H/Library/Caches/org.victim",
     {"$R/Applications/Victim.app", "$H/Library/Caches/org.victim"}},
    // Links in place of bundles, paths outside the Applications folders.
    {"uninstall_link_in_place_of_a_bundle",
     [](Fixture& f) {
       make_link(f.outside + "/Evil.app", f.apps() + "/Evil.app");
       return f.uninstall(f.apps() + "/Evil.app");
     },
     "error: not an application bundle"},
    {"uninstall_link_to_a_bundle_with_a_trailing_slash",
     [](Fixture& f) {
       make_link(f.outside + "/Evil.app", f.home + "/Applications/Evil.app");
       return f.uninstall(f.home + "/Applications/Evil.app/");
     },
     "error: not an application bundle"},
    {"uninstall_link_to_a_bundle_with_a_trailing_dot",
     [](Fixture& f) {
       make_link(f.outside + "/Evil.app", f.apps() + "/Evil.app");
       return f.uninstall(f.apps() + "/Evil.app/.");
     },
     "error: not an application bundle"},
    {"uninstall_bundle_outside_the_folders", [](Fixture& f) { return f.uninstall(f.outside + "/Evil.app"); },
     "error: only apps from Applications folders"},
    {"uninstall_dot_dot_out_of_applications",
     [](Fixture& f) { return f.uninstall(f.apps() + "/../../outside/Evil.app"); },
     "error: only apps from Applications folders"},
    {"uninstall_dot_dot_staying_in_applications",
     [](Fixture& f) {
       make_dirs(f.apps() + "/Sub");
       f.victim("org.victim");
       return f.uninstall(f.apps() + "/Sub/../Victim.app");
     },
     "error: only apps from Applications folders"},
    {"uninstall_relative_path",
     [](Fixture& f) {
       make_bundle(f.home + "/Applications/Victim.app", "org.victim");
       char previous[4096];
       if (!::getcwd(previous, sizeof previous) || ::chdir(f.home.c_str()) != 0) return std::string("no cwd");
       std::string out = f.uninstall("Applications/Victim.app");
       return ::chdir(previous) == 0 ? out : "cwd not restored";
     },
     "error: only apps from Applications folders"},
    {"uninstall_nul_byte_cutting_the_path",
     [](Fixture& f) {
       f.victim("org.victim");
       return f.uninstall(f.apps() + "/Victim.app" + std::string(1, '\0') + "/../../outside/Evil.app");
     },
     "error: Invalid argument (os error 22)"},
    // Regular-expression characters in names.
    {"uninstall_running_application_with_parentheses",
     [](Fixture& f) {
       const std::string app = f.victim("org.victim", "Foo (Beta).app");
       f.runner.answer_with("/usr/bin/pgrep", pgrep_over({app + "/Contents/MacOS/Foo"}));
       return f.uninstall(app);
     },
     kRunning},
    {"uninstall_running_application_with_brackets_and_plus",
     [](Fixture& f) {
       const std::string app = f.victim("org.victim", "C++ [x]{1}.app");
       f.runner.answer_with("/usr/bin/pgrep", pgrep_over({"/usr/bin/arch -x86_64 " + app + "/Contents/MacOS/C"}));
       return f.uninstall(app);
     },
     kRunning},
    {"uninstall_dot_in_name_matching_another_running_path",
     [](Fixture& f) {
       const std::string app = f.victim("org.victim", "A.app");
       f.runner.answer_with("/usr/bin/pgrep", pgrep_over({f.apps() + "/Axapp/Contents/MacOS/A"}));
       return f.uninstall(app);
     },
     "trashed $R/Applications/A.app", {"$R/Applications/A.app"}},
    // Names that are not UTF-8.
    {"uninstall_name_that_is_not_utf8",
     [](Fixture& f) {
       make_dirs(f.lib("Caches/\xFF\xFE"));
       const std::string app = f.victim("org.victim", "\xFF\xFE.app");
       const std::string outcome = f.uninstall(app);
       return outcome + (exists_nofollow(app) ? ", bundle kept" : ", bundle moved");
     },
     "error: path contains invalid UTF-8 characters, bundle kept"},
    {"details_name_that_is_not_utf8",
     [](Fixture& f) {
       make_dirs(f.lib("Caches/\xFF\xFE"));
       make_dirs(f.lib("Caches/org.victim"));
       return f.details(f.victim("org.victim", "\xFF\xFE.app"));
     },
     "leftovers $H/Library/Caches/org.victim"},
    // app_details reads only, but must name nothing outside the Library either.
    {"details_identifier_climbing_out_of_home",
     [](Fixture& f) { return f.details(f.victim("../../../outside/stuff")); }, "leftovers"},
    {"details_identifier_dot_dot", [](Fixture& f) { return f.details(f.victim("..")); }, "leftovers"},
    {"details_library_folder_linked_outside",
     [](Fixture& f) {
       make_link(f.outside + "/caches", f.lib("Logs"));
       make_dirs(f.lib("WebKit/org.victim"));
       return f.details(f.victim("org.victim"));
     },
     "leftovers $H/Library/WebKit/org.victim"},
    {"details_link_in_place_of_a_bundle",
     [](Fixture& f) {
       make_link(f.outside + "/Evil.app", f.apps() + "/Evil.app");
       return f.details(f.apps() + "/Evil.app/");
     },
     "error: not an application bundle"},
    {"details_bundle_outside_the_folders", [](Fixture& f) { return f.details(f.outside + "/Evil.app"); },
     "error: only apps from Applications folders"},
};

INSTANTIATE_TEST_SUITE_P(Rows, AppsHostile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vond::tools
