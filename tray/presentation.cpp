/*
 * Maps an optional service status and the current time to a Presentation: the texts, flags and
 * icon state that a refresh puts on the menu and the icon. With no status, only the off texts are
 * set. Otherwise decide_line picks the status line by the first rule that applies, and the
 * remaining fields follow from the status. The scan percentage is capped at 99, and the time left
 * on a pause is rounded up to whole minutes.
 */
#include "tray/presentation.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "i18n/i18n.hpp"

namespace vond::tray {
namespace {

// done × 100 in 128 bits, so that huge counts cannot wrap into a small percentage.
uint64_t scan_percent(const service::ScanProgress& scan) {
  // A zero total gives 0 rather than dividing by zero.
  if (scan.total == 0) return 0;
  return static_cast<uint64_t>(
      std::min<unsigned __int128>(static_cast<unsigned __int128>(scan.done) * 100 / scan.total, 99));
}

// Status line, tooltip and icon state of a connected service: the first rule that applies.
void decide_line(Presentation& p, const service::Status& status, uint64_t now) {
  // A saturating sum: pending at the maximum plus one alert stays at the maximum instead of
  // wrapping to 0.
  const uint64_t waiting = status.mail.alerts > std::numeric_limits<uint64_t>::max() - status.pending
                               ? std::numeric_limits<uint64_t>::max()
                               : status.pending + status.mail.alerts;
  if (p.paused) {
    // p.paused is true only when paused_until is set, so the dereference always has a value.
    p.line = i18n::tr("menu.status_paused", {{"left", time_left_text(*status.paused_until, now)}});
    p.state = IconState::Paused;
  } else if (status.pending != 0 || status.mail.alerts != 0) {
    p.line = i18n::tr("menu.status_pending", {{"n", waiting}});
    p.state = IconState::Attention;
  } else if (!p.scanning) {
    p.line = i18n::tr("menu.status_ok");
    p.tooltip = i18n::tr("menu.tooltip_ok");
    p.state = IconState::Ok;
    // Returns early because the ok state has its own tooltip text instead of the wrapped line.
    return;
  } else {
    p.line = i18n::tr("menu.status_scanning", {{"percent", p.percent}});
    p.state = IconState::Ok;
  }
  // Paused, attention and scanning all wrap their line into the generic tooltip.
  p.tooltip = i18n::tr("menu.tooltip", {{"text", p.line}});
}

}  // namespace

std::string time_left_text(uint64_t paused_until, uint64_t now) {
  const uint64_t secs = paused_until > now ? paused_until - now : 0;
  // Rounds up: 61 s gives 2 minutes and 0 s gives 0. Both 3599 s and 3600 s give 60 minutes, which
  // goes on to "time.hm" as 1 and "00".
  const uint64_t mins = secs / 60 + (secs % 60 != 0 ? 1 : 0);
  if (mins <= 59) return i18n::tr("time.min", {{"n", mins}});
  const uint64_t m = mins % 60;
  // Pads to two digits, so 5 becomes "05".
  std::string two_digits = (m < 10 ? "0" : "") + std::to_string(m);
  return i18n::tr("time.hm", {{"h", mins / 60}, {"m", two_digits}});
}

Presentation present_status(const std::optional<service::Status>& status, uint64_t now) {
  Presentation p;
  // While off, can_pause, can_scan and mail_checked keep their false defaults, so the items that
  // read them are disabled or unchecked.
  if (!status) {
    p.line = i18n::tr("menu.status_off");
    p.tooltip = i18n::tr("menu.tooltip_off");
    p.state = IconState::Off;
    p.defs_line = i18n::tr("menu.start_hint");
    p.quarantine_text = i18n::tr("act.quarantine");
    p.scan_full_text = i18n::tr("act.scan_full");
    return p;
  }
  p.connected = true;
  p.paused = status->paused_until.has_value();
  p.scanning = status->scan.has_value();
  if (p.scanning) p.percent = scan_percent(*status->scan);
  decide_line(p, *status, now);

  p.defs_line =
      i18n::tr("menu.defs_line", {{"version", status->definitions_version}, {"files", status->files_scanned}});
  p.quarantine_text = status->quarantined > 0 ? i18n::tr("act.quarantine_n", {{"n", status->quarantined}})
                                              : i18n::tr("act.quarantine");
  p.scan_full_text =
      p.scanning ? i18n::tr("act.scan_stop", {{"percent", p.percent}}) : i18n::tr("act.scan_full");
  // These fields are set only on this connected path, which gives the header's "connected and ..."
  // conditions.
  p.can_pause = !p.paused;
  p.can_scan = !p.scanning;
  p.mail_checked = status->mail.enabled;
  return p;
}

}  // namespace vond::tray
