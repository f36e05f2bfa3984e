/*
 * Tests apply_lang_on_main, which re-applies a saved language on the main thread. It rebuilds the
 * tray menu, installs it on the icon and swaps the stored menu handles. It also emits one
 * lang-changed event carrying the code as a JSON string and starts a refresh that rewrites the
 * status text in the new language. The cases cover a missing icon, a failed build or install, an
 * app without tray state, no notifications, a silent service and refreshes running concurrently.
 */
#include <gtest/gtest.h>

#include <string>

#include "i18n/i18n.hpp"
#include "tests/tray/support/tray_fixture.hpp"
#include "tray/lang.hpp"
#include "tray/rebuild.hpp"

namespace vond::tray::testing {
namespace {

class LangReapply : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    start_tray();
    start_sim();
  }
  // Runs the step inside run_on_main, so it executes on the fake app's main thread.
  void apply() { app.run_on_main([&] { apply_lang_on_main(app); }); }
  // Polls, because the refresh started by the step finishes later on another path and only then
  // sets the text.
  bool status_reads(const std::shared_ptr<platform::FakeMenuItem>& item, const std::string& text) {
    return eventually([&] { return item->text() == text; });
  }
};

TEST_F(LangReapply, RebuildsInstallsSwapsSignalsAndRefreshes) {
  auto old_handles = *state()->tray_menu();
  i18n::save_lang("de", {});
  apply();
  auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "lang-changed");
  EXPECT_EQ(events[0].payload, "\"de\"");
  // The new handles differ from the old ones and point at the items of the installed menu.
  EXPECT_NE(refreshed_item(*state()->tray_menu(), "status"), refreshed_item(old_handles, "status"));
  EXPECT_EQ(refreshed_item(*state()->tray_menu(), "status"), item("status"));
  EXPECT_EQ(item("quit")->text(), i18n::t("de", "act.quit"));
  EXPECT_TRUE(item("lang_de")->checked());
  EXPECT_TRUE(status_reads(item("status"), i18n::t("de", "menu.status_ok")));
}

// With the icon removed, the old handles are kept. The event is still sent, and the refresh
// rewrites those old items in French.
TEST_F(LangReapply, MissingIconKeepsTheOldMenuButStillSignalsAndRefreshes) {
  auto old_handles = *state()->tray_menu();
  auto old_status = std::static_pointer_cast<platform::FakeMenuItem>(refreshed_item(old_handles, "status"));
  tray.remove_icon(kTrayIconId);
  i18n::save_lang("fr", {});
  apply();
  EXPECT_EQ(refreshed_item(*state()->tray_menu(), "status"), refreshed_item(old_handles, "status"));
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].payload, "\"fr\"");
  // The old handles, now in the new language.
  EXPECT_TRUE(status_reads(old_status, i18n::t("fr", "menu.status_ok")));
}

// A failure creating the lang_pl item fails the build. The icon keeps its menu and the handles
// stay, yet the event is still sent.
TEST_F(LangReapply, FailedBuildKeepsTheOldMenu) {
  auto old_menu = icon()->menu();
  auto old_handles = *state()->tray_menu();
  tray.fail_item("lang_pl");
  i18n::save_lang("de", {});
  apply();
  EXPECT_EQ(icon()->menu(), old_menu);
  EXPECT_EQ(refreshed_item(*state()->tray_menu(), "status"), refreshed_item(old_handles, "status"));
  EXPECT_EQ(app.events().size(), 1u);
}

// Even though installing the menu fails, the handles are swapped to the newly built items.
TEST_F(LangReapply, FailedInstallStillSwapsHandles) {
  tray.fail_set_menu(true);
  auto old_handles = *state()->tray_menu();
  i18n::save_lang("de", {});
  apply();
  EXPECT_NE(refreshed_item(*state()->tray_menu(), "status"), refreshed_item(old_handles, "status"));
  EXPECT_EQ(app.events().size(), 1u);
}

// A separate app with a tray but no tray state gets no event and no menu items.
TEST_F(LangReapply, NothingWithoutTrayState) {
  platform::FakeApp bare;
  platform::FakeTray bare_tray(bare);
  bare.set_tray(&bare_tray);
  bare.run_on_main([&] { apply_lang_on_main(bare); });
  EXPECT_TRUE(bare.events().empty());
  EXPECT_EQ(bare_tray.items_made(), 0u);
}

// The refresh reaches at least its two requests, and drain_main runs the pending main-thread tasks
// before checking that nothing was notified.
TEST_F(LangReapply, NoNotificationsEvenWithNewEvents) {
  ASSERT_TRUE(sim->add_event(Json::object({{"kind", "detection"}, {"threat", "T"}, {"action", "quarantined"}})).ok());
  ASSERT_TRUE(sim->clear({"requests"}).ok());
  apply();
  ASSERT_TRUE(eventually([&] { return sim->requests().size() >= 2; }));
  app.drain_main();
  EXPECT_TRUE(notifier.notes().empty());
}

// The step must return while its refresh waits for a status reply that is held back. Releasing the
// held reply then lets the refresh show the service as off.
TEST_F(LangReapply, SilentServiceDoesNotHoldTheMainThread) {
  ASSERT_TRUE(sim->never_answer({"status"}).ok());
  i18n::save_lang("it", {});
  apply();  // returns although the refresh it started waits for the service
  bool ran = false;
  app.run_on_main([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(item("open")->text(), i18n::t("it", "act.open"));
  ASSERT_TRUE(eventually([&] { return !sim->requests().empty(); }));
  ASSERT_TRUE(sim->release_held().ok());
  // The released refresh shows the service as off.
  EXPECT_TRUE(status_reads(item("status"), i18n::t("it", "menu.status_off")));
}

// Four threads refresh five times each while the language is switched four times. Afterwards there
// is one event per apply, and every tray call was made on the main thread.
TEST_F(LangReapply, RebuildWhileRefreshesRunDoesNotDeadlock) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) refresh();
    });
  }
  for (const char* code : {"de", "fr", "ro", "auto"}) {
    i18n::save_lang(code == std::string("auto") ? std::nullopt : std::optional<std::string_view>(code), {});
    apply();
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(app.events().size(), 4u);
  EXPECT_TRUE(tray.all_on_main());
}

}  // namespace
}  // namespace vond::tray::testing
