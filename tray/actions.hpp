#pragma once
// What a click on a tray menu item does.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "platform/app.hpp"
#include "service/client.hpp"
#include "service/request.hpp"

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

// Sends the request; the reply's data is dropped. The error on failure.
std::optional<service::DaemonError> daemon_send(const service::Request& request);

// Shows the reply of an update request as a notification titled "Vond": a message translated, a
// list of messages translated and joined with ", ", a string as it is, anything else empty.
void notify_reply(platform::App& app, const Json& data);

// The minutes of a "pause_" item: the rest of the id after every leading "pause_", read as an
// unsigned decimal number with one optional "+"; 30 when it does not read.
uint64_t pause_minutes(const std::string& id);

// The language chosen by a "lang_" item: the rest of the id after every leading "lang_" ("auto"
// or an unsupported code: the automatic choice).
std::string_view lang_choice(std::string_view id);

// The local path of a URL answered by the file dialog: a file URL whose path begins with "/"
// under no host or "localhost", percent-escapes decoded; none for any other URL.
std::optional<std::string> local_path_of_file_url(const std::string& url);

}  // namespace vond::tray
