#pragma once
// Bringing the tray up to date with the service: status line, second line, menu states, icon and
// tooltip, then (when the service answered) the new events as notifications.
#include <cstdint>
#include <optional>

#include "platform/app.hpp"

namespace vond::tray {

// The system clock in whole seconds since 1970; 0 when it reads a time before that.
uint64_t now_seconds();

// One refresh. Never fails: a silent or failing service shows the "off" presentation, facility
// errors are ignored. Does nothing before TrayState is registered. last_event_id is the caller's:
// the poll thread passes its own long-lived value, every other caller a fresh empty one (which
// only records, never notifies). Any thread; when called off the main thread it waits for the
// main thread once for the menu, holding no TrayState lock. What present_status computed goes
// on every menu item whose row declares it (tray/items.hpp), with the language marks and the
// tooltip, on every refresh, changed or not; the icon is repainted only when its state changed.
void refresh_tray(platform::App& app, std::optional<uint64_t>& last_event_id);

}  // namespace vond::tray
