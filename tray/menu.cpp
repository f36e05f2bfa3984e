/*
 * Turns the item table into platform menu items in the current language and collects the handles
 * that a refresh later changes. build_row and build_item call each other to descend into submenus.
 * Every row that declares what it shows is kept in TrayMenu::refreshed, and the language items are
 * kept in lang_items in the order they appear in the menu. The first platform error ends the
 * build, and the items made up to then are dropped.
 */
#include "tray/menu.hpp"

#include <algorithm>
#include <string>

#include "i18n/i18n.hpp"
#include "tray/items.hpp"

namespace vond::tray {

using platform::MenuItemPtr;
using platform::TrayError;

namespace {

// An empty key yields an empty text, which the definitions line gets from its first refresh.
std::string text_of(const TrayItem& row) { return row.text_key.empty() ? std::string() : i18n::tr(row.text_key); }

// "lang_auto" checked when no choice is saved, a separator, then one check item per UI language
// under its own name, checked when it is the saved choice.
Result<MenuItemPtr, TrayError> languages_submenu(platform::App& app, const TrayItem& row, TrayMenu& handles) {
  auto& tray = app.tray();
  const auto saved = i18n::saved_lang();
  std::vector<MenuItemPtr> children;
  // The id is the row id plus "_auto", i.e. "lang_auto". It is checked only when no language is
  // saved.
  auto lang_auto = tray.check_item(std::string(row.id) + "_auto", i18n::tr("lang.auto"), true, !saved.has_value());
  if (!lang_auto) return err(std::move(lang_auto).error());
  // The code is stored next to each handle in menu order; the refresh's language marks are listed
  // in this same order.
  handles.lang_items.emplace_back("auto", *lang_auto);
  children.push_back(*lang_auto);
  auto sep = tray.separator();
  if (!sep) return err(std::move(sep).error());
  children.push_back(*sep);
  for (const auto& lang : i18n::kSupportedLangs) {
    // An exact match is needed. With "de" saved, "lang_de" is checked and lang_auto is not. A
    // saved code outside kSupportedLangs leaves every item unchecked.
    const bool checked = saved.has_value() && *saved == lang.code;
    auto item = tray.check_item(std::string(row.id) + "_" + std::string(lang.code), lang.native_name, true, checked);
    if (!item) return err(std::move(item).error());
    handles.lang_items.emplace_back(std::string(lang.code), *item);
    children.push_back(*item);
  }
  return tray.submenu(row.id, i18n::tr(row.text_key), row.enabled, std::move(children));
}

// Declared ahead because a Submenu's children are built through build_row, which calls back into
// build_item.
Result<MenuItemPtr, TrayError> build_row(platform::App& app, const TrayItem& row, TrayMenu& handles);

Result<MenuItemPtr, TrayError> build_item(platform::App& app, const TrayItem& row, TrayMenu& handles) {
  auto& tray = app.tray();
  switch (row.kind) {
    case ItemKind::Plain: return tray.plain_item(row.id, text_of(row), row.enabled);
    case ItemKind::Check: return tray.check_item(row.id, text_of(row), row.enabled, false);
    case ItemKind::Separator: return tray.separator();
    case ItemKind::Languages: return languages_submenu(app, row, handles);
    case ItemKind::Submenu: {
      std::vector<MenuItemPtr> children;
      for (const TrayItem& child : row.children) {
        auto item = build_row(app, child, handles);
        // Passes the child's error up; the children built so far are dropped.
        if (!item) return item;
        children.push_back(std::move(item).value());
      }
      return tray.submenu(row.id, text_of(row), row.enabled, std::move(children));
    }
  }
  // Reached only for a value outside the enum's five kinds.
  return err(TrayError("unknown menu item kind"));
}

// The item, kept among the refreshed ones when its row says what the refresh shows on it.
Result<MenuItemPtr, TrayError> build_row(platform::App& app, const TrayItem& row, TrayMenu& handles) {
  auto item = build_item(app, row, handles);
  // The row pointer points into the static table, so it outlives the menu. The pause children
  // declare nothing and are not kept.
  if (item && row.shown.any()) handles.refreshed.push_back({&row, *item});
  return item;
}

}  // namespace

Result<std::pair<platform::MenuPtr, TrayMenu>, TrayError> build_tray_menu(platform::App& app) {
  TrayMenu handles;
  std::vector<MenuItemPtr> entries;
  for (const TrayItem& row : tray_items()) {
    // The first facility error ends the build; items made so far are dropped.
    auto item = build_row(app, row, handles);
    if (!item) return err(std::move(item).error());
    entries.push_back(std::move(item).value());
  }
  // The stable sort keeps table order among equal orders. Status 1, defs 2, quarantine 5, the four
  // scans 6, scan_full 7, mail 8, pause 4 and resume 3 end up as status, defs, resume, pause,
  // quarantine, the scans, scan_full, mail.
  std::stable_sort(handles.refreshed.begin(), handles.refreshed.end(),
                   [](const auto& a, const auto& b) { return a.row->shown.order < b.row->shown.order; });
  auto menu = app.tray().menu(std::move(entries));
  if (!menu) return err(std::move(menu).error());
  return std::pair{std::move(menu).value(), std::move(handles)};
}

}  // namespace vond::tray
