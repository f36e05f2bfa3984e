/*
 * Keeps tray items, menus and icons in memory, all guarded by the one FakeTray mutex mu_, which
 * items and icons reach through their tray_ reference. Each creation and change first checks its
 * injected failure under mu_, then does its work through on_main, which hands it to the App's
 * run_on_main and notes whether it ran off the main thread. Inside, mu_ is held only briefly and
 * released before record takes it again, since std::mutex is not recursive. A failed call changes
 * no state and writes no log line. Clicks travel the other way, posted to the main thread without
 * waiting.
 */
#include "platform/fake/fake_tray.hpp"

#include <algorithm>

namespace vond::platform {

// --- FakeMenuItem

FakeMenuItem::FakeMenuItem(FakeTray& tray, MenuItemKind kind, std::string id, std::string text,
                           bool enabled, bool checked, std::vector<MenuItemPtr> children)
    : tray_(tray), kind_(kind), id_(std::move(id)), text_(std::move(text)), enabled_(enabled),
      checked_(checked), children_(std::move(children)) {}

Result<void, TrayError> FakeMenuItem::set_text(std::string_view text) {
  // Checked before on_main, so an injected failure neither changes the text nor writes to the log.
  if (tray_.setter_fails(id_)) return err(TrayError("cannot relabel " + id_));
  // The lambda holds text by reference, which relies on run_on_main returning only after it has
  // run.
  tray_.on_main([&] {
    {
      std::lock_guard lock(tray_.mu_);
      // The inner block releases mu_ before record, which locks it again.
      text_ = std::string(text);
    }
    tray_.record(id_ + " text=" + std::string(text));
  });
  return {};
}

Result<void, TrayError> FakeMenuItem::set_enabled(bool enabled) {
  if (tray_.setter_fails(id_)) return err(TrayError("cannot enable " + id_));
  tray_.on_main([&] {
    {
      std::lock_guard lock(tray_.mu_);
      enabled_ = enabled;
    }
    tray_.record(id_ + " enabled=" + (enabled ? "1" : "0"));
  });
  return {};
}

Result<void, TrayError> FakeMenuItem::set_checked(bool checked) {
  // The kind is checked first: set_checked on a plain item fails even without an injected failure
  // and never reaches the main thread.
  if (kind_ != MenuItemKind::Check) return err(TrayError(id_ + " is not a check item"));
  if (tray_.setter_fails(id_)) return err(TrayError("cannot check " + id_));
  tray_.on_main([&] {
    {
      std::lock_guard lock(tray_.mu_);
      checked_ = checked;
    }
    tray_.record(id_ + " checked=" + (checked ? "1" : "0"));
  });
  return {};
}

std::string FakeMenuItem::text() const {
  // Read under mu_ because the setters write these fields on the main thread.
  std::lock_guard lock(tray_.mu_);
  return text_;
}

bool FakeMenuItem::enabled() const {
  std::lock_guard lock(tray_.mu_);
  return enabled_;
}

bool FakeMenuItem::checked() const {
  std::lock_guard lock(tray_.mu_);
  return checked_;
}

// --- FakeMenu

namespace {
// Depth-first in menu order, an item before its children, so with duplicate ids the first match
// wins; separators are skipped since they all carry the id "". The cast is unchecked, so every
// item must be a FakeMenuItem made by FakeTray.
std::shared_ptr<FakeMenuItem> find_in(const std::vector<MenuItemPtr>& items, std::string_view id) {
  for (const auto& item : items) {
    auto fake = std::static_pointer_cast<FakeMenuItem>(item);
    if (fake->kind() != MenuItemKind::Separator && fake->id() == id) return fake;
    if (auto inner = find_in(fake->children(), id)) return inner;
  }
  return nullptr;
}
}  // namespace

std::shared_ptr<FakeMenuItem> FakeMenu::find(std::string_view id) const { return find_in(entries_, id); }

// --- FakeTrayIcon

FakeTrayIcon::FakeTrayIcon(FakeTray& tray, TrayIconSettings settings)
    : tray_(tray), id_(settings.id), menu_on_left_click_(settings.menu_on_left_click),
      on_menu_event_(std::move(settings.on_menu_event)),
      menu_(std::static_pointer_cast<FakeMenu>(settings.menu)) {
  // The creation picture and tooltip become the first entries of pictures() and tooltips();
  // nothing is logged for them.
  pictures_.push_back(std::move(settings.picture));
  tooltips_.push_back(std::move(settings.tooltip));
}

Result<void, TrayError> FakeTrayIcon::set_menu(MenuPtr menu) {
  {
    std::lock_guard lock(tray_.mu_);
    // Checked before the main thread is involved, so a failure leaves the menu and the log
    // untouched.
    if (tray_.fail_set_menu_) return err(TrayError("cannot set the menu"));
  }
  tray_.on_main([&] {
    {
      std::lock_guard lock(tray_.mu_);
      menu_ = std::static_pointer_cast<FakeMenu>(menu);
    }
    tray_.record("icon " + id_ + " menu");
  });
  return {};
}

Result<void, TrayError> FakeTrayIcon::set_picture(const TrayPicture& picture) {
  {
    std::lock_guard lock(tray_.mu_);
    if (tray_.fail_pictures_) return err(TrayError("cannot write the picture"));
  }
  tray_.on_main([&] {
    {
      std::lock_guard lock(tray_.mu_);
      pictures_.push_back(picture);
    }
    tray_.record("icon " + id_ + " picture");
  });
  return {};
}

Result<void, TrayError> FakeTrayIcon::set_tooltip(std::string_view text) {
  // Tooltips have no injected failure; this setter always succeeds.
  tray_.on_main([&] {
    {
      std::lock_guard lock(tray_.mu_);
      tooltips_.emplace_back(text);
    }
    tray_.record("icon " + id_ + " tooltip=" + std::string(text));
  });
  return {};
}

std::shared_ptr<FakeMenu> FakeTrayIcon::menu() const {
  std::lock_guard lock(tray_.mu_);
  return menu_;
}

std::vector<TrayPicture> FakeTrayIcon::pictures() const {
  std::lock_guard lock(tray_.mu_);
  return pictures_;
}

std::vector<std::string> FakeTrayIcon::tooltips() const {
  std::lock_guard lock(tray_.mu_);
  return tooltips_;
}

void FakeTrayIcon::click(const std::string& id) {
  // The callback and id are captured by value, so the posted task does not touch the icon, which
  // may be removed before it runs; if posting fails, the click is dropped silently.
  auto callback = on_menu_event_;
  tray_.app_.post_to_main([callback, id] {
    if (callback) callback(id);
  });
}

// --- FakeTray

void FakeTray::on_main(const std::function<void()>& op) {
  app_.run_on_main([&] {
    // Marks off_main_ when the App ran op on another thread; all_on_main reports it.
    if (!app_.on_main_thread()) {
      std::lock_guard lock(mu_);
      off_main_ = true;
    }
    op();
  });
}

void FakeTray::record(std::string line) {
  std::lock_guard lock(mu_);
  log_.push_back(std::move(line));
}

bool FakeTray::setter_fails(const std::string& id) const {
  std::lock_guard lock(mu_);
  return failing_setters_.count(id) > 0;
}

Result<MenuItemPtr, TrayError> FakeTray::make(MenuItemKind kind, std::string_view id,
                                              std::string_view text, bool enabled, bool checked,
                                              std::vector<MenuItemPtr> children) {
  {
    std::lock_guard lock(mu_);
    // A failing id stops the creation here, so items_made_ is not counted.
    if (failing_items_.count(std::string(id))) return err(TrayError("cannot create " + std::string(id)));
  }
  MenuItemPtr item;
  // The item is built and counted on the main thread; children are moved in only there.
  on_main([&] {
    item = std::make_shared<FakeMenuItem>(*this, kind, std::string(id), std::string(text), enabled,
                                          checked, std::move(children));
    std::lock_guard lock(mu_);
    ++items_made_;
  });
  return item;
}

Result<MenuItemPtr, TrayError> FakeTray::plain_item(std::string_view id, std::string_view text,
                                                    bool enabled) {
  return make(MenuItemKind::Plain, id, text, enabled, false, {});
}

Result<MenuItemPtr, TrayError> FakeTray::check_item(std::string_view id, std::string_view text,
                                                    bool enabled, bool checked) {
  return make(MenuItemKind::Check, id, text, enabled, checked, {});
}

Result<MenuItemPtr, TrayError> FakeTray::submenu(std::string_view id, std::string_view text,
                                                 bool enabled, std::vector<MenuItemPtr> children) {
  return make(MenuItemKind::Submenu, id, text, enabled, false, std::move(children));
}

Result<MenuItemPtr, TrayError> FakeTray::separator() {
  // Separators share the empty id and text, so fail_item("") makes every separator() call fail.
  return make(MenuItemKind::Separator, "", "", true, false, {});
}

Result<MenuPtr, TrayError> FakeTray::menu(std::vector<MenuItemPtr> entries) {
  {
    std::lock_guard lock(mu_);
    if (fail_menu_) return err(TrayError("cannot create the menu"));
  }
  MenuPtr menu;
  // Creating a menu writes no log line and adds nothing to items_made_.
  on_main([&] { menu = std::make_shared<FakeMenu>(std::move(entries)); });
  return menu;
}

Result<TrayIconPtr, TrayError> FakeTray::create_icon(TrayIconSettings settings) {
  {
    std::lock_guard lock(mu_);
    if (fail_icon_) return err(TrayError("cannot create the tray icon"));
  }
  std::shared_ptr<FakeTrayIcon> icon;
  on_main([&] {
    icon = std::make_shared<FakeTrayIcon>(*this, std::move(settings));
    std::lock_guard lock(mu_);
    // icons_ keeps each icon alive so icon and find_icon can return it later.
    icons_.push_back(icon);
  });
  return TrayIconPtr(icon);
}

TrayIconPtr FakeTray::find_icon(std::string_view id) { return icon(id); }

std::shared_ptr<FakeTrayIcon> FakeTray::icon(std::string_view id) {
  std::lock_guard lock(mu_);
  // Linear scan: with two icons created under one id, the earlier one is returned.
  for (const auto& icon : icons_)
    if (icon->id() == id) return icon;
  return nullptr;
}

void FakeTray::fail_item(std::string id) {
  std::lock_guard lock(mu_);
  failing_items_.insert(std::move(id));
}

void FakeTray::fail_menu(bool fails) {
  std::lock_guard lock(mu_);
  fail_menu_ = fails;
}

void FakeTray::fail_icon(bool fails) {
  std::lock_guard lock(mu_);
  fail_icon_ = fails;
}

void FakeTray::fail_set_menu(bool fails) {
  std::lock_guard lock(mu_);
  fail_set_menu_ = fails;
}

void FakeTray::fail_pictures(bool fails) {
  std::lock_guard lock(mu_);
  fail_pictures_ = fails;
}

void FakeTray::fail_setters_of(std::string id) {
  std::lock_guard lock(mu_);
  failing_setters_.insert(std::move(id));
}

void FakeTray::remove_icon(std::string_view id) {
  std::lock_guard lock(mu_);
  // Drops only the tray's own reference; a caller still holding the icon keeps it alive.
  std::erase_if(icons_, [&](const auto& icon) { return icon->id() == id; });
}

size_t FakeTray::items_made() const {
  std::lock_guard lock(mu_);
  return items_made_;
}

std::vector<std::string> FakeTray::log() const {
  std::lock_guard lock(mu_);
  return log_;
}

void FakeTray::clear_log() {
  std::lock_guard lock(mu_);
  log_.clear();
}

bool FakeTray::all_on_main() const {
  std::lock_guard lock(mu_);
  // off_main_ is never reset, not even by clear_log, so one off-main operation makes this false
  // for the tray's whole life.
  return !off_main_;
}

}  // namespace vond::platform
