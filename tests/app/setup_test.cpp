#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <ostream>

#include "app/setup.hpp"
#include "i18n/i18n.hpp"
#include "platform/fake/fake_login_item.hpp"
#include "platform/login_item.hpp"
#include "support/app_fixture.hpp"

namespace vond::app {
namespace {

using testing::ScopedEnv;

struct Args {
  std::vector<std::string> args;
  bool background;
};
void PrintTo(const Args& a, std::ostream* os) {
  for (const auto& s : a.args) *os << '[' << s << ']';
}

class BackgroundArg : public ::testing::TestWithParam<Args> {};

TEST_P(BackgroundArg, CountsOnlyTheExactArgument) { EXPECT_EQ(has_background_arg(GetParam().args), GetParam().background); }

INSTANTIATE_TEST_SUITE_P(
    Setup, BackgroundArg,
    ::testing::Values(Args{{"/A/vond-tray", "--background"}, true}, Args{{"--background"}, true},
                      Args{{"/A/vond-tray", "-psn_0_1", "--background"}, true}, Args{{"/A/vond-tray"}, false},
                      Args{{"/A/vond-tray", "--background=1"}, false}, Args{{"/A/vond-tray", "--backgroundx"}, false},
                      Args{{"/A/vond-tray", "--BACKGROUND"}, false}, Args{{"/A/vond-tray", " --background"}, false},
                      Args{{"/A/vond-tray", "--background\xff"}, false}, Args{{"/A/vond-tray", "-background"}, false}));

class SetupStep : public testing::ShellTest {
 protected:
  void TearDown() override {
    app.drain_main();  // the posted policy step writes to steps
    ShellTest::TearDown();
  }
  SetupEnv env(std::vector<std::string> args = {"/A/vond-tray"}) {
    SetupEnv e;
    e.args = std::move(args);
    e.set_accessory_policy = [this] { record("accessory"); };
    e.tray_startup = [this](platform::App&) -> Result<void, std::string> {
      record("tray in " + std::string(i18n::current_lang()));
      if (tray_error) return err(*tray_error);
      return {};
    };
    e.login_item = &login;
    return e;
  }
  // Steps are recorded on the fake main thread and read from the test's thread.
  void record(std::string step) {
    std::lock_guard lock(steps_mu);
    steps.push_back(std::move(step));
  }
  std::mutex steps_mu;
  std::vector<std::string> steps;  // main-thread steps are drained before reading
  std::optional<std::string> tray_error;
  platform::FakeLoginItem login;
};

TEST_F(SetupStep, RunsItsStepsInOrderAndShowsTheWindow) {
  ScopedEnv de("VOND_LANG", std::string("de"));
  // Setup runs on the main thread, as in the program, so the posted policy step can only run
  // once setup has returned.
  std::optional<Result<void, std::string>> r;
  std::vector<std::string> during_setup;
  app.run_on_main([&] {
    r = setup(app, env());
    std::lock_guard lock(steps_mu);
    during_setup = steps;
  });
  ASSERT_TRUE(r && r->ok());
  // The language is computed before the tray; the policy is posted, not run in place.
  EXPECT_EQ(during_setup, (std::vector<std::string>{"tray in de"}));
  app.drain_main();
  EXPECT_EQ(steps, (std::vector<std::string>{"tray in de", "accessory"}));
  EXPECT_EQ(login.queries(), 1);
  EXPECT_EQ(login.enable_calls(), 1);
  EXPECT_EQ(app.windows_shown(), 1);
}

TEST_F(SetupStep, BackgroundKeepsTheWindowHidden) {
  ASSERT_TRUE(setup(app, env({"/A/vond-tray", "--background"})).ok());
  EXPECT_EQ(app.windows_shown(), 0);
  EXPECT_EQ(login.enable_calls(), 1);
}

TEST_F(SetupStep, TrayFailureStopsTheSetup) {
  tray_error = "menu: cannot build";
  auto r = setup(app, env());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "menu: cannot build");
  EXPECT_EQ(login.queries(), 0);
  EXPECT_EQ(app.windows_shown(), 0);
}

// With nothing chosen, start-up hands the UI language the system's list: GLib's reading of
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
TEST_F(SetupStep, LanguageFollowsTheLocaleVariablesWhenNothingIsChosen) {
  ScopedEnv no_forced("VOND_LANG", std::nullopt);
  ScopedEnv no_language("LANGUAGE", std::nullopt);
  ScopedEnv lc_all("LC_ALL", std::nullopt);
  ScopedEnv lc_messages("LC_MESSAGES", std::nullopt);
  ScopedEnv lang("LANG", std::string("de_DE.UTF-8"));
  auto tray_lang = [&] {
    app.run_on_main([&] { ASSERT_TRUE(setup(app, env({"/A/vond-tray", "--background"})).ok()); });
    app.drain_main();
    std::lock_guard lock(steps_mu);
    return steps.size() >= 2 ? steps[steps.size() - 2] : std::string();
  };
  {
    ScopedEnv language("LANGUAGE", std::string("pt_BR:it_IT:de"));
    EXPECT_EQ(tray_lang(), "tray in it");
  }
  EXPECT_EQ(tray_lang(), "tray in de");
  ScopedEnv c_locale("LANG", std::string("C"));
  EXPECT_EQ(tray_lang(), "tray in en");
}

struct LoginCase {
  const char* name;
  Result<bool, std::string> state;
  bool enable_fails;
  int enables;
};
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }

class LoginEntry : public SetupStep, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginEntry, RegisteredOnlyWhenKnownToBeMissing) {
  login.set_state(GetParam().state);
  login.set_enable_fails(GetParam().enable_fails);
  ASSERT_TRUE(setup(app, env()).ok());
  EXPECT_EQ(login.enable_calls(), GetParam().enables);
  EXPECT_EQ(app.windows_shown(), 1);
}

INSTANTIATE_TEST_SUITE_P(Setup, LoginEntry,
                         ::testing::Values(LoginCase{"missing", false, false, 1}, LoginCase{"present", true, false, 0},
                                           LoginCase{"unknown", err(std::string("no home")), false, 0},
                                           LoginCase{"cannot_write", false, true, 1}));

// The real autostart entry behind setup. What stands in the entry's place is looked at, not
// opened: a FIFO there would hold start-up on the main thread until something wrote to it.
class SetupAutostart : public SetupStep {
 protected:
  SetupEnv real_env() {
    SetupEnv e = env({"/A/vond-tray", "--background"});
    e.login_item = autostart.get();
    return e;
  }
  std::string slurp(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static bool is_regular(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  ScopedEnv no_config{"XDG_CONFIG_HOME", std::nullopt};
  std::unique_ptr<platform::LoginItem> autostart =
      platform::make_xdg_autostart("ro.brelvak.vond.ui", "Vond", "/A/vond-tray", {"--background"});
  const std::string folder = home + "/.config/autostart";
  const std::string entry = folder + "/ro.brelvak.vond.ui.desktop";
  const std::string ours =
      "[Desktop Entry]\nType=Application\nName=Vond\nExec=/A/vond-tray --background\n"
      "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
};

TEST_F(SetupAutostart, AFifoInTheEntrysPlaceIsReplacedWithoutWaitingOnIt) {
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
  // A writer that would hand our own line to whoever opens the FIFO for reading; it waits on a
  // second name of the FIFO, which stays once the entry is replaced.
  const std::string other_name = dir.path() + "/writer-end";
  ASSERT_EQ(::link(entry.c_str(), other_name.c_str()), 0);
  std::thread writer([&] {
    const int fd = ::open(other_name.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)!::write(fd, ours.data(), ours.size());
    ::close(fd);
  });

  auto r = setup(app, real_env());

  // Lets the writer's open return when nothing opened the FIFO (a read end that does not wait).
  const int release = ::open(other_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (release >= 0) ::close(release);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(is_regular(entry));  // else reading it here would wait on the FIFO
  EXPECT_EQ(slurp(entry), ours);
}

// A file far larger than an entry is not read, even when it holds our line: it is replaced.
TEST_F(SetupAutostart, AnEntryOverTheCapIsReplaced) {
  std::filesystem::create_directories(folder);
  std::ofstream(entry, std::ios::binary) << ours << std::string(1 << 20, '#');
  ASSERT_TRUE(setup(app, real_env()).ok());
  EXPECT_EQ(slurp(entry), ours);
}

TEST_F(SetupStep, PolicyThatCannotBePostedIsIgnored) {
  app.set_posting_fails(true);
  ASSERT_TRUE(setup(app, env()).ok());
  EXPECT_EQ(app.windows_shown(), 1);
}

class RecordingWindow final : public platform::Window {
 public:
  const std::string& label() const override { return label_; }
  bool hide() override {
    ++hides;
    return hide_works;
  }
  int hides = 0;
  bool hide_works = true;

 private:
  std::string label_ = "main";
};

TEST(WindowEvents, CloseOnlyHides) {
  RecordingWindow w;
  platform::WindowEvent close{platform::WindowEvent::Kind::CloseRequested};
  handle_window_event(w, close);
  EXPECT_EQ(w.hides, 1);
  EXPECT_TRUE(close.close_prevented);

  w.hide_works = false;  // a failed hide still keeps the window
  platform::WindowEvent again{platform::WindowEvent::Kind::CloseRequested};
  handle_window_event(w, again);
  EXPECT_TRUE(again.close_prevented);

  platform::WindowEvent other{platform::WindowEvent::Kind::Other};
  handle_window_event(w, other);
  EXPECT_EQ(w.hides, 2);
  EXPECT_FALSE(other.close_prevented);
}

TEST(SecondInstance, ShowsTheWindowWhateverItsArguments) {
  platform::FakeApp app;
  on_second_instance(app, {"/A/vond-tray", "--background"}, "/");
  EXPECT_EQ(app.windows_shown(), 1);
}

}  // namespace
}  // namespace vond::app
