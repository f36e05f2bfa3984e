#pragma once
// What the tray shows for a service status: the icon's state and tooltip and every value the
// refresh puts on the menu. Pure: the status and the clock come in as arguments; texts are in the
// current language.
#include <cstdint>
#include <optional>
#include <string>

#include "service/records.hpp"
#include "tray/state.hpp"

namespace vond::tray {

// What one refresh shows for a status (none: the service did not answer). The menu rows name the
// fields they show (TrayItem::shown in tray/items.hpp).
struct Presentation {
  bool connected = false;
  bool paused = false;
  bool scanning = false;
  uint64_t percent = 0;  // of the running scan: done × 100 ÷ total, at most 99; 0 while total is 0
  std::string line;
  std::string tooltip;
  IconState state = IconState::Off;

  std::string defs_line;        // definitions and files scanned, or how to start the service
  std::string quarantine_text;  // with the count when something is quarantined
  std::string scan_full_text;   // "stop" with the percentage while a scan runs
  bool can_pause = false;       // connected and not paused
  bool can_scan = false;        // connected and no scan running
  bool mail_checked = false;    // connected and mail protection on
};

// The first rule that applies: no status (off), paused, detections or mail alerts waiting
// (attention), no scan (ok), a scan running (ok, with its percentage). now is in seconds since
// 1970.
Presentation present_status(const std::optional<service::Status>& status, uint64_t now);

// The pause's time left: whole minutes rounded up, "time.min" up to 59 minutes, else "time.hm"
// with hours not folded into days and the minutes written with two digits. 0 when already past.
std::string time_left_text(uint64_t paused_until, uint64_t now);

}  // namespace vond::tray
