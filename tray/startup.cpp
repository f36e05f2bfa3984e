#include "tray/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/error.hpp"
#include "tray/actions.hpp"
#include "tray/icon.hpp"
#include "tray/menu.hpp"
#include "tray/poll.hpp"
#include "tray/startup_steps.hpp"
#include "tray/state.hpp"
#include "tray/threads.hpp"

namespace vond::tray {

Result<void, std::string> tray_startup_with(platform::App& app, const PollStarter& start_poll) {
  auto built = build_tray_menu(app);
  if (!built) return err(std::move(built).error());
  auto [menu, handles] = std::move(built).value();

  platform::TrayIconSettings settings;
  settings.id = std::string(kTrayIconId);
  settings.picture = tray_picture(IconState::Off);
  settings.tooltip = "Vond Antivirus";
  settings.menu = menu;
  settings.menu_on_left_click = true;
  settings.on_menu_event = [&app](const std::string& id) { on_menu_event(app, id); };
  auto icon = app.tray().create_icon(std::move(settings));
  // The facility keeps the icon; later code finds it by its id, so the handle is not kept.
  if (!icon) return err(std::move(icon).error());

  // A TrayState registered before stays; this one is then dropped.
  (void)app.manage(std::make_shared<TrayState>(std::move(handles)));

  start_poll(app);
  return {};
}

void start_poll_thread(platform::App& app) {
  auto started = spawn_detached([&app] { status_poll_loop(app); });
  if (!started) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", os_error_text(started.error()).c_str());
    std::abort();
  }
}

Result<void, std::string> tray_startup(platform::App& app) {
  return tray_startup_with(app, start_poll_thread);
}

}  // namespace vond::tray
