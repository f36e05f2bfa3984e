#pragma once
// The tray menu, built in the current UI language from the table in tray/items.hpp.
#include <utility>

#include "base/result.hpp"
#include "platform/app.hpp"
#include "platform/tray.hpp"
#include "tray/state.hpp"

namespace vond::tray {

// The menu of the table's rows (status line, definitions line, window items, scans, e-mail
// protection, pause and language submenus, update, quit) with their ids, texts, enabled states and
// check marks, and the handles of the items a refresh changes. The language items are checked
// after the saved choice (lang_auto when none). The first facility error ends the build and is
// returned. Main thread.
Result<std::pair<platform::MenuPtr, TrayMenu>, platform::TrayError> build_tray_menu(platform::App& app);

}  // namespace vond::tray
