#pragma once
// The tray menu, built in the current UI language.
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "platform/app.hpp"
#include "platform/tray.hpp"
#include "tray/state.hpp"

namespace vond::tray {

// The 21 top-level entries (status line, definitions line, window items, scans, e-mail
// protection, pause and language submenus, update, quit) with their ids, texts, enabled states and
// check marks, and the handles of the items a refresh changes. The language items are checked
// after the saved choice (lang_auto when none). The first facility error ends the build and is
// returned. Main thread.
Result<std::pair<platform::MenuPtr, TrayMenu>, platform::TrayError> build_tray_menu(platform::App& app);

// A plain item whose text is tr(key).
Result<platform::MenuItemPtr, platform::TrayError> menu_item(platform::App& app, std::string_view id,
                                                             std::string_view key, bool enabled);

// The enabled submenu "pause" holding the items in the order given.
Result<platform::MenuItemPtr, platform::TrayError> pause_submenu(
    platform::App& app, std::string_view title, std::vector<platform::MenuItemPtr> items);

}  // namespace vond::tray
