#pragma once
// The tray menu as one table: each row is an item in display order with its id, text, kind,
// enabled state at build, what a click on it does and what the refresh shows on it. The menu
// (menu.cpp), its handles (TrayMenu), the refresh's changes (refresh.cpp) and the click dispatch
// (actions.cpp) are all read from it, so a new item is one row in items.cpp. The rows are made of
// the pieces in item_helpers.hpp, below the table; the dispatch is above it.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "service/client.hpp"
#include "service/records.hpp"
#include "tray/presentation.hpp"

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

// What a click leaves to do: nothing (window items, a cancelled dialog), a language to choose
// (language items: "auto" or an unsupported code is the automatic choice), or a refresh of the
// menu, after the request's failure is shown as a notification.
struct AfterClick {
  bool refresh = true;
  std::optional<service::DaemonError> failure;
  std::optional<std::string> language;
};

// Runs on the click's own thread, never the main thread: it may wait for a dialog or the service.
using ItemAction = AfterClick (*)(const Click& click);

// What every refresh sets on the item, each from a field of the presentation; a null field stays
// as built. Items are set by ascending order (equal orders in menu order), and on each item its
// enabled state, then its text, then its check mark. An item that declares nothing is never
// changed after the build (the language submenu's marks are its kind's own).
struct Shown {
  int order = 0;
  bool Presentation::* enabled = nullptr;
  std::string Presentation::* text = nullptr;
  bool Presentation::* checked = nullptr;

  bool any() const { return enabled || text || checked; }
};

struct TrayItem {
  std::string_view id;        // "" for a separator
  std::string_view text_key;  // catalog key of the text at build; "" for an empty text
  ItemKind kind = ItemKind::Plain;
  bool enabled = true;         // at build; the first refresh sets the real state
  ItemAction action = nullptr;  // none: a click only refreshes. For a submenu: its items' action
  Shown shown = {};
  std::span<const TrayItem> children = {};  // Submenu only
};

// The top-level rows in display order.
std::span<const TrayItem> tray_items();

// The action a click on id runs: the row's own for a top-level item; for any id that starts with
// "<submenu id>_", the submenu's (pause lengths and language codes are read from the id). None for
// other ids, separators and the submenus themselves.
ItemAction action_for(std::string_view id);

}  // namespace vond::tray
