#include "tray/refresh.hpp"

#include <chrono>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "service/client.hpp"
#include "tray/events.hpp"
#include "tray/icon.hpp"

namespace vond::tray {
namespace {

std::optional<service::Status> fetch_status() {
  auto data = service::daemon_request(service::req::Status{});
  if (!data) return std::nullopt;
  auto status = service::status_from_json(*data);
  if (!status) return std::nullopt;
  return std::move(status).value();
}

// Icon and tooltip changes are handed over without waiting, because they are requested under the
// icon_state lock; on the main thread they apply at once. Posting failures are ignored.
void hand_to_main(platform::App& app, std::function<void()> task) {
  if (app.on_main_thread()) {
    task();
  } else {
    (void)app.post_to_main(std::move(task));
  }
}

// What a refresh puts on the menu's changing items, rendered before the trip to the main thread:
// the texts read the language and ui.json, which the main thread should not wait for.
struct MenuValues {
  std::string status;
  std::string defs;
  std::string quarantine;
  std::string scan_full_text;
  bool resume = false;
  bool pause = false;
  bool scan_items = false;
  bool scan_full = false;
  bool mail = false;
  bool mail_checked = false;
  std::vector<bool> langs;  // checked, in the order of TrayMenu::lang_items
};

MenuValues menu_values(const TrayMenu& menu, const std::optional<service::Status>& status,
                       const Presentation& p) {
  MenuValues v;
  v.status = p.line;
  v.defs = p.connected ? i18n::tr("menu.defs_line", {{"version", status->definitions_version},
                                                      {"files", status->files_scanned}})
                       : i18n::tr("menu.start_hint");
  v.resume = p.paused;
  v.pause = p.connected && !p.paused;
  v.quarantine = p.connected && status->quarantined > 0
                     ? i18n::tr("act.quarantine_n", {{"n", status->quarantined}})
                     : i18n::tr("act.quarantine");
  v.scan_items = p.connected && !p.scanning;
  v.scan_full = p.connected;
  v.scan_full_text = p.connected && p.scanning ? i18n::tr("act.scan_stop", {{"percent", p.percent}})
                                               : i18n::tr("act.scan_full");
  v.mail = p.connected;
  v.mail_checked = p.connected && status->mail.enabled;
  const auto saved = i18n::saved_lang();
  for (const auto& entry : menu.lang_items) v.langs.push_back(saved ? entry.first == *saved : entry.first == "auto");
  return v;
}

// Main thread. Sets every value, changed or not, in menu order; errors are ignored. Setting them
// all also puts back a check mark the desktop toggled by itself on a click.
void apply_to_menu(const TrayMenu& menu, const MenuValues& v) {
  (void)menu.status->set_text(v.status);
  (void)menu.defs->set_text(v.defs);
  (void)menu.resume->set_enabled(v.resume);
  (void)menu.pause->set_enabled(v.pause);
  (void)menu.quarantine->set_text(v.quarantine);
  for (const auto& item : menu.scan_items) (void)item->set_enabled(v.scan_items);
  (void)menu.scan_full->set_enabled(v.scan_full);
  (void)menu.scan_full->set_text(v.scan_full_text);
  (void)menu.mail->set_enabled(v.mail);
  (void)menu.mail->set_checked(v.mail_checked);
  for (size_t i = 0; i < menu.lang_items.size() && i < v.langs.size(); ++i)
    (void)menu.lang_items[i].second->set_checked(v.langs[i]);
}

}  // namespace

std::string time_left_text(uint64_t paused_until, uint64_t now) {
  const uint64_t secs = paused_until > now ? paused_until - now : 0;
  const uint64_t mins = secs / 60 + (secs % 60 != 0 ? 1 : 0);
  if (mins <= 59) return i18n::tr("time.min", {{"n", mins}});
  const uint64_t m = mins % 60;
  std::string two_digits = (m < 10 ? "0" : "") + std::to_string(m);
  return i18n::tr("time.hm", {{"h", mins / 60}, {"m", two_digits}});
}

Presentation present_status(const std::optional<service::Status>& status, uint64_t now) {
  Presentation p;
  if (!status) {
    p.line = i18n::tr("menu.status_off");
    p.tooltip = i18n::tr("menu.tooltip_off");
    p.state = IconState::Off;
    return p;
  }
  p.connected = true;
  p.paused = status->paused_until.has_value();
  p.scanning = status->scan.has_value();
  if (p.scanning) {
    const auto& scan = *status->scan;
    // done × 100 in 128 bits, so that huge counts cannot wrap into a small percentage.
    p.percent = scan.total == 0
                    ? 0
                    : static_cast<uint64_t>(std::min<unsigned __int128>(
                          static_cast<unsigned __int128>(scan.done) * 100 / scan.total, 99));
  }
  const uint64_t waiting =
      status->mail.alerts > std::numeric_limits<uint64_t>::max() - status->pending
          ? std::numeric_limits<uint64_t>::max()
          : status->pending + status->mail.alerts;
  if (p.paused) {
    p.line = i18n::tr("menu.status_paused", {{"left", time_left_text(*status->paused_until, now)}});
    p.state = IconState::Paused;
  } else if (status->pending != 0 || status->mail.alerts != 0) {
    p.line = i18n::tr("menu.status_pending", {{"n", waiting}});
    p.state = IconState::Attention;
  } else if (!p.scanning) {
    p.line = i18n::tr("menu.status_ok");
    p.tooltip = i18n::tr("menu.tooltip_ok");
    p.state = IconState::Ok;
    return p;
  } else {
    p.line = i18n::tr("menu.status_scanning", {{"percent", p.percent}});
    p.state = IconState::Ok;
  }
  p.tooltip = i18n::tr("menu.tooltip", {{"text", p.line}});
  return p;
}

uint64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs > 0 ? static_cast<uint64_t>(secs) : 0;
}

void refresh_tray(platform::App& app, std::optional<uint64_t>& last_event_id) {
  auto state = app.managed<TrayState>();
  if (!state) return;

  const auto status = fetch_status();
  state->set_last_status(status);
  const Presentation p = present_status(status, now_seconds());

  // Handles are copied out and the lock released before the changes wait for the main thread,
  // all of them in one trip.
  if (const auto menu = state->tray_menu()) {
    const MenuValues values = menu_values(*menu, status, p);
    app.run_on_main([&] { apply_to_menu(*menu, values); });
  }

  state->with_icon_state([&](uint8_t& drawn) {
    if (drawn != static_cast<uint8_t>(p.state)) {
      if (auto icon = app.tray().find_icon(kTrayIconId)) {
        hand_to_main(app, [icon, picture = tray_picture(p.state)] { (void)icon->set_picture(picture); });
      }
      drawn = static_cast<uint8_t>(p.state);
    }
    if (auto icon = app.tray().find_icon(kTrayIconId)) {
      hand_to_main(app, [icon, text = p.tooltip] { (void)icon->set_tooltip(text); });
    }
  });

  if (status) events_step(app, last_event_id);
}

}  // namespace vond::tray
