#pragma once
// What a click on a tray menu item does: the dispatch, above the menu table (tray/items.hpp),
// whose rows are made of the pieces in tray/item_helpers.hpp.
#include <string>

#include "platform/app.hpp"
#include "tray/item_helpers.hpp"

namespace vond::tray {

// The tray icon's menu callback (main thread): hands the click to a new detached thread with
// 2 MiB of stack that runs handle_menu_event, and returns at once. When no thread can be started
// the click is dropped.
void on_menu_event(platform::App& app, const std::string& id);

// Handles one click on the calling thread (never the main thread: it may wait for a dialog or the
// service) with the action the menu table gives the id (tray/items.cpp). Window items show the
// main window (and a page), quit asks for exit, language items save the choice and post
// apply_lang_on_main; the others send their request, turn a failure into a notification titled
// notif.error and end with a refresh without notifications, as does an id with no action.
void handle_menu_event(platform::App& app, const std::string& id);

}  // namespace vond::tray
