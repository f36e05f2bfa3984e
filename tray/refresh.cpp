#include "tray/refresh.hpp"

#include <chrono>
#include <functional>
#include <limits>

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

MenuShown menu_values(const TrayMenu& menu, const std::optional<service::Status>& status,
                      const Presentation& p) {
  MenuShown v;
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

// Main thread. Sets the values that differ from what this menu shows (all of them when that is
// not known), in menu order.
void apply_to_menu(TrayState& state, const TrayMenu& menu, const MenuShown& want) {
  const MenuShown* had = state.menu_shown(menu.status);
  bool all_set = true;
  auto text = [&](const platform::MenuItemPtr& item, std::string MenuShown::*field) {
    if (!had || had->*field != want.*field) all_set = item->set_text(want.*field).ok() && all_set;
  };
  auto enabled = [&](const platform::MenuItemPtr& item, bool MenuShown::*field) {
    if (!had || had->*field != want.*field) all_set = item->set_enabled(want.*field).ok() && all_set;
  };
  text(menu.status, &MenuShown::status);
  text(menu.defs, &MenuShown::defs);
  enabled(menu.resume, &MenuShown::resume);
  enabled(menu.pause, &MenuShown::pause);
  text(menu.quarantine, &MenuShown::quarantine);
  for (const auto& item : menu.scan_items) enabled(item, &MenuShown::scan_items);
  enabled(menu.scan_full, &MenuShown::scan_full);
  text(menu.scan_full, &MenuShown::scan_full_text);
  enabled(menu.mail, &MenuShown::mail);
  if (!had || had->mail_checked != want.mail_checked)
    all_set = menu.mail->set_checked(want.mail_checked).ok() && all_set;
  for (size_t i = 0; i < menu.lang_items.size() && i < want.langs.size(); ++i) {
    if (!had || had->langs.size() != want.langs.size() || had->langs[i] != want.langs[i])
      all_set = menu.lang_items[i].second->set_checked(want.langs[i]).ok() && all_set;
  }
  // After a failure nothing is taken as shown: the next refresh tries every value again.
  state.set_menu_shown(menu.status, all_set ? std::optional<MenuShown>(want) : std::nullopt);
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
  // in one trip: what the menu shows is known there alone, as a click changes check marks there.
  if (const auto menu = state->tray_menu()) {
    const MenuShown want = menu_values(*menu, status, p);
    app.run_on_main([&] { apply_to_menu(*state, *menu, want); });
  }

  state->with_icon_state([&](uint8_t& drawn, std::optional<std::string>& tooltip) {
    if (drawn != static_cast<uint8_t>(p.state)) {
      if (auto icon = app.tray().find_icon(kTrayIconId)) {
        hand_to_main(app, [icon, picture = tray_picture(p.state)] { (void)icon->set_picture(picture); });
      }
      drawn = static_cast<uint8_t>(p.state);
    }
    // Only the refresh sets the tooltip, and handed-over changes run in the order given here.
    if (tooltip == p.tooltip) return;
    if (auto icon = app.tray().find_icon(kTrayIconId)) {
      hand_to_main(app, [icon, text = p.tooltip] { (void)icon->set_tooltip(text); });
      tooltip = p.tooltip;
    }
  });

  if (status) events_step(app, last_event_id);
}

}  // namespace vond::tray
