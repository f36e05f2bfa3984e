#pragma once
// Bringing the tray up to date with the service: status line, second line, menu states, icon and
// tooltip, then (when the service answered) the new events as notifications.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "service/records.hpp"
#include "tray/state.hpp"

namespace vond::tray {

// What one refresh shows for a status (none: the service did not answer).
struct Presentation {
  bool connected = false;
  bool paused = false;
  bool scanning = false;
  uint64_t percent = 0;  // of the running scan: done × 100 ÷ total, at most 99; 0 while total is 0
  std::string line;
  std::string tooltip;
  IconState state = IconState::Off;
};

// The first rule that applies: no status (off), paused, detections or mail alerts waiting
// (attention), no scan (ok), a scan running (ok, with its percentage). Texts in the current
// language; now is in seconds since 1970.
Presentation present_status(const std::optional<service::Status>& status, uint64_t now);

// The pause's time left: whole minutes rounded up, "time.min" up to 59 minutes, else "time.hm"
// with hours not folded into days and the minutes written with two digits. 0 when already past.
std::string time_left_text(uint64_t paused_until, uint64_t now);

// The system clock in whole seconds since 1970; 0 when it reads a time before that.
uint64_t now_seconds();

// One refresh. Never fails: a silent or failing service shows the "off" presentation, facility
// errors are ignored. Does nothing before TrayState is registered. last_event_id is the caller's:
// the poll thread passes its own long-lived value, every other caller a fresh empty one (which
// only records, never notifies). Any thread; when called off the main thread it waits for the
// main thread once for the menu, holding no TrayState lock. Every menu text and state and the
// tooltip are set on every refresh, changed or not; the icon is repainted only when its state
// changed.
void refresh_tray(platform::App& app, std::optional<uint64_t>& last_event_id);

}  // namespace vond::tray
