#pragma once
// A tray in a test: FakeApp with fake tray, notifier and dialogs, HOME in a fresh temporary
// folder (ui.json lives under it), the UI language reset to English, the tray started without its
// poll thread, and optionally the simulated service behind VOND_HOME.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_app.hpp"
#include "platform/fake/fake_dialogs.hpp"
#include "platform/fake/fake_notifier.hpp"
#include "platform/fake/fake_tray.hpp"
#include "service/records.hpp"
#include "tests/sim/sim_control.hpp"
#include "tray/state.hpp"

namespace vond::tray::testing {

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the tray start-up on the main thread (poll thread not started). Fails the test when it
  // fails.
  void start_tray();
  // Starts the simulated service and points VOND_HOME at it.
  void start_sim(std::vector<std::string> extra = {});
  // Points VOND_HOME at an empty folder: no service listens.
  void no_service();

  std::shared_ptr<TrayState> state() { return app.managed<TrayState>(); }
  std::shared_ptr<platform::FakeTrayIcon> icon() { return tray.icon(kTrayIconId); }
  // The item with this id in the icon's current menu.
  std::shared_ptr<platform::FakeMenuItem> item(std::string_view id);
  // refresh_tray with a fresh last-event id, from this (non-main) thread; waits until the
  // icon and tooltip changes it handed to the main thread were carried out.
  void refresh();
  void refresh(std::optional<uint64_t>& last_event_id);
  // Writes ui.json with this "lang" value.
  void write_saved_lang(const std::string& lang);
  // Waits until pred holds, up to 10 s; returns whether it did.
  static bool eventually(const std::function<bool()>& pred,
                         std::chrono::milliseconds limit = std::chrono::seconds(10));

  std::string home;
  platform::FakeApp app;
  platform::FakeTray tray{app};
  platform::FakeNotifier notifier;
  platform::FakeDialogs dialogs;
  std::unique_ptr<sim::SimService> sim;
};

// Request lines the sim received, without the polling requests of refreshes.
std::vector<std::string> orders(const std::vector<std::string>& lines);

// The handle the refresh keeps for the item with this id; a test failure and null when it keeps
// none.
platform::MenuItemPtr refreshed_item(const TrayMenu& menu, std::string_view id);

// A status record as the tray reads it, for tests of presentation.
service::Status plain_status();

}  // namespace vond::tray::testing
