/*
 * Each tray test runs in a fresh temporary HOME, with English forced and VOND_HOME pointing at a
 * folder no service uses, and with the fake tray, notifier and dialogs wired into the FakeApp.
 * start_sim switches VOND_HOME to a running simulated service. refresh runs refresh_tray on the
 * calling thread, then drains the main-thread queue. TearDown waits for detached click and refresh
 * threads before it drains the queue, stops the sim and deletes the folder, because those threads
 * still use the app and its fakes.
 */
#include <stdexcept>
#include "tests/tray/support/tray_fixture.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/paths.hpp"
#include "i18n/i18n.hpp"
#include "tray/items.hpp"
#include "tray/refresh.hpp"
#include "tray/startup_steps.hpp"
#include "tray/threads.hpp"

namespace vond::tray::testing {

void TrayTest::SetUp() {
  std::string templ = std::filesystem::temp_directory_path().string() + "/vond-tray-test-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so templ then names the created folder; a null result
  // fails setup.
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  home = templ;
  setenv("HOME", home.c_str(), 1);
  setenv("VOND_LANG", "en", 1);
  setenv("VOND_HOME", (home + "/no-service").c_str(), 1);
  i18n::apply_lang({});
  app.set_tray(&tray);
  app.set_notifier(&notifier);
  app.set_dialogs(&dialogs);
}

void TrayTest::TearDown() {
  // Click and refresh threads use the app and its fakes: let them finish first. A click that
  // waits on a held connection is released by stopping the sim.
  if (!eventually([] { return detached_running() == 0; }, std::chrono::seconds(5)) && sim) sim->stop();
  // This longer wait comes after the sim may have been stopped, and it fails the test if any
  // detached thread is still running.
  EXPECT_TRUE(eventually([] { return detached_running() == 0; }, std::chrono::seconds(20)));
  // Work that the finished threads posted to the main thread is carried out here, before the sim
  // and the fakes go away.
  app.drain_main();
  if (sim) sim->stop();
  sim.reset();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

void TrayTest::start_tray() {
  Result<void, std::string> result;
  app.run_on_main([&] { result = tray_startup_with(app, [](platform::App&) {}); });
  ASSERT_TRUE(result.ok()) << result.error();
}

void TrayTest::start_sim(std::vector<std::string> extra) {
  sim = std::make_unique<sim::SimService>();
  auto started = sim->start(home + "/service", std::move(extra));
  // Thrown rather than asserted so that the calling test stops here too.
  if (!started.ok()) throw std::runtime_error("the simulated service did not start: " + started.error());
  setenv("VOND_HOME", sim->folder().c_str(), 1);
}

void TrayTest::no_service() { setenv("VOND_HOME", (home + "/no-service").c_str(), 1); }

std::shared_ptr<platform::FakeMenuItem> TrayTest::item(std::string_view id) {
  auto i = icon();
  if (!i || !i->menu()) return nullptr;
  return i->menu()->find(id);
}

void TrayTest::refresh() {
  // A new empty id on each call, so no event id from an earlier refresh carries over.
  std::optional<uint64_t> fresh;
  refresh(fresh);
}

void TrayTest::refresh(std::optional<uint64_t>& last_event_id) {
  refresh_tray(app, last_event_id);
  // Draining applies the icon and tooltip changes that the refresh posted to the main thread,
  // before this call returns.
  app.drain_main();
}

void TrayTest::write_saved_lang(const std::string& lang) {
  std::string folder = user_data_dir();
  std::filesystem::create_directories(folder);
  std::ofstream(path_join(folder, "ui.json")) << "{\"lang\":\"" << lang << "\"}";
}

bool TrayTest::eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The predicate is polled every 20 ms until the deadline. It is checked once more after the
  // loop, so it is called at least once even with a zero limit.
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

std::vector<std::string> orders(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    // Only these two exact polling lines are dropped; any other request, including an events
    // request with another limit, is kept in order.
    if (line == R"({"cmd":"status"})" || line == R"({"cmd":"events","limit":20})") continue;
    out.push_back(line);
  }
  return out;
}

platform::MenuItemPtr refreshed_item(const TrayMenu& menu, std::string_view id) {
  for (const auto& [row, item] : menu.refreshed)
    if (row->id == id) return item;
  // ADD_FAILURE records a non-fatal failure, so the calling test goes on with the null handle.
  ADD_FAILURE() << "the refresh keeps no handle for " << id;
  return nullptr;
}

service::Status plain_status() {
  service::Status s;
  s.version = "1.4.2";
  s.platform = "macos";
  s.definitions_version = 20250611;
  s.files_scanned = 18342;
  s.watched = {"/Users/ana/Downloads"};
  return s;
}

}  // namespace vond::tray::testing
