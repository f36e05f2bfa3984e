#pragma once
// The pieces the menu table's actions (tray/items.cpp) are made of: below the table, which the
// click dispatch (tray/actions.hpp) reads from above.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "platform/app.hpp"
#include "service/client.hpp"
#include "service/request.hpp"

namespace vond::tray {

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
