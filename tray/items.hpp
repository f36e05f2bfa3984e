#pragma once
// The tray menu as one table: each row is an item in display order with its id, text, kind,
// enabled state at build, what a click on it does and where the refresh finds it. The menu
// (menu.cpp), its handles (TrayMenu) and the click dispatch (actions.cpp) are all read from it,
// so a new item is one row in items.cpp.
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/app.hpp"
#include "platform/tray.hpp"
#include "service/client.hpp"
#include "service/records.hpp"
#include "tray/state.hpp"

namespace vond::tray {

enum class ItemKind {
  Plain,
  Check,      // unchecked at build
  Separator,  // no id, no text, no action
  Submenu,    // holds `children`; its items' ids are "<submenu id>_<something>"
  Languages,  // the language submenu: "lang_auto", a separator, "lang_<code>" per UI language
};

// One click: the id as the tray reported it and the service status of the latest refresh.
struct Click {
  platform::App& app;
  std::string_view id;
  const std::optional<service::Status>& status;
};

// What a click leaves to do: nothing (window and language items, a cancelled dialog), or a
// refresh of the menu, after the request's failure is shown as a notification.
struct AfterClick {
  bool refresh = true;
  std::optional<service::DaemonError> failure;
};

// Runs on the click's own thread, never the main thread: it may wait for a dialog or the service.
using ItemAction = AfterClick (*)(const Click& click);

// Where the refresh finds the item: nowhere, a named handle, or appended to a list of handles.
using ItemHandle = std::variant<std::monostate, platform::MenuItemPtr TrayMenu::*,
                                std::vector<platform::MenuItemPtr> TrayMenu::*>;

struct TrayItem {
  std::string_view id;        // "" for a separator
  std::string_view text_key;  // catalog key of the text at build; "" for an empty text
  ItemKind kind = ItemKind::Plain;
  bool enabled = true;         // at build; the first refresh sets the real state
  ItemAction action = nullptr;  // none: a click only refreshes. For a submenu: its items' action
  ItemHandle handle = {};
  std::span<const TrayItem> children = {};  // Submenu only
};

// The 21 top-level rows in display order.
std::span<const TrayItem> tray_items();

// The action a click on id runs: the row's own for a top-level item; for any id that starts with
// "<submenu id>_", the submenu's (pause lengths and language codes are read from the id). None for
// other ids, separators and the submenus themselves.
ItemAction action_for(std::string_view id);

}  // namespace vond::tray
