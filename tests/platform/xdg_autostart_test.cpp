/*
 * Checks the XDG autostart login item. Each test points HOME at a fresh temporary folder, so
 * make_xdg_autostart writes and reads its entry under that folder's .config/autostart. The tests
 * cover the exact text of the entry, which entries count as enabled (only one that names this
 * program and fits within a 64 KiB cap), how a link, FIFO, device, folder or link loop already in
 * the entry's place is handled, and how desktop_exec_value quotes the program path. Most tests
 * call is_enabled before enable, so the check runs against whatever the test prepared.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>

#include "base/error.hpp"
#include "platform/login_item.hpp"
#include "tests/support/odd_files.hpp"

namespace vond::platform {
namespace {

// Reads the whole file through any link, so a test can compare exact bytes; a missing file gives
// an empty string.
std::string read(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/vond-autostart-XXXXXX";
    dir = ::mkdtemp(pattern);
    // The old values are saved before they are overwritten, so TearDown can put back HOME and
    // XDG_CONFIG_HOME for later tests in the same process.
    if (const char* h = std::getenv("HOME")) old_home = h;
    if (const char* c = std::getenv("XDG_CONFIG_HOME")) old_config = c;
    ::setenv("HOME", dir.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  // Restores XDG_CONFIG_HOME to exactly its earlier state: set to the saved value, or unset when
  // it had none.
  void TearDown() override {
    if (old_home) ::setenv("HOME", old_home->c_str(), 1);
    if (old_config)
      ::setenv("XDG_CONFIG_HOME", old_config->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    // Adds full owner rights to the temporary folder before removing it, so its own mode cannot
    // stop remove_all.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::remove_all(dir);
  }
  // Each test gets a fresh item, and the program path defaults to the one whose Exec line counts
  // as ours; tests pass another path to plant an entry that is not ours.
  std::unique_ptr<LoginItem> item(std::string program = "/opt/vond/vond-tray") {
    return make_xdg_autostart("ro.brelvak.vond.ui", "Vond", std::move(program), {"--background"});
  }
  // With XDG_CONFIG_HOME unset, the entry lives at HOME/.config/autostart, under the file name
  // formed from the item's id.
  std::string entry() const { return dir + "/.config/autostart/ro.brelvak.vond.ui.desktop"; }

  std::string dir;
  std::optional<std::string> old_home, old_config;
};

// Pins every byte of the written entry, including the key order and the trailing line feed, and
// checks that the same item reports itself enabled afterwards.
TEST_F(Autostart, WrittenWithBackgroundAndThenRegistered) {
  auto login = item();
  auto before = login->is_enabled();
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_FALSE(*before);
  ASSERT_TRUE(login->enable().ok());
  EXPECT_EQ(read(entry()),
            "[Desktop Entry]\nType=Application\nName=Vond\nExec=/opt/vond/vond-tray --background\n"
            "Terminal=false\nX-GNOME-Autostart-enabled=true\n");
  auto after = login->is_enabled();
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(*after);
}

// An entry whose Exec names an older install path does not count as enabled, and enabling rewrites
// it so no trace of the old path is left.
TEST_F(Autostart, AnEntryForAnotherProgramIsNotOurs) {
  ASSERT_TRUE(item("/old/place/vond-tray")->enable().ok());
  auto login = item();
  EXPECT_FALSE(*login->is_enabled());
  ASSERT_TRUE(login->enable().ok());
  EXPECT_TRUE(*login->is_enabled());
  EXPECT_EQ(read(entry()).find("/old/place"), std::string::npos);
}

// An absolute XDG_CONFIG_HOME moves the entry under it. The relative value "cfg" is ignored, and
// the entry falls back to HOME/.config.
TEST_F(Autostart, UsesAnAbsoluteXdgConfigHomeOnly) {
  ::setenv("XDG_CONFIG_HOME", (dir + "/cfg").c_str(), 1);
  ASSERT_TRUE(item()->enable().ok());
  EXPECT_TRUE(std::filesystem::exists(dir + "/cfg/autostart/ro.brelvak.vond.ui.desktop"));
  ::setenv("XDG_CONFIG_HOME", "cfg", 1);
  ASSERT_TRUE(item()->enable().ok());
  EXPECT_TRUE(std::filesystem::exists(entry()));
}

// Entries kept elsewhere (a dotfiles folder) and linked into autostart stay linked.
TEST_F(Autostart, AnEntryThatIsALinkStaysALink) {
  const std::string kept = dir + "/dotfiles/vond.desktop";
  std::filesystem::create_directories(dir + "/dotfiles");
  std::filesystem::create_directories(dir + "/.config/autostart");
  std::ofstream(kept) << "[Desktop Entry]\nExec=/old/place/vond-tray --background\n";
  // The autostart entry becomes a link to a file outside the autostart folder. Its Exec names
  // another path, so the entry starts out not ours.
  std::filesystem::create_symlink(kept, entry());
  auto login = item();
  EXPECT_FALSE(*login->is_enabled());
  ASSERT_TRUE(login->enable().ok());
  EXPECT_TRUE(std::filesystem::is_symlink(entry()));
  // Enabling wrote through the link into the linked file instead of putting a file in the link's
  // place.
  EXPECT_NE(read(kept).find("Exec=/opt/vond/vond-tray --background\n"), std::string::npos);
  EXPECT_TRUE(*login->is_enabled());
  // Exactly one item in the folder shows that enabling made no second entry beside the link.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/.config/autostart"),
                          std::filesystem::directory_iterator()),
            1);
}

// Something other than a small regular file in the entry's place: never opened (a FIFO would
// block start-up, a device could be endless), not read past the cap, and not ours; enabling
// replaces the entry itself, and what a link named stays as it was.
struct OddEntry {
  const char* name;
  // Builds the odd thing at the entry path, or builds it elsewhere under dir and links the entry
  // to it.
  std::function<void(const std::string& dir, const std::string& entry)> prepare;
  std::string kept;  // below dir: what must still be there afterwards, of the same kind, or ""
  bool link_stays = false;  // a link to a regular file stays, and that file is replaced
};
void PrintTo(const OddEntry& c, std::ostream* os) { *os << c.name; }

// The same bytes that the WrittenWithBackgroundAndThenRegistered test expects from enable.
const std::string kOurs =
    "[Desktop Entry]\nType=Application\nName=Vond\nExec=/opt/vond/vond-tray --background\n"
    "Terminal=false\nX-GNOME-Autostart-enabled=true\n";

void make_fifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

// Like /dev/zero: endless to read.
void make_endless_device(const std::string& path) { ASSERT_TRUE(test_support::make_device_like(path, ::makedev(1, 5))) << path; }

// lstat does not follow links, so a link is judged as a link and not as what it names.
bool same_kind(const std::string& path, mode_t kind) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

class OddEntries : public Autostart, public ::testing::WithParamInterface<OddEntry> {};

// Records the kind of the kept target before the item touches anything, so the test can later
// prove the target was neither replaced nor turned into a regular file.
TEST_P(OddEntries, AreNotOursAndAreReplacedWithoutBeingOpened) {
  std::filesystem::create_directories(dir + "/.config/autostart");
  GetParam().prepare(dir, entry());
  mode_t kept_kind = 0;
  if (!GetParam().kept.empty()) {
    struct stat st {};
    ASSERT_EQ(::lstat((dir + "/" + GetParam().kept).c_str(), &st), 0);
    kept_kind = st.st_mode & S_IFMT;
  }
  auto login = item();
  auto registered = login->is_enabled();
  ASSERT_TRUE(registered.ok()) << registered.error();
  EXPECT_FALSE(*registered);
  auto enabled = login->enable();
  ASSERT_TRUE(enabled.ok()) << enabled.error();
  // After enabling, the entry is a regular file, unless link_stays is set and the entry remains a
  // link.
  EXPECT_TRUE(same_kind(entry(), GetParam().link_stays ? S_IFLNK : S_IFREG));
  EXPECT_EQ(read(entry()), kOurs);
  EXPECT_TRUE(*login->is_enabled());
  if (!GetParam().kept.empty()) {
    EXPECT_TRUE(same_kind(dir + "/" + GetParam().kept, kept_kind)) << GetParam().kept;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Autostart, OddEntries,
    ::testing::Values(
        OddEntry{"fifo", [](const std::string&, const std::string& e) { make_fifo(e); }, ""},
        OddEntry{"link_to_a_fifo",
                 [](const std::string& d, const std::string& e) {
                   make_fifo(d + "/pipe");
                   std::filesystem::create_symlink(d + "/pipe", e);
                 },
                 "pipe"},
        OddEntry{"link_to_an_endless_device",
                 [](const std::string& d, const std::string& e) {
                   make_endless_device(d + "/zero");
                   std::filesystem::create_symlink(d + "/zero", e);
                 },
                 "zero"},
        OddEntry{"link_to_a_folder",
                 [](const std::string& d, const std::string& e) {
                   std::filesystem::create_directories(d + "/folder");
                   std::filesystem::create_symlink(d + "/folder", e);
                 },
                 "folder"},
        // Larger than any entry, even one holding our line: not read, so not ours.
        OddEntry{"over_the_cap_holding_our_line",
                 [](const std::string&, const std::string& e) {
                   // kOurs plus the padding makes the file exactly 64 * 1024 + 1 = 65537 bytes,
                   // one past the cap, so the item never reads the Exec line at its start.
                   std::ofstream(e) << kOurs << std::string(64 * 1024 + 1 - kOurs.size(), '#');
                 },
                 ""},
        OddEntry{"link_to_a_file_over_the_cap",
                 [](const std::string& d, const std::string& e) {
                   // A 512 KiB target is over the cap. The link itself stays, and enabling
                   // replaces the linked file with our entry.
                   std::ofstream(d + "/huge.desktop") << std::string(512 * 1024, '#');
                   std::filesystem::create_symlink(d + "/huge.desktop", e);
                 },
                 "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Autostart, AnEntryUpToTheCapIsRead) {
  std::filesystem::create_directories(dir + "/.config/autostart");
  // The file is exactly 64 * 1024 = 65536 bytes, so it sits at the cap and is still read and
  // recognised as ours.
  std::ofstream(entry()) << kOurs << std::string(64 * 1024 - kOurs.size(), '#');
  auto registered = item()->is_enabled();
  ASSERT_TRUE(registered.ok()) << registered.error();
  EXPECT_TRUE(*registered);
}

// A folder in the entry's place is not ours either, but no file can replace it: enabling fails
// and leaves it.
TEST_F(Autostart, AFolderInTheEntrysPlaceStays) {
  std::filesystem::create_directories(entry());
  auto login = item();
  auto registered = login->is_enabled();
  ASSERT_TRUE(registered.ok()) << registered.error();
  EXPECT_FALSE(*registered);
  EXPECT_FALSE(login->enable().ok());
  EXPECT_TRUE(std::filesystem::is_directory(entry()));
}

// When the entry cannot be looked at, whether it is registered is not known.
TEST_F(Autostart, AnEntryThatCannotBeLookedAtIsAnError) {
  std::filesystem::create_directories(dir + "/.config/autostart");
  // The entry links to "loop", which resolves inside the autostart folder, and "loop" links back
  // to the entry, so following either ends in ELOOP.
  std::filesystem::create_symlink("loop", entry());
  std::filesystem::create_symlink(entry(), dir + "/.config/autostart/loop");
  auto r = item()->is_enabled();
  ASSERT_FALSE(r.ok());
  // The error is the entry's path, then ": ", then the system's text for the error number.
  EXPECT_EQ(r.error(), entry() + ": " + os_error_text(ELOOP));
}

struct ExecCase {
  const char* program;
  const char* value;
};
void PrintTo(const ExecCase& c, std::ostream* os) { *os << c.program; }

class ExecValue : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecValue, QuotedAsDesktopEntriesRequire) {
  EXPECT_EQ(desktop_exec_value(GetParam().program, {"--background"}), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Autostart, ExecValue,
                         ::testing::Values(ExecCase{"/opt/vond/vond-tray", "/opt/vond/vond-tray --background"},
                                           ExecCase{"/opt/My Apps/vond", R"("/opt/My Apps/vond" --background)"},
                                           ExecCase{"/opt/a$b/vond", R"("/opt/a\\$b/vond" --background)"},
                                           ExecCase{"/opt/100%/vond", "/opt/100%%/vond --background"},
                                           ExecCase{"/opt/q\"uote/vond", R"("/opt/q\\"uote/vond" --background)"},
                                           ExecCase{"/opt/back\\slash/vond", R"("/opt/back\\\\slash/vond" --background)"},
                                           ExecCase{"/opt/it's/vond", R"("/opt/it's/vond" --background)"}));

}  // namespace
}  // namespace vond::platform
