#include "tray/menu.hpp"

#include <string>

#include "i18n/i18n.hpp"

namespace vond::tray {

using platform::MenuItemPtr;
using platform::TrayError;

Result<MenuItemPtr, TrayError> menu_item(platform::App& app, std::string_view id,
                                         std::string_view key, bool enabled) {
  return app.tray().plain_item(id, i18n::tr(key), enabled);
}

Result<MenuItemPtr, TrayError> pause_submenu(platform::App& app, std::string_view title,
                                             std::vector<MenuItemPtr> items) {
  return app.tray().submenu("pause", title, true, std::move(items));
}

Result<std::pair<platform::MenuPtr, TrayMenu>, TrayError> build_tray_menu(platform::App& app) {
  auto& tray = app.tray();
  TrayMenu handles;

// Ends the build with the facility's error; items made so far are dropped with `handles`.
#define VOND_TRY(var, expr)          \
  auto var##_r = (expr);             \
  if (!var##_r) return err(std::move(var##_r).error()); \
  MenuItemPtr var = std::move(var##_r).value()

  VOND_TRY(status, tray.plain_item("status", i18n::tr("menu.connecting"), false));
  VOND_TRY(defs, tray.plain_item("defs", "", false));

  VOND_TRY(quarantine, menu_item(app, "quarantine", "act.quarantine", true));
  for (std::string_view id : {"scan_downloads", "scan_mail", "scan_file", "scan_folder"}) {
    VOND_TRY(scan, menu_item(app, id, "act." + std::string(id), true));
    handles.scan_items.push_back(scan);
  }
  VOND_TRY(scan_full, menu_item(app, "scan_full", "act.scan_full", true));

  VOND_TRY(mail, tray.check_item("mail", i18n::tr("act.mail_protection"), true, false));

  std::vector<MenuItemPtr> pause_items;
  for (std::string_view id : {"pause_30", "pause_60", "pause_180"}) {
    VOND_TRY(item, menu_item(app, id, "act." + std::string(id), true));
    pause_items.push_back(item);
  }
  VOND_TRY(pause, pause_submenu(app, i18n::tr("act.pause"), std::move(pause_items)));

  VOND_TRY(resume, menu_item(app, "resume", "act.resume", false));

  const auto saved = i18n::saved_lang();
  VOND_TRY(lang_auto, tray.check_item("lang_auto", i18n::tr("lang.auto"), true, !saved.has_value()));
  handles.lang_items.emplace_back("auto", lang_auto);
  for (const auto& row : i18n::kSupportedLangs) {
    const bool checked = saved.has_value() && *saved == row.code;
    VOND_TRY(item, tray.check_item("lang_" + std::string(row.code), row.native_name, true, checked));
    handles.lang_items.emplace_back(std::string(row.code), item);
  }
  std::vector<MenuItemPtr> lang_children;
  lang_children.push_back(lang_auto);
  VOND_TRY(lang_sep, tray.separator());
  lang_children.push_back(lang_sep);
  for (size_t i = 1; i < handles.lang_items.size(); ++i) lang_children.push_back(handles.lang_items[i].second);
  VOND_TRY(lang, tray.submenu("lang", i18n::tr("act.language"), true, std::move(lang_children)));

  VOND_TRY(sep1, tray.separator());
  VOND_TRY(open, menu_item(app, "open", "act.open", true));
  VOND_TRY(journal, menu_item(app, "journal", "act.journal", true));
  VOND_TRY(cleaner, menu_item(app, "cleaner", "act.cleaner", true));
  VOND_TRY(sep2, tray.separator());
  VOND_TRY(sep3, tray.separator());
  VOND_TRY(update, menu_item(app, "update", "act.update", true));
  VOND_TRY(sep4, tray.separator());
  VOND_TRY(quit, menu_item(app, "quit", "act.quit", true));
#undef VOND_TRY

  auto menu = tray.menu({status, defs, sep1, open, quarantine, journal, cleaner, sep2,
                         handles.scan_items[0], handles.scan_items[1], handles.scan_items[2],
                         handles.scan_items[3], scan_full, sep3, mail, pause, resume, lang, update,
                         sep4, quit});
  if (!menu) return err(std::move(menu).error());

  handles.status = status;
  handles.defs = defs;
  handles.quarantine = quarantine;
  handles.scan_full = scan_full;
  handles.resume = resume;
  handles.mail = mail;
  handles.pause = pause;
  return std::pair{std::move(menu).value(), std::move(handles)};
}

}  // namespace vond::tray
