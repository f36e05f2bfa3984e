/*
 * Tests tray start-up through the Startup fixture, which runs tray_startup_with on the app's main
 * thread with a poll starter that only counts its calls. A successful start yields one 44-by-44
 * Off picture, the "Vond Antivirus" tooltip, a menu holding every tray item, a registered
 * TrayState and one poll start. A failing menu item or icon ends start-up with its error text,
 * before any state is registered and before polling starts. A TrayState that was already managed
 * is kept.
 */
#include <gtest/gtest.h>

#include <string>

#include "i18n/i18n.hpp"
#include "tests/tray/support/tray_fixture.hpp"
#include "tray/icon.hpp"
#include "tray/items.hpp"
#include "tray/startup_steps.hpp"

namespace vond::tray::testing {
namespace {

class Startup : public TrayTest {
 protected:
  Result<void, std::string> run() {
    Result<void, std::string> result;
    // The lambda stands in for starting the poll thread, so polls_started stays 0 when start-up
    // stops before that step.
    app.run_on_main([&] { result = tray_startup_with(app, [&](platform::App&) { ++polls_started; }); });
    return result;
  }
  int polls_started = 0;
};

TEST_F(Startup, CreatesTheIconRegistersStateAndStartsPolling) {
  ASSERT_TRUE(run().ok());
  auto i = icon();
  ASSERT_TRUE(i);
  ASSERT_EQ(i->pictures().size(), 1u);
  EXPECT_EQ(i->pictures()[0].rgba, paint_tray_icon(IconState::Off));
  EXPECT_EQ(i->pictures()[0].width, 44u);
  EXPECT_EQ(i->pictures()[0].height, 44u);
  EXPECT_EQ(i->tooltips(), std::vector<std::string>{"Vond Antivirus"});
  EXPECT_TRUE(i->menu_on_left_click());
  ASSERT_TRUE(i->menu());
  EXPECT_EQ(i->menu()->entries().size(), tray_items().size());
  EXPECT_EQ(item("status")->text(), i18n::t("en", "menu.connecting"));
  EXPECT_EQ(item("defs")->text(), "");
  EXPECT_FALSE(item("resume")->enabled());

  auto s = state();
  ASSERT_TRUE(s);
  // The state's drawn-icon value is still kNothingDrawn, although the icon already shows the Off
  // picture.
  s->with_icon_state([](uint8_t& drawn) { EXPECT_EQ(drawn, kNothingDrawn); });
  EXPECT_FALSE(s->last_status().has_value());
  EXPECT_EQ(refreshed_item(*s->tray_menu(), "status"), item("status"));
  EXPECT_EQ(polls_started, 1);
}

TEST_F(Startup, MenuFailureStopsBeforeIconStateAndPolling) {
  tray.fail_item("quit");
  auto result = run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "cannot create quit");
  EXPECT_FALSE(icon());
  EXPECT_FALSE(state());
  EXPECT_EQ(polls_started, 0);
}

TEST_F(Startup, IconFailureStopsBeforeStateAndPolling) {
  tray.fail_icon(true);
  auto result = run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "cannot create the tray icon");
  EXPECT_FALSE(state());
  EXPECT_EQ(polls_started, 0);
}

TEST_F(Startup, AnEarlierTrayStateStays) {
  auto earlier = std::make_shared<TrayState>(TrayMenu{});
  ASSERT_TRUE(app.manage(earlier));
  ASSERT_TRUE(run().ok());
  EXPECT_EQ(state(), earlier);
  EXPECT_EQ(polls_started, 1);
}

TEST_F(Startup, MenuClicksReachTheHandler) {
  ASSERT_TRUE(run().ok());
  icon()->click("open");
  // The windows_shown count is polled rather than checked once, because the click's handler may
  // not have run yet when click returns.
  EXPECT_TRUE(eventually([&] { return app.windows_shown() == 1; }));
}

}  // namespace
}  // namespace vond::tray::testing
