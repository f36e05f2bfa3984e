#pragma once
// Start-up's one-time setup step and the window behaviour: accessory policy, UI language, the
// tray, the login entry, the first showing of the window; closing only hides; a second launch
// shows the window.
#include <functional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "platform/app.hpp"
#include "platform/login_item.hpp"
#include "platform/window.hpp"

namespace vond::app {

inline constexpr std::string_view kBackgroundArg = "--background";

struct SetupEnv {
  // Every process argument, the program path first.
  std::vector<std::string> args;
  // Makes the application an accessory one (no taskbar entry of its own); posted to the main loop.
  std::function<void()> set_accessory_policy;
  // The tray's share: menu, icon "vond", TrayState, poll thread. Its error fails the setup.
  std::function<Result<void, std::string>(platform::App&)> tray_startup;
  platform::LoginItem* login_item = nullptr;
};

// In order: post the accessory policy (a failure to post is ignored), compute the UI language,
// run the tray start-up (its error is returned at once), register the login entry when it is
// known not to be registered (errors ignored), and show the main window unless an argument is
// exactly "--background". Main thread, once.
Result<void, std::string> setup(platform::App& app, const SetupEnv& env);

// True when one of args equals "--background" byte for byte.
bool has_background_arg(const std::vector<std::string>& args);

// A close request hides the window and keeps it; every other event is ignored.
void handle_window_event(platform::Window& window, platform::WindowEvent& event);

// Shows, un-minimizes and focuses the window "main"; failures ignored. Any thread.
void show_main_window(platform::App& app);

// The single-instance hand-over: shows the main window; the later launch's arguments and working
// folder are not used.
void on_second_instance(platform::App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace vond::app
