#pragma once
// The menu half of the language re-apply.
#include "platform/app.hpp"

namespace vond::tray {

// Main thread. Without TrayState returns false and does nothing. Otherwise builds a new menu and,
// when that worked and the icon "vond" exists, installs it (error ignored) and swaps the handles
// in TrayState (the old menu stays otherwise); then emits "lang-changed" with the current language
// code as a JSON string (error ignored) and returns true: the caller refreshes the tray next.
bool rebuild_tray_menu(platform::App& app);

}  // namespace vond::tray
