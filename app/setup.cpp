/*
 * Runs the one-time start-up sequence and sets up window behaviour. Each optional hook in SetupEnv
 * is skipped when empty or null, and only the tray's failure stops setup.
 */
#include "app/setup.hpp"

#include <algorithm>

#include "i18n/i18n.hpp"
#include "platform/preferred_languages.hpp"

namespace vond::app {

bool has_background_arg(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), kBackgroundArg) != args.end();
}

Result<void, std::string> setup(platform::App& app, const SetupEnv& env) {
  if (env.set_accessory_policy) (void)app.post_to_main(env.set_accessory_policy);

  i18n::apply_lang(platform::preferred_languages());

  if (env.tray_startup) {
    auto tray = env.tray_startup(app);
    if (!tray) return tray;
  }

  if (env.login_item) {
    auto registered = env.login_item->is_enabled();
    // A failed is_enabled query leaves the login entry alone; only a known false registers it.
    if (registered && !*registered) (void)env.login_item->enable();
  }

  if (!has_background_arg(env.args)) show_main_window(app);
  return {};
}

void handle_window_event(platform::Window& window, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEvent::Kind::CloseRequested) return;
  (void)window.hide();
  // Preventing the close keeps the window alive, so show_main_window can bring it back later.
  event.prevent_close();
}

void show_main_window(platform::App& app) { app.show_main_window(); }

void on_second_instance(platform::App& app, const std::vector<std::string>&, const std::string&) {
  show_main_window(app);
}

}  // namespace vond::app
