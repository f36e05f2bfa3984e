/*
 * Tests refresh_tray, which reads the service status, runs present_status and writes each menu
 * value in menu order, then the icon picture, then the tooltip. It records the status and the
 * drawn icon state in the app's TrayState. Every refresh sets every menu value and the tooltip,
 * whether changed or not. A picture is set only when the icon state differs from the one recorded
 * as drawn, which includes a picture whose setting failed. The fake tray logs each setter call in
 * order, so most tests compare whole logs built by idle_menu_log. A refresh without a TrayState
 * returns at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "i18n/i18n.hpp"
#include "tests/support/no_language.hpp"
#include "tests/tray/support/tray_fixture.hpp"
#include "tray/icon.hpp"
#include "tray/rebuild.hpp"
#include "tray/presentation.hpp"
#include "tray/refresh.hpp"

namespace vond::tray::testing {
namespace {

std::string en(std::string_view key, ArgMap args = {}) { return i18n::t("en", key, args); }

// Starts the tray before each test, so menu items and the icon exist with their build texts.
class Refresh : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    start_tray();
  }
  bool enabled(std::string_view id) { return item(id)->enabled(); }
  std::vector<platform::TrayPicture> pictures() { return icon()->pictures(); }
  std::vector<std::string> tooltips() { return icon()->tooltips(); }
};

TEST_F(Refresh, ServiceNotRunningShowsOffAndDisablesServiceItems) {
  // A previously recorded status must be cleared when no service answers.
  state()->set_last_status(plain_status());
  // A refresh that finds no service skips the events step, so this id must survive unchanged.
  std::optional<uint64_t> last_id = 5;
  refresh(last_id);

  EXPECT_EQ(item("status")->text(), en("menu.status_off"));
  EXPECT_EQ(item("defs")->text(), en("menu.start_hint"));
  for (auto id : {"resume", "pause", "scan_downloads", "scan_mail", "scan_file", "scan_folder", "scan_full", "mail"})
    EXPECT_FALSE(enabled(id)) << id;
  EXPECT_FALSE(item("mail")->checked());
  EXPECT_EQ(item("quarantine")->text(), en("act.quarantine"));
  EXPECT_EQ(item("scan_full")->text(), en("act.scan_full"));
  EXPECT_EQ(pictures().back().rgba, paint_tray_icon(IconState::Off));
  EXPECT_EQ(tooltips().back(), en("menu.tooltip_off"));
  EXPECT_FALSE(state()->last_status().has_value());
  // The events step is skipped: the caller's id is left alone and nothing is notified.
  EXPECT_EQ(last_id, 5u);
  EXPECT_TRUE(notifier.notes().empty());
}

TEST_F(Refresh, ConnectedStatusFillsTheMenu) {
  start_sim();
  // The simulated service's values must reach the menu: definitions and file count fill the second
  // line, and mail.enabled checks the mail item.
  ASSERT_TRUE(sim->set_status({{"quarantined", 3}, {"files_scanned", 77}, {"definitions_version", 42},
                               {"mail.enabled", true}})
                  .ok());
  refresh();

  EXPECT_EQ(item("status")->text(), en("menu.status_ok"));
  EXPECT_EQ(item("defs")->text(), en("menu.defs_line", {{"version", "42"}, {"files", "77"}}));
  // The literal English text guards the catalogue wording as well as the key.
  EXPECT_EQ(item("defs")->text(), "Definitions 42 · 77 files scanned");
  EXPECT_EQ(item("quarantine")->text(), "Quarantine (3)");
  EXPECT_FALSE(enabled("resume"));
  for (auto id : {"pause", "scan_downloads", "scan_mail", "scan_file", "scan_folder", "scan_full", "mail"})
    EXPECT_TRUE(enabled(id)) << id;
  EXPECT_TRUE(item("mail")->checked());
  EXPECT_EQ(pictures().back().rgba, paint_tray_icon(IconState::Ok));
  EXPECT_EQ(tooltips().back(), en("menu.tooltip_ok"));
  ASSERT_TRUE(state()->last_status().has_value());
  EXPECT_EQ(state()->last_status()->quarantined, 3u);
}

TEST_F(Refresh, PausedWhileScanning) {
  start_sim();
  const uint64_t until = now_seconds() + 600;
  // Paused for ten more minutes while a scan stands at 4 of 10, so the stop text shows 40 %.
  ASSERT_TRUE(sim->set_status({{"paused_until", until},
                               {"mail.enabled", false},
                               {"quarantined", 0},
                               {"scan", Json::object({{"target", "@target.full"}, {"total", 10}, {"done", 4},
                                                      {"found", 0}, {"current", "/x"}, {"started", 1}})}})
                  .ok());
  refresh();

  EXPECT_EQ(item("status")->text().rfind("⏸", 0), 0u) << item("status")->text();
  // While paused, resume is enabled, pause and the four single scans are not. scan_full stays
  // enabled as the stop item. Mail stays enabled but unchecked.
  EXPECT_TRUE(enabled("resume"));
  EXPECT_FALSE(enabled("pause"));
  for (auto id : {"scan_downloads", "scan_mail", "scan_file", "scan_folder"}) EXPECT_FALSE(enabled(id)) << id;
  EXPECT_TRUE(enabled("scan_full"));
  EXPECT_EQ(item("scan_full")->text(), "Stop scan (40%)");
  EXPECT_EQ(item("quarantine")->text(), en("act.quarantine"));
  EXPECT_FALSE(item("mail")->checked());
  EXPECT_TRUE(enabled("mail"));
  EXPECT_EQ(pictures().back().rgba, paint_tray_icon(IconState::Paused));
}

TEST_F(Refresh, StatusWithoutWatchedIsNoStatus) {
  start_sim();
  // Dropping the watched field makes the status count as absent, so the menu shows the service as
  // off.
  ASSERT_TRUE(sim->set_status({}, {"watched"}).ok());
  refresh();
  EXPECT_EQ(item("status")->text(), en("menu.status_off"));
  EXPECT_FALSE(state()->last_status().has_value());
}

// What a refresh sets on the menu for a connected service with no pause and no scan, in menu
// order: every value, whether it changed or not.
std::vector<std::string> idle_menu_log(const service::Status& s) {
  const auto p = present_status(s, now_seconds());
  // Menu order: status, defs, resume, pause, quarantine, the four single scans, scan_full
  // (enabled, then text), mail (enabled, then checked), then the language marks with auto checked,
  // assuming no saved language.
  std::vector<std::string> log = {
      "status text=" + p.line,
      "defs text=" + en("menu.defs_line", {{"version", std::to_string(s.definitions_version)},
                                           {"files", std::to_string(s.files_scanned)}}),
      "resume enabled=0",
      "pause enabled=1",
      "quarantine text=" +
          (s.quarantined > 0 ? en("act.quarantine_n", {{"n", std::to_string(s.quarantined)}}) : en("act.quarantine")),
      "scan_downloads enabled=1",
      "scan_mail enabled=1",
      "scan_file enabled=1",
      "scan_folder enabled=1",
      "scan_full enabled=1",
      "scan_full text=" + en("act.scan_full"),
      "mail enabled=1",
      std::string("mail checked=") + (s.mail.enabled ? "1" : "0"),
      "lang_auto checked=1",
  };
  // One unchecked line per entry of kSupportedLangs, in that order.
  for (const auto& row : i18n::kSupportedLangs) log.push_back("lang_" + std::string(row.code) + " checked=0");
  return log;
}

TEST_F(Refresh, ChangesEveryItemInOrderThenIconThenTooltip) {
  start_sim();
  // Drops the calls made while building the tray, so only this refresh's calls remain.
  tray.clear_log();
  refresh();
  const auto s = *state()->last_status();
  // The simulator's default status must have a quarantine count and mail on, so the log exercises
  // the counted text and checked=1.
  ASSERT_GT(s.quarantined, 0u);
  ASSERT_TRUE(s.mail.enabled);
  std::vector<std::string> want = idle_menu_log(s);
  EXPECT_EQ(want.front(), "status text=" + en("menu.status_ok"));
  // The first refresh after creation sets the picture; picture and tooltip always come after every
  // menu value.
  want.push_back("icon vond picture");
  want.push_back("icon vond tooltip=" + en("menu.tooltip_ok"));
  EXPECT_EQ(tray.log(), want);
}

TEST_F(Refresh, SameStateTwiceSetsEveryValueAgainInOneTripEach) {
  start_sim();
  tray.clear_log();
  int trips = app.main_trips();
  refresh();
  // All setters of one refresh run in a single main-thread trip.
  EXPECT_EQ(app.main_trips(), trips + 1);
  const auto first = tray.log();
  tray.clear_log();
  trips = app.main_trips();
  refresh();
  EXPECT_EQ(app.main_trips(), trips + 1);

  // The second time all but the picture again: the picture follows only a change of state.
  std::vector<std::string> want = idle_menu_log(*state()->last_status());
  want.push_back("icon vond tooltip=" + en("menu.tooltip_ok"));
  EXPECT_EQ(tray.log(), want);
  // The only line the second refresh leaves out is the picture.
  EXPECT_EQ(first.size(), want.size() + 1);
  // The picture and tooltip of the creation, then the first refresh's picture and both tooltips.
  EXPECT_EQ(pictures().size(), 2u);
  EXPECT_EQ(tooltips().size(), 3u);
}

// One change case: the status fields to set, the log lines that must appear, and whether the icon
// is repainted.
struct OneChangeCase {
  const char* name;
  std::vector<std::pair<std::string, Json>> status;  // set before the second refresh
  std::vector<std::string> changed;                   // lines of the second refresh that differ
  bool repaints;                                      // the icon's state changed
};
std::ostream& operator<<(std::ostream& os, const OneChangeCase& c) { return os << c.name; }

class RefreshOneChange : public Refresh, public ::testing::WithParamInterface<OneChangeCase> {};

// One change in the status: the next refresh shows it and sets every other value as well.
TEST_P(RefreshOneChange, SetsEveryValueWithTheChangedOne) {
  start_sim();
  // A baseline with nothing quarantined and mail off, so each case changes exactly one visible
  // value.
  ASSERT_TRUE(sim->set_status({{"quarantined", 0}, {"files_scanned", 5}, {"definitions_version", 7},
                               {"mail.enabled", false}})
                  .ok());
  refresh();
  tray.clear_log();
  ASSERT_TRUE(sim->set_status(GetParam().status).ok());
  refresh();

  const auto s = *state()->last_status();
  const auto p = present_status(s, now_seconds());
  std::vector<std::string> want = idle_menu_log(s);
  // Only pending changes the icon state, from Ok to Attention, so only that case expects a picture
  // line.
  if (GetParam().repaints) want.push_back("icon vond picture");
  want.push_back("icon vond tooltip=" + p.tooltip);
  const auto log = tray.log();
  EXPECT_EQ(log, want);
  // Besides matching the full log, each line the change should produce must appear in it.
  for (const auto& line : GetParam().changed) EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Values, RefreshOneChange,
    ::testing::Values(
        OneChangeCase{"quarantine", {{"quarantined", 3}}, {"quarantine text=Quarantine (3)"}, false},
        OneChangeCase{"files", {{"files_scanned", 6}}, {"defs text=Definitions 7 · 6 files scanned"}, false},
        OneChangeCase{"mail_mark", {{"mail.enabled", true}}, {"mail checked=1"}, false},
        OneChangeCase{"pending",
                      {{"pending", 2}},
                      {"status text=" + i18n::t("en", "menu.status_pending", {{"n", "2"}}), "icon vond picture",
                       "icon vond tooltip=" +
                           i18n::t("en", "menu.tooltip",
                                   {{"text", i18n::t("en", "menu.status_pending", {{"n", "2"}})}})},
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Refresh, AFailedSetterLeavesTheOthersAndIsTriedAgain) {
  start_sim();
  // From here on, the status item's setters fail and are not logged.
  tray.fail_setters_of("status");
  refresh();
  tray.clear_log();
  refresh();
  // Every value but the failing item's is set again.
  std::vector<std::string> want = idle_menu_log(*state()->last_status());
  // The first line is the status text, whose setter keeps failing; every other value is still set
  // again.
  want.erase(want.begin());
  want.push_back("icon vond tooltip=" + en("menu.tooltip_ok"));
  EXPECT_EQ(tray.log(), want);
}

TEST_F(Refresh, AClickedCheckItemGetsItsMarkBack) {
  start_sim();
  ASSERT_TRUE(sim->set_status({{"mail.enabled", true}}).ok());
  refresh();
  ASSERT_TRUE(item("mail")->checked());
  // The desktop toggles a check item by itself when it is clicked; here the click's own refresh
  // finds the service unchanged and must put the mark back.
  (void)item("mail")->set_checked(false);
  // A click, even on an id no action knows, triggers its own refresh. It runs after the click, so
  // the restored mark is polled for.
  icon()->click("bogus");
  EXPECT_TRUE(eventually([&] { return item("mail")->checked(); }));
}

TEST_F(Refresh, ANewMenuGetsEveryValue) {
  start_sim();
  refresh();
  // A menu built anew (as after a language change) starts from its build texts.
  bool rebuilt = false;
  // Rebuilding runs on the main thread, like all menu work.
  app.run_on_main([&] { rebuilt = rebuild_tray_menu(app); });
  ASSERT_TRUE(rebuilt);
  tray.clear_log();
  // After the rebuild every value is set again from the status; the unchanged icon state adds no
  // picture.
  refresh();
  std::vector<std::string> want = idle_menu_log(*state()->last_status());
  want.push_back("icon vond tooltip=" + en("menu.tooltip_ok"));
  EXPECT_EQ(tray.log(), want);
  EXPECT_EQ(item("status")->text(), en("menu.status_ok"));
}

TEST_F(Refresh, FirstRefreshPaintsEvenTheOffPictureAgain) {
  // Creation drew the Off picture, and the first refresh sets it once more, so two identical
  // pictures exist.
  refresh();
  ASSERT_EQ(pictures().size(), 2u);
  EXPECT_EQ(pictures()[0].rgba, pictures()[1].rgba);
  // The recorded drawn state is now 3.
  state()->with_icon_state([](uint8_t& drawn) { EXPECT_EQ(drawn, 3); });
}

TEST_F(Refresh, StateChangeRepaints) {
  refresh();
  start_sim();
  refresh();
  no_service();
  refresh();
  // Pictures: Off at creation, Off at the first refresh, Ok once connected, then Off again when
  // the service goes away.
  ASSERT_EQ(pictures().size(), 4u);
  EXPECT_EQ(pictures()[2].rgba, paint_tray_icon(IconState::Ok));
  EXPECT_EQ(pictures()[3].rgba, paint_tray_icon(IconState::Off));
}

// A picture that could not be set (its folder full, say) is set by the next refresh although the
// state did not change, whether the refreshes run on the main thread or hand the picture to it;
// once set, it is not set again.
class RefreshPictureRetry : public Refresh, public ::testing::WithParamInterface<bool> {
 protected:
  // false hands the refresh to the main thread through the fixture's refresh; true calls
  // refresh_tray while already on the main thread.
  void refresh_here() {
    if (!GetParam()) return refresh();
    app.run_on_main([&] {
      std::optional<uint64_t> id;
      refresh_tray(app, id);
    });
  }
};

TEST_P(RefreshPictureRetry, APictureThatCouldNotBeSetIsTriedAgain) {
  start_sim();
  refresh_here();
  ASSERT_EQ(pictures().back().rgba, paint_tray_icon(IconState::Ok));
  ASSERT_TRUE(sim->set_status({{"pending", 2}}).ok());
  // While pictures fail, the menu still updates, but the last set picture stays Ok.
  tray.fail_pictures(true);
  refresh_here();
  EXPECT_EQ(item("status")->text(), en("menu.status_pending", {{"n", "2"}}));
  EXPECT_EQ(pictures().back().rgba, paint_tray_icon(IconState::Ok));

  tray.fail_pictures(false);
  const size_t before = pictures().size();
  refresh_here();
  // With failures cleared, the next refresh sets the Attention picture even though the state did
  // not change since the failed refresh.
  ASSERT_EQ(pictures().size(), before + 1);
  EXPECT_EQ(pictures().back().rgba, paint_tray_icon(IconState::Attention));
  refresh_here();
  // Once set, the same state adds no further picture, and the recorded drawn state becomes 2.
  EXPECT_EQ(pictures().size(), before + 1);
  state()->with_icon_state([](uint8_t& drawn) { EXPECT_EQ(drawn, 2); });
}

INSTANTIATE_TEST_SUITE_P(Threads, RefreshPictureRetry, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "on_main" : "handed_to_main"); });

TEST_F(Refresh, MissingIconStillUpdatesTheMenuAndRecordsTheState) {
  // The status item's handle is taken before the icon is removed, so its text can still be read
  // afterwards.
  auto handles = *state()->tray_menu();
  auto fake_status = std::static_pointer_cast<platform::FakeMenuItem>(refreshed_item(handles, "status"));
  tray.remove_icon(kTrayIconId);
  start_sim();
  refresh();
  EXPECT_EQ(fake_status->text(), en("menu.status_ok"));
  // Without an icon, nothing is recorded as drawn, so the recorded state stays 0.
  state()->with_icon_state([](uint8_t& drawn) { EXPECT_EQ(drawn, 0); });
}

struct LangMarkCase {
  const char* name;
  // The saved language choice, or nullptr to write no ui.json at all.
  const char* saved;  // nullptr: no ui.json
  const char* checked;
};

class RefreshLangMarks : public Refresh, public ::testing::WithParamInterface<LangMarkCase> {};

TEST_P(RefreshLangMarks, FollowTheSavedChoice) {
  if (GetParam().saved) write_saved_lang(GetParam().saved);
  refresh();
  std::vector<std::string> checked;
  const auto handles = *state()->tray_menu();
  // Exactly one language item must end up checked.
  for (const auto& [code, handle] : handles.lang_items)
    if (std::static_pointer_cast<platform::FakeMenuItem>(handle)->checked()) checked.push_back(handle->id());
  EXPECT_EQ(checked, std::vector<std::string>{GetParam().checked});
}

// A saved code is matched regardless of case ("UK" checks lang_uk); an unknown code falls back to
// auto.
INSTANTIATE_TEST_SUITE_P(Choices, RefreshLangMarks,
                         ::testing::Values(LangMarkCase{"nothing", nullptr, "lang_auto"},
                                           LangMarkCase{"auto", "auto", "lang_auto"},
                                           LangMarkCase{"german", "de", "lang_de"},
                                           LangMarkCase{"upper_case", "UK", "lang_uk"},
                                           LangMarkCase{"unknown", test::kNoLanguage, "lang_auto"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Refresh, FacilityErrorsAreIgnored) {
  // The status and mail items refuse every setter, so status keeps its build text
  // "menu.connecting" while the other items and the tooltip are still updated.
  tray.fail_setters_of("status");
  tray.fail_setters_of("mail");
  start_sim();
  refresh();
  EXPECT_EQ(item("status")->text(), en("menu.connecting"));
  EXPECT_EQ(item("quarantine")->text().rfind("Quarantine", 0), 0u);
  EXPECT_TRUE(enabled("scan_full"));
  EXPECT_EQ(tooltips().back(), en("menu.tooltip_ok"));
}

TEST_F(Refresh, RunsOnTheMainThreadWithoutWaitingForItself) {
  start_sim();
  app.run_on_main([&] {
    std::optional<uint64_t> id;
    // Called on the main thread, the refresh must run its work in place rather than wait for a
    // main-thread trip.
    refresh_tray(app, id);
  });
  EXPECT_EQ(item("status")->text(), en("menu.status_ok"));
  EXPECT_EQ(pictures().back().rgba, paint_tray_icon(IconState::Ok));
  // Every facility call of the refresh was made on the main thread.
  EXPECT_TRUE(tray.all_on_main());
}

TEST_F(Refresh, NothingBeforeTheTrayIsStarted) {
  // A fake app on which the tray was never started.
  platform::FakeApp bare;
  std::optional<uint64_t> id;
  refresh_tray(bare, id);  // no TrayState: returns at once, touches no facility
  EXPECT_FALSE(id.has_value());
}

}  // namespace
}  // namespace vond::tray::testing
