/*
 * Drives the tray's menu handler against a fixture with a simulated service, a fake notifier, fake
 * dialogs and a fake app, and checks what each item id sends, shows, saves or notifies. A click
 * clears the simulator's request log, runs handle_menu_event and drains the app's main queue, so
 * the log holds only that click's traffic; a {"cmd":"status"} line in it counts as the refresh
 * that follows an action. Table-driven suites cover plain item ids, picked paths, update replies
 * and language ids. Plain tests cover window items, quit, failures, threading, and the
 * pause_minutes and local_path_of_file_url helpers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "tests/tray/support/tray_fixture.hpp"
#include "tray/actions.hpp"
#include "tray/refresh.hpp"

namespace vond::tray::testing {
namespace {

// The status the tray holds before the click: None clears it; the others start from plain_status
// and add a running scan or set the mail flag, so the toggling items can be checked against each
// state.
enum class Cached { None, Idle, Scanning, MailOn, MailOff };

// One row: the item id clicked, the cached status, the requests expected apart from the refresh,
// and whether the status refresh follows.
struct ActionCase {
  const char* name;
  std::string id;
  Cached cached;
  std::vector<std::string> orders;  // "{HOME}" stands for the test's home folder
  bool refreshes;
};

std::vector<ActionCase> action_cases() {
  // Thirty minutes is what every malformed pause suffix in the rows gives: "-5", "x", "abc", "", a
  // lone "+" and 25 digits. A leading "+" is accepted ("+45" gives 45), and "pause_pause_90" gives
  // 90.
  const std::string pause30 = R"({"cmd":"pause","minutes":30})";
  // scan_full cancels when the cached status has a scan; otherwise, or with no status, it starts a
  // full scan. mail sends the opposite of the cached flag, and true when nothing is cached. Window
  // items and quit send nothing and skip the refresh, while an unknown id still refreshes.
  return {
      {"pause_30", "pause_30", Cached::None, {pause30}, true},
      {"pause_60", "pause_60", Cached::None, {R"({"cmd":"pause","minutes":60})"}, true},
      {"pause_180", "pause_180", Cached::None, {R"({"cmd":"pause","minutes":180})"}, true},
      {"pause_plus_45", "pause_+45", Cached::None, {R"({"cmd":"pause","minutes":45})"}, true},
      {"pause_plus_15", "pause_+15", Cached::None, {R"({"cmd":"pause","minutes":15})"}, true},
      {"pause_minus_5", "pause_-5", Cached::None, {pause30}, true},
      {"pause_x", "pause_x", Cached::None, {pause30}, true},
      {"pause_abc", "pause_abc", Cached::None, {pause30}, true},
      {"pause_empty", "pause_", Cached::None, {pause30}, true},
      {"pause_lone_plus", "pause_+", Cached::None, {pause30}, true},
      {"pause_25_digits", "pause_1234567890123456789012345", Cached::None, {pause30}, true},
      {"pause_repeated_prefix", "pause_pause_90", Cached::None, {R"({"cmd":"pause","minutes":90})"}, true},
      {"resume", "resume", Cached::Idle, {R"({"cmd":"resume"})"}, true},
      {"scan_mail", "scan_mail", Cached::None, {R"({"cmd":"scan_start","target":{"kind":"mail"}})"}, true},
      {"scan_full_idle", "scan_full", Cached::Idle, {R"({"cmd":"scan_start","target":{"kind":"full"}})"}, true},
      {"scan_full_no_status", "scan_full", Cached::None, {R"({"cmd":"scan_start","target":{"kind":"full"}})"}, true},
      {"scan_full_running", "scan_full", Cached::Scanning, {R"({"cmd":"scan_cancel"})"}, true},
      {"mail_on", "mail", Cached::MailOn, {R"({"cmd":"set_option","mail_protection":false})"}, true},
      {"mail_off", "mail", Cached::MailOff, {R"({"cmd":"set_option","mail_protection":true})"}, true},
      {"mail_no_status", "mail", Cached::None, {R"({"cmd":"set_option","mail_protection":true})"}, true},
      {"scan_downloads", "scan_downloads", Cached::None,
       {R"({"cmd":"scan_start","target":{"kind":"path","path":"{HOME}/Downloads","label":"@target.downloads"}})"}, true},
      {"unknown", "bogus", Cached::None, {}, true},
      {"open", "open", Cached::Idle, {}, false},
      {"quit", "quit", Cached::Idle, {}, false},
      {"quarantine", "quarantine", Cached::Idle, {}, false},
      {"journal", "journal", Cached::Idle, {}, false},
      {"cleaner", "cleaner", Cached::Idle, {}, false},
  };
}

class Actions : public TrayTest {
 protected:
  // The simulator refuses a missing folder, so without Downloads the scan_downloads row would end
  // in an error note instead of its request.
  void SetUp() override {
    TrayTest::SetUp();
    start_tray();
    start_sim();
    // The simulated service refuses to scan a folder that does not exist.
    std::filesystem::create_directories(home + "/Downloads");
  }
  // Builds the status from plain_status each time, so a row sets only the one field it is about;
  // None stores no status at all.
  void cache(Cached c) {
    auto s = plain_status();
    switch (c) {
      case Cached::None: state()->set_last_status(std::nullopt); return;
      case Cached::Idle: break;
      case Cached::Scanning: s.scan = service::ScanProgress{"@target.full", 10, 1, 0, "/x", 1}; break;
      case Cached::MailOn: s.mail.enabled = true; break;
      case Cached::MailOff: s.mail.enabled = false; break;
    }
    state()->set_last_status(s);
  }
  // handle_menu_event is called directly here, and the checks after click read the log at once.
  // Drain_main runs what the handler posted to the main queue, such as window and event calls.
  void click(const std::string& id) {
    ASSERT_TRUE(sim->clear({"requests"}).ok());
    handle_menu_event(app, id);
    app.drain_main();
  }
  // True if any line of this click's log is the status request, wherever it falls.
  bool refreshed() {
    for (const auto& line : sim->requests())
      if (line == R"({"cmd":"status"})") return true;
    return false;
  }
};

class ActionRequests : public Actions, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ActionRequests, SendsTheRequestThenRefreshes) {
  const auto& c = GetParam();
  cache(c.cached);
  click(c.id);
  std::vector<std::string> want;
  // Only the first {HOME} in a line is replaced. For example, with home /tmp/h the downloads row
  // expects the path /tmp/h/Downloads.
  for (auto line : c.orders) {
    if (auto at = line.find("{HOME}"); at != std::string::npos) line.replace(at, 6, home);
    want.push_back(line);
  }
  // The expected lists hold no status line, so orders compares the requests without the refresh,
  // and refreshed() checks the refresh separately.
  EXPECT_EQ(orders(sim->requests()), want);
  EXPECT_EQ(refreshed(), c.refreshes);
  if (c.refreshes) {
    // The request comes first, the refresh after it.
    if (!want.empty()) {
      // Only the first line is checked: the action's request must precede the refresh. The unknown
      // id has no request and only refreshes.
      EXPECT_EQ(sim->requests().front(), want.front());
    }
  }
  // No row notifies, not even the unknown id or the malformed pause suffixes.
  EXPECT_TRUE(notifier.notes().empty());
}

INSTANTIATE_TEST_SUITE_P(Ids, ActionRequests, ::testing::ValuesIn(action_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Four clicks show the window four times, but only three show-tab events come: open shows no tab,
// and journal selects the "events" tab.
TEST_F(Actions, WindowItemsShowTheWindowAndTheirTab) {
  click("open");
  click("quarantine");
  click("journal");
  click("cleaner");
  EXPECT_EQ(app.windows_shown(), 4);
  auto events = app.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "show-tab");
  EXPECT_EQ(events[0].payload, "\"quarantine\"");
  EXPECT_EQ(events[1].payload, "\"events\"");
  EXPECT_EQ(events[2].payload, "\"cleaner\"");
  EXPECT_TRUE(app.exit_requests().empty());
}

// Quit asks for exit with status 0 and shows no window.
TEST_F(Actions, QuitAsksForExitWithZero) {
  click("quit");
  EXPECT_EQ(app.exit_requests(), std::vector<int>{0});
  EXPECT_EQ(app.windows_shown(), 0);
}

// With HOME unset, no Downloads path can be built: no request is sent, but the refresh still runs.
TEST_F(Actions, ScanDownloadsWithoutHomeSendsNothingButRefreshes) {
  unsetenv("HOME");
  click("scan_downloads");
  EXPECT_TRUE(orders(sim->requests()).empty());
  EXPECT_TRUE(refreshed());
}

struct PickCase {
  const char* name;
  std::string id;
  platform::DialogAnswer answer;
  std::vector<std::string> orders;
  bool refreshes;
};

class PickedScans : public Actions, public ::testing::WithParamInterface<PickCase> {};

// Each click opens exactly one dialog, for a folder only with scan_folder, titled with the item's
// own text.
TEST_P(PickedScans, ScanTheChosenPath) {
  const auto& c = GetParam();
  dialogs.queue(c.answer);
  click(c.id);
  ASSERT_EQ(dialogs.requests().size(), 1u);
  const bool folder = c.id == "scan_folder";
  EXPECT_EQ(dialogs.requests()[0].folder, folder);
  EXPECT_EQ(dialogs.requests()[0].title, i18n::t("en", folder ? "act.scan_folder" : "act.scan_file"));
  EXPECT_EQ(orders(sim->requests()), c.orders);
  EXPECT_EQ(refreshed(), c.refreshes);
}

// A file URL is percent-decoded and a localhost host dropped. Cancelling, a remote host and
// another scheme all send nothing and skip the refresh.
INSTANTIATE_TEST_SUITE_P(
    Answers, PickedScans,
    ::testing::Values(
        PickCase{"file", "scan_file", platform::PickedPath{"/Users/ana/x.pdf"},
                 {R"({"cmd":"scan_start","target":{"kind":"path","path":"/Users/ana/x.pdf"}})"}, true},
        PickCase{"folder", "scan_folder", platform::PickedPath{"/Users/ana/Music"},
                 {R"({"cmd":"scan_start","target":{"kind":"path","path":"/Users/ana/Music"}})"}, true},
        PickCase{"cancelled", "scan_file", std::nullopt, {}, false},
        PickCase{"file_url", "scan_file", platform::PickedUrl{"file:///Users/ana/a%20b.txt"},
                 {R"({"cmd":"scan_start","target":{"kind":"path","path":"/Users/ana/a b.txt"}})"}, true},
        PickCase{"localhost_url", "scan_folder", platform::PickedUrl{"file://localhost/tmp/x"},
                 {R"({"cmd":"scan_start","target":{"kind":"path","path":"/tmp/x"}})"}, true},
        PickCase{"remote_url", "scan_file", platform::PickedUrl{"smb://server/share/x"}, {}, false},
        PickCase{"virtual_folder_url", "scan_file", platform::PickedUrl{"trash:///x.pdf"}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The byte 0xff makes the path invalid UTF-8. That is reported as an error note with the request's
// own message, and the refresh still runs.
TEST_F(Actions, PathThatIsNotTextFailsLikeAnyRequest) {
  dialogs.queue(platform::PickedPath{"/tmp/bad\xff"});
  click("scan_file");
  EXPECT_TRUE(orders(sim->requests()).empty());
  ASSERT_EQ(notifier.notes().size(), 1u);
  EXPECT_EQ(notifier.notes()[0].title, i18n::t("en", "notif.error"));
  EXPECT_EQ(notifier.notes()[0].body, "path contains invalid UTF-8 characters");
  EXPECT_TRUE(refreshed());
}

// The German choice is saved first, so both the note and the rebuilt status item are in German.
// The last icon picture equals the first one, which is the off picture.
TEST_F(Actions, FailureWithoutServiceNotifiesInTheCurrentLanguageThenShowsOff) {
  i18n::save_lang("de", {});
  no_service();
  handle_menu_event(app, "resume");
  app.drain_main();
  ASSERT_EQ(notifier.notes().size(), 1u);
  EXPECT_EQ(notifier.notes()[0].title, i18n::t("de", "notif.error"));
  EXPECT_EQ(notifier.notes()[0].body, i18n::t("de", "err.daemon_down"));
  EXPECT_EQ(refreshed_item(*state()->tray_menu(), "status"), item("status"));
  EXPECT_EQ(item("status")->text(), i18n::t("de", "menu.status_off"));
  EXPECT_EQ(icon()->pictures().back().rgba, icon()->pictures().front().rgba);  // off
}

// The failure carries both a code and plain text; the note shows the translated code, not the
// text.
TEST_F(Actions, ServiceErrorMessageIsTranslated) {
  ASSERT_TRUE(sim->fail({"pause"}, Json::object({{"code", "err.daemon_down"}}), Json("plain")).ok());
  click("pause_60");
  ASSERT_EQ(notifier.notes().size(), 1u);
  EXPECT_EQ(notifier.notes()[0].title, i18n::t("en", "notif.error"));
  EXPECT_EQ(notifier.notes()[0].body, i18n::t("en", "err.daemon_down"));
}

struct UpdateCase {
  const char* name;
  Json reply;
  std::string body;
};

class UpdateReplies : public Actions, public ::testing::WithParamInterface<UpdateCase> {};

// Every reply form gives exactly one note titled "Vond", never the error title, followed by the
// refresh.
TEST_P(UpdateReplies, NotifiedTitledVond) {
  ASSERT_TRUE(sim->set_update_reply(GetParam().reply).ok());
  click("update");
  EXPECT_EQ(orders(sim->requests()), std::vector<std::string>{R"({"cmd":"update_now"})"});
  ASSERT_EQ(notifier.notes().size(), 1u);
  EXPECT_EQ(notifier.notes()[0], (platform::FakeNotifier::Note{"Vond", GetParam().body}));
  EXPECT_TRUE(refreshed());
}

// A code object and the array form [code, arguments] are translated, and several code objects are
// joined with ", ". A string is shown as it is. An empty list, a list with a non-message, a number
// and null all give an empty body.
INSTANTIATE_TEST_SUITE_P(
    Forms, UpdateReplies,
    ::testing::Values(
        UpdateCase{"message", Json::object({{"code", "ev.up_to_date"}}), i18n::t("en", "ev.up_to_date")},
        UpdateCase{"message_array_form", Json::array({"ev.defs_updated", Json::object({{"from", "1"}, {"to", "2"}})}),
                   i18n::t("en", "ev.defs_updated", {{"from", "1"}, {"to", "2"}})},
        UpdateCase{"two_messages",
                   Json::array({Json::object({{"code", "ev.up_to_date"}}), Json::object({{"code", "ev.update_busy"}})}),
                   i18n::t("en", "ev.up_to_date") + ", " + i18n::t("en", "ev.update_busy")},
        UpdateCase{"empty_list", Json::array(), ""},
        UpdateCase{"list_with_a_non_message", Json::array({Json::object({{"code", "ev.up_to_date"}}), 5}), ""},
        UpdateCase{"string", Json("definitions are current"), "definitions are current"},
        UpdateCase{"number", Json(7), ""},
        UpdateCase{"null", Json(), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed update gives one note, with the error title and the service's text, and no "Vond" note.
TEST_F(Actions, FailedUpdateShowsOnlyTheError) {
  ASSERT_TRUE(sim->fail({"update_now"}, std::nullopt, Json("busy")).ok());
  click("update");
  ASSERT_EQ(notifier.notes().size(), 1u);
  EXPECT_EQ(notifier.notes()[0], (platform::FakeNotifier::Note{i18n::t("en", "notif.error"), "busy"}));
}

// The menu is replaced after the click has returned, so the test waits for the new one. The
// lang-changed event comes only after drain_main runs the main queue.
TEST_F(Actions, LanguageItemSavesAndRebuildsOnTheMainThread) {
  auto old_menu = icon()->menu();
  click("lang_de");
  EXPECT_EQ(i18n::saved_lang(), std::optional<i18n::LangCode>("de"));
  EXPECT_EQ(i18n::current_lang(), "de");
  ASSERT_TRUE(eventually([&] { return icon()->menu() != old_menu; }));
  app.drain_main();
  auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "lang-changed");
  EXPECT_EQ(events[0].payload, "\"de\"");
  EXPECT_EQ(item("open")->text(), i18n::t("de", "act.open"));
  EXPECT_TRUE(item("lang_de")->checked());
  EXPECT_FALSE(item("lang_auto")->checked());
  // The click itself sends nothing: the rebuild's refresh does the talking.
  EXPECT_TRUE(orders(sim->requests()).empty());
}

// Clearing the choice falls back to the language the test runs in, which the event reports as
// "en".
TEST_F(Actions, AutoLanguageItemClearsTheChoice) {
  write_saved_lang("de");
  click("lang_auto");
  EXPECT_FALSE(i18n::saved_lang().has_value());
  ASSERT_TRUE(eventually([&] { return !app.events().empty(); }));
  app.drain_main();
  EXPECT_TRUE(item("lang_auto")->checked());
  EXPECT_FALSE(item("lang_de")->checked());
  EXPECT_EQ(app.events()[0].payload, "\"en\"");
}

struct LangIdCase {
  const char* name;
  std::string id;
  std::optional<std::string> saved;  // none: "auto"
};

class LanguageIds : public Actions, public ::testing::WithParamInterface<LangIdCase> {};

// A saved "fr" is set first, so each row must change the saved choice; every repeated "lang_"
// prefix is stripped before the id is read.
TEST_P(LanguageIds, EveryLeadingPrefixIsRemoved) {
  write_saved_lang("fr");
  click(GetParam().id);
  const auto saved = i18n::saved_lang();
  EXPECT_EQ(saved ? std::optional<std::string>(*saved) : std::nullopt, GetParam().saved);
  ASSERT_TRUE(eventually([&] { return !app.events().empty(); }));
  EXPECT_EQ(app.events()[0].name, "lang-changed");
  EXPECT_TRUE(orders(sim->requests()).empty());
}

INSTANTIATE_TEST_SUITE_P(Ids, LanguageIds,
                         ::testing::Values(LangIdCase{"german", "lang_de", "de"},
                                           LangIdCase{"doubled_prefix", "lang_lang_de", "de"},
                                           LangIdCase{"auto", "lang_auto", std::nullopt},
                                           LangIdCase{"doubled_prefix_auto", "lang_lang_auto", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// A click through the icon runs on a thread of its own, so the request only eventually appears in
// the log.
TEST_F(Actions, ClickRunsOnItsOwnThread) {
  icon()->click("pause_60");
  EXPECT_TRUE(eventually([&] {
    for (const auto& line : sim->requests())
      if (line == R"({"cmd":"pause","minutes":60})") return true;
    return false;
  }));
}

// The simulator holds the resume request unanswered. A second task on the main queue still runs,
// which shows that on_menu_event returned before any answer came.
TEST_F(Actions, MenuCallbackReturnsWhileTheServiceIsSilent) {
  ASSERT_TRUE(sim->never_answer({"resume"}).ok());
  // The main thread only starts the click's thread; it stays free while the request hangs.
  app.run_on_main([&] { on_menu_event(app, "resume"); });
  ASSERT_TRUE(eventually([&] {
    for (const auto& line : sim->requests())
      if (line == R"({"cmd":"resume"})") return true;
    return false;
  }));
  bool ran = false;
  app.run_on_main([&] { ran = true; });
  EXPECT_TRUE(ran);
  // Released, the held request fails and is notified. Waiting for that note keeps the click's
  // thread from outliving the fixture.
  ASSERT_TRUE(sim->release_held().ok());
  // The released request fails and is reported; wait for it before the fixture goes.
  notifier.wait_for(1);
}

// The suffix must fit in 64 bits: 2^64-1 is kept, and one more falls back to 30. A space or a
// doubled sign also falls back to 30.
TEST(PauseMinutes, ReadsTheRestOfTheId) {
  EXPECT_EQ(pause_minutes("pause_60"), 60u);
  EXPECT_EQ(pause_minutes("pause_18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(pause_minutes("pause_18446744073709551616"), 30u);
  EXPECT_EQ(pause_minutes("pause_ 5"), 30u);
  EXPECT_EQ(pause_minutes("pause_++5"), 30u);
}

// %2F decodes to a slash, and undecodable bytes such as %ff stay raw. The query and fragment are
// dropped, the scheme and localhost match in any case, and any other host gives no path.
TEST(LocalPathOfUrl, OnlyLocalPaths) {
  EXPECT_EQ(local_path_of_file_url("file:///a/b%2Fc"), std::optional<std::string>("/a/b/c"));
  EXPECT_EQ(local_path_of_file_url("file:///a%ff"), std::optional<std::string>("/a\xff"));
  EXPECT_EQ(local_path_of_file_url("file:///x?y#z"), std::optional<std::string>("/x"));
  EXPECT_EQ(local_path_of_file_url("FILE://LOCALHOST/x"), std::optional<std::string>("/x"));
  EXPECT_EQ(local_path_of_file_url("file://host/x"), std::nullopt);
  // Other schemes name no local file, even with an empty or local host.
  EXPECT_EQ(local_path_of_file_url("trash:///x"), std::nullopt);
  EXPECT_EQ(local_path_of_file_url("http://localhost/x"), std::nullopt);
  EXPECT_EQ(local_path_of_file_url("recent:///a%20b"), std::nullopt);
  EXPECT_EQ(local_path_of_file_url("mailto:ana@example.com"), std::nullopt);
  EXPECT_EQ(local_path_of_file_url("no scheme"), std::nullopt);
}

}  // namespace
}  // namespace vond::tray::testing
