#pragma once
// The tray's share of the setup step: menu, status icon "vond", the shared TrayState and the
// status poll thread.
#include <string>

#include "base/result.hpp"
#include "platform/app.hpp"

namespace vond::tray {

// Runs once, on the main thread, after the UI language is computed. Builds the tray menu, creates
// the icon "vond" (off picture, tooltip "Vond Antivirus", menu on a left click, clicks to
// on_menu_event), registers TrayState (an already registered one stays) and starts the detached
// poll thread. Fails with the facility's error when the menu or the icon cannot be made; nothing
// is registered or started then. A poll thread that cannot be created stops the process with
// "failed to spawn thread".
Result<void, std::string> tray_startup(platform::App& app);

}  // namespace vond::tray
