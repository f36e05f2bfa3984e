/*
 * Holds the tray menu as one static table of rows and the click handler each row runs, and finds
 * the handler for a clicked id. Each handler returns an AfterClick: done() asks for nothing more,
 * while sent() asks for a menu refresh and carries the service request's failure, if any, to be
 * shown first. The status passed in a Click comes from the latest refresh, so the toggling
 * handlers decide from it. action_for matches plain rows by exact id, and submenu and language
 * rows by the "<row id>_" prefix.
 */
#include "tray/items.hpp"

#include <cstdlib>
#include <string>
#include <variant>

#include "base/json.hpp"
#include "base/paths.hpp"
#include "i18n/i18n.hpp"
#include "platform/dialogs.hpp"
#include "service/request.hpp"
#include "tray/item_helpers.hpp"

namespace vond::tray {
namespace {

namespace req = service::req;
namespace target = service::target;

// Used for the window items, a cancelled dialog and quit, where there is no service state to show
// again.
AfterClick done() { return {false, std::nullopt, std::nullopt}; }

// A null failure means the request went through; a set one is shown before the refresh.
AfterClick sent(std::optional<service::DaemonError> failure) { return {true, std::move(failure), std::nullopt}; }

AfterClick show_tab(platform::App& app, const char* tab) {
  app.show_main_window();
  std::string payload;
  // The tab name is sent as a JSON string, and an emit failure is ignored.
  append_json_string(payload, tab);
  (void)app.emit("show-tab", payload);
  return done();
}

// A status exists only when the latest refresh got an answer from the service.
bool connected(const Click& c) { return c.status.has_value(); }

// A picked file or folder: the local path, or none for a cancel or a URL that names none.
std::optional<std::string> picked_path(const platform::DialogAnswer& answer) {
  if (!answer) return std::nullopt;
  // Anything other than a PickedPath is read as a PickedUrl and reduced to its local path.
  if (auto* path = std::get_if<platform::PickedPath>(&*answer)) return path->path;
  return local_path_of_file_url(std::get<platform::PickedUrl>(*answer).url);
}

AfterClick scan_picked(const Click& c, bool folder) {
  // The dialog's title key follows the folder flag, so the same helper serves both scan items.
  auto path = picked_path(c.app.dialogs().pick(folder, i18n::tr(folder ? "act.scan_folder" : "act.scan_file")));
  if (!path) return done();
  // A picked path goes out with no second field, unlike the downloads scan.
  return sent(daemon_send(req::ScanStart{target::Path{*path, std::nullopt}}));
}

AfterClick update_now(const Click& c) {
  // Waits for the reply instead of using daemon_send, so that the reply itself can be passed to
  // notify_reply.
  auto reply = service::daemon_request(req::UpdateNow{});
  if (!reply) return sent(std::move(reply).error());
  notify_reply(c.app, *reply);
  return sent(std::nullopt);
}

AfterClick scan_downloads(const Click&) {
  // Without a home folder there is nothing to scan; the menu is refreshed all the same.
  auto folder = downloads_dir();
  if (!folder) return sent(std::nullopt);
  // The second field carries "@target.downloads", where a picked path carries none.
  return sent(daemon_send(req::ScanStart{target::Path{*folder, "@target.downloads"}}));
}

AfterClick scan_full(const Click& c) {
  // Toggles the scan: a scan in the last status cancels it, while no status or no scan starts a
  // full one.
  const bool scanning = connected(c) && c.status->scan.has_value();
  return sent(scanning ? daemon_send(req::ScanCancel{}) : daemon_send(req::ScanStart{target::Full{}}));
}

AfterClick quit(const Click& c) {
  // When the exit request cannot be delivered, the process ends at once.
  if (!c.app.request_exit(0)) std::exit(0);
  return done();
}

// The children of the pause submenu; their shared action reads the length from the part of the id
// after "pause_".
const TrayItem kPauseItems[] = {
    {"pause_30", "act.pause_30"},
    {"pause_60", "act.pause_60"},
    {"pause_180", "act.pause_180"},
};

using K = ItemKind;
using P = Presentation;

// The refresh's order: status line, definitions line, resume, pause, quarantine, the scans,
// e-mail protection, then the language marks.
const TrayItem kTrayItems[] = {
    {"status", "menu.connecting", K::Plain, false, nullptr, {.order = 1, .text = &P::line}},
    {"defs", "", K::Plain, false, nullptr, {.order = 2, .text = &P::defs_line}},
    {"", "", K::Separator},
    {"open", "act.open", K::Plain, true,
     [](const Click& c) {
       c.app.show_main_window();
       return done();
     }},
    {"quarantine", "act.quarantine", K::Plain, true, [](const Click& c) { return show_tab(c.app, "quarantine"); },
     {.order = 5, .text = &P::quarantine_text}},
    {"journal", "act.journal", K::Plain, true, [](const Click& c) { return show_tab(c.app, "events"); }},
    {"cleaner", "act.cleaner", K::Plain, true, [](const Click& c) { return show_tab(c.app, "cleaner"); }},
    {"", "", K::Separator},
    {"scan_downloads", "act.scan_downloads", K::Plain, true, scan_downloads, {.order = 6, .enabled = &P::can_scan}},
    {"scan_mail", "act.scan_mail", K::Plain, true,
     [](const Click&) { return sent(daemon_send(req::ScanStart{target::Mail{}})); },
     {.order = 6, .enabled = &P::can_scan}},
    {"scan_file", "act.scan_file", K::Plain, true, [](const Click& c) { return scan_picked(c, false); },
     {.order = 6, .enabled = &P::can_scan}},
    {"scan_folder", "act.scan_folder", K::Plain, true, [](const Click& c) { return scan_picked(c, true); },
     {.order = 6, .enabled = &P::can_scan}},
    {"scan_full", "act.scan_full", K::Plain, true, scan_full,
     {.order = 7, .enabled = &P::connected, .text = &P::scan_full_text}},
    {"", "", K::Separator},
    {"mail", "act.mail_protection", K::Check, true,
     [](const Click& c) {
       // Sends the opposite of the last known state, so while disconnected a click asks to turn
       // mail protection on.
       const bool mail_on = connected(c) && c.status->mail.enabled;
       return sent(daemon_send(req::SetOption{!mail_on}));
     },
     {.order = 8, .enabled = &P::connected, .checked = &P::mail_checked}},
    {"pause", "act.pause", K::Submenu, true,
     [](const Click& c) { return sent(daemon_send(req::Pause{pause_minutes(std::string(c.id))})); },
     {.order = 4, .enabled = &P::can_pause}, kPauseItems},
    {"resume", "act.resume", K::Plain, false, [](const Click&) { return sent(daemon_send(req::Resume{})); },
     {.order = 3, .enabled = &P::paused}},
    {"lang", "act.language", K::Languages, true,
     [](const Click& c) { return AfterClick{false, std::nullopt, std::string(lang_choice(c.id))}; }},
    {"update", "act.update", K::Plain, true, update_now},
    {"", "", K::Separator},
    {"quit", "act.quit", K::Plain, true, quit},
};

}  // namespace

// The span views the static array, so it stays valid for the whole program.
std::span<const TrayItem> tray_items() { return kTrayItems; }

ItemAction action_for(std::string_view id) {
  // A linear scan in table order; the first matching row wins.
  for (const TrayItem& row : kTrayItems) {
    if (row.kind == ItemKind::Submenu || row.kind == ItemKind::Languages) {
      // The id must be longer than the row id and carry "_" right after it. "pause_60" gives the
      // pause row's action, while "pause" itself and "pauser" give nothing.
      if (id.size() > row.id.size() && id.starts_with(row.id) && id[row.id.size()] == '_') return row.action;
    } else if (!row.id.empty() && row.id == id) {
      return row.action;
    }
  }
  // Unknown ids, separators and the bare submenu ids all end here.
  return nullptr;
}

}  // namespace vond::tray
