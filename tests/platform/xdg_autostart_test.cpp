#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "platform/login_item.hpp"

namespace vond::platform {
namespace {

std::string read(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vond-autostart-XXXXXX";
    dir = ::mkdtemp(pattern);
    if (const char* h = std::getenv("HOME")) old_home = h;
    if (const char* c = std::getenv("XDG_CONFIG_HOME")) old_config = c;
    ::setenv("HOME", dir.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    if (old_home) ::setenv("HOME", old_home->c_str(), 1);
    if (old_config)
      ::setenv("XDG_CONFIG_HOME", old_config->c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::remove_all(dir);
  }
  std::unique_ptr<LoginItem> item(std::string program = "/opt/vond/vond-tray") {
    return make_xdg_autostart("ro.brelvak.vond.ui", "Vond", std::move(program), {"--background"});
  }
  std::string entry() const { return dir + "/.config/autostart/ro.brelvak.vond.ui.desktop"; }

  std::string dir;
  std::optional<std::string> old_home, old_config;
};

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

TEST_F(Autostart, AnEntryForAnotherProgramIsNotOurs) {
  ASSERT_TRUE(item("/old/place/vond-tray")->enable().ok());
  auto login = item();
  EXPECT_FALSE(*login->is_enabled());
  ASSERT_TRUE(login->enable().ok());
  EXPECT_TRUE(*login->is_enabled());
  EXPECT_EQ(read(entry()).find("/old/place"), std::string::npos);
}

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
  std::filesystem::create_symlink(kept, entry());
  auto login = item();
  EXPECT_FALSE(*login->is_enabled());
  ASSERT_TRUE(login->enable().ok());
  EXPECT_TRUE(std::filesystem::is_symlink(entry()));
  EXPECT_NE(read(kept).find("Exec=/opt/vond/vond-tray --background\n"), std::string::npos);
  EXPECT_TRUE(*login->is_enabled());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/.config/autostart"),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(Autostart, UnreadableEntryIsAnError) {
  std::filesystem::create_directories(entry());  // a folder where the file belongs
  auto r = item()->is_enabled();
  EXPECT_FALSE(r.ok());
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
