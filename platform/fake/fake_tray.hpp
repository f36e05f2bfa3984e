#pragma once
// A tray facility for tests: items, menus and icons kept in memory, every change recorded in one
// log, failures injected by id. Like the desktop facility it carries each operation out on the
// main thread of the App it was given (App::run_on_main), so a caller that waits for the main
// thread while holding a lock the main thread needs deadlocks here as it would in the program.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/tray.hpp"

namespace vond::platform {

class FakeTray;

class FakeMenuItem final : public MenuItem {
 public:
  FakeMenuItem(FakeTray& tray, MenuItemKind kind, std::string id, std::string text, bool enabled,
               bool checked, std::vector<MenuItemPtr> children);

  MenuItemKind kind() const override { return kind_; }
  const std::string& id() const override { return id_; }
  Result<void, TrayError> set_text(std::string_view text) override;
  Result<void, TrayError> set_enabled(bool enabled) override;
  Result<void, TrayError> set_checked(bool checked) override;

  std::string text() const;
  bool enabled() const;
  bool checked() const;
  const std::vector<MenuItemPtr>& children() const { return children_; }

 private:
  FakeTray& tray_;
  const MenuItemKind kind_;
  const std::string id_;
  std::string text_;
  bool enabled_;
  bool checked_;
  const std::vector<MenuItemPtr> children_;
};

class FakeMenu final : public Menu {
 public:
  explicit FakeMenu(std::vector<MenuItemPtr> entries) : entries_(std::move(entries)) {}
  const std::vector<MenuItemPtr>& entries() const override { return entries_; }
  // The item with this id at any depth, or nullptr.
  std::shared_ptr<FakeMenuItem> find(std::string_view id) const;

 private:
  std::vector<MenuItemPtr> entries_;
};

class FakeTrayIcon final : public TrayIcon {
 public:
  FakeTrayIcon(FakeTray& tray, TrayIconSettings settings);
  const std::string& id() const override { return id_; }
  Result<void, TrayError> set_menu(MenuPtr menu) override;
  Result<void, TrayError> set_picture(const TrayPicture& picture) override;
  Result<void, TrayError> set_tooltip(std::string_view text) override;

  std::shared_ptr<FakeMenu> menu() const;
  // Every picture given, the one of the creation first.
  std::vector<TrayPicture> pictures() const;
  // Every tooltip given, the one of the creation first.
  std::vector<std::string> tooltips() const;
  bool menu_on_left_click() const { return menu_on_left_click_; }
  // Reports a click on id to the icon's callback, on the main thread, without waiting.
  void click(const std::string& id);

 private:
  FakeTray& tray_;
  const std::string id_;
  const bool menu_on_left_click_;
  const MenuCallback on_menu_event_;
  std::shared_ptr<FakeMenu> menu_;
  std::vector<TrayPicture> pictures_;
  std::vector<std::string> tooltips_;
};

class FakeTray final : public TrayFacility {
 public:
  explicit FakeTray(App& app) : app_(app) {}

  Result<MenuItemPtr, TrayError> plain_item(std::string_view id, std::string_view text,
                                            bool enabled) override;
  Result<MenuItemPtr, TrayError> check_item(std::string_view id, std::string_view text,
                                            bool enabled, bool checked) override;
  Result<MenuItemPtr, TrayError> submenu(std::string_view id, std::string_view text, bool enabled,
                                         std::vector<MenuItemPtr> children) override;
  Result<MenuItemPtr, TrayError> separator() override;
  Result<MenuPtr, TrayError> menu(std::vector<MenuItemPtr> entries) override;
  Result<TrayIconPtr, TrayError> create_icon(TrayIconSettings settings) override;
  TrayIconPtr find_icon(std::string_view id) override;

  // --- Test controls.
  // Creating an item with this id fails with "cannot create <id>".
  void fail_item(std::string id);
  // Creating a menu / an icon / installing a menu fails.
  void fail_menu(bool fails);
  void fail_icon(bool fails);
  void fail_set_menu(bool fails);
  // Setting an icon's picture fails (after recording nothing), as when its file cannot be written.
  void fail_pictures(bool fails);
  // Every setter of the item with this id fails (after recording nothing).
  void fail_setters_of(std::string id);
  // Forgets the icon, as if it had never been created.
  void remove_icon(std::string_view id);

  std::shared_ptr<FakeTrayIcon> icon(std::string_view id);
  // Items made so far (separators included), in creation order.
  size_t items_made() const;
  // One line per change: "<id> text=<text>", "<id> enabled=1", "<id> checked=0",
  // "icon <id> picture", "icon <id> tooltip=<text>", "icon <id> menu".
  std::vector<std::string> log() const;
  void clear_log();
  // True when every recorded operation ran on the main thread.
  bool all_on_main() const;

 private:
  friend class FakeMenuItem;
  friend class FakeTrayIcon;
  // Runs op on the main thread, the way the desktop facility does.
  void on_main(const std::function<void()>& op);
  void record(std::string line);
  bool setter_fails(const std::string& id) const;
  Result<MenuItemPtr, TrayError> make(MenuItemKind kind, std::string_view id, std::string_view text,
                                      bool enabled, bool checked, std::vector<MenuItemPtr> children);

  App& app_;
  mutable std::mutex mu_;
  std::set<std::string> failing_items_;
  std::set<std::string> failing_setters_;
  bool fail_menu_ = false;
  bool fail_icon_ = false;
  bool fail_set_menu_ = false;
  bool fail_pictures_ = false;
  std::vector<std::shared_ptr<FakeTrayIcon>> icons_;
  size_t items_made_ = 0;
  std::vector<std::string> log_;
  bool off_main_ = false;
};

}  // namespace vond::platform
