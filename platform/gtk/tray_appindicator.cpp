// The tray facility on AppIndicator with a GtkMenu. Every GTK call runs on the main thread
// through App::run_on_main; handles may be used and dropped on any thread.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/file_io.hpp"
#include "base/paths.hpp"
#include "platform/app.hpp"
#include "platform/png.hpp"
#include "platform/tray.hpp"

namespace vond::platform {
namespace {

class GtkTray;

// Releases a widget on the main thread, wherever the last handle went. When the loop is gone the
// process is ending and the widget is left as it is.
void release_on_main(App& app, std::function<void()> release) {
  if (app.on_main_thread()) {
    release();
  } else {
    (void)app.post_to_main(std::move(release));
  }
}

class GtkItem final : public MenuItem {
 public:
  GtkItem(App& app, GtkTray& tray, MenuItemKind kind, std::string id, GtkWidget* widget,
          std::vector<MenuItemPtr> children)
      : app_(app), tray_(tray), kind_(kind), id_(std::move(id)), widget_(widget),
        children_(std::move(children)) {}
  ~GtkItem() override {
    release_on_main(app_, [widget = widget_, handler = handler_] {
      // The widget may outlive this handle inside its menu: clicks must no longer reach it. A menu
      // that dropped its last reference has destroyed its items, and their handlers with them.
      if (handler && g_signal_handler_is_connected(widget, handler)) g_signal_handler_disconnect(widget, handler);
      g_object_unref(widget);
    });
  }

  MenuItemKind kind() const override { return kind_; }
  const std::string& id() const override { return id_; }
  GtkWidget* widget() const { return widget_; }
  void set_handler(gulong handler) { handler_ = handler; }
  GtkTray& tray() { return tray_; }

  Result<void, TrayError> set_text(std::string_view text) override {
    if (kind_ == MenuItemKind::Separator) return err(TrayError("a separator has no text"));
    std::string copy(text);
    app_.run_on_main([&] { gtk_menu_item_set_label(GTK_MENU_ITEM(widget_), copy.c_str()); });
    return {};
  }
  Result<void, TrayError> set_enabled(bool enabled) override {
    app_.run_on_main([&] { gtk_widget_set_sensitive(widget_, enabled); });
    return {};
  }
  Result<void, TrayError> set_checked(bool checked) override {
    if (kind_ != MenuItemKind::Check) return err(TrayError(id_ + " is not a check item"));
    app_.run_on_main([&] {
      // Setting the mark emits "activate"; it is not a click.
      if (handler_) g_signal_handler_block(widget_, handler_);
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget_), checked);
      if (handler_) g_signal_handler_unblock(widget_, handler_);
    });
    return {};
  }

 private:
  App& app_;
  GtkTray& tray_;
  const MenuItemKind kind_;
  const std::string id_;
  GtkWidget* const widget_;  // one reference owned
  const std::vector<MenuItemPtr> children_;  // a submenu's items, alive as long as it is
  gulong handler_ = 0;
};

// Puts the items' widgets into a menu shell, or none of them when one is already in another menu:
// a refused menu then holds, and takes down with it, no item of another.
bool append_free_items(GtkWidget* shell, const std::vector<MenuItemPtr>& items) {
  for (const auto& item : items)
    if (gtk_widget_get_parent(static_cast<GtkItem&>(*item).widget())) return false;
  for (const auto& item : items) gtk_menu_shell_append(GTK_MENU_SHELL(shell), static_cast<GtkItem&>(*item).widget());
  return true;
}

class GtkMenuImpl final : public Menu {
 public:
  GtkMenuImpl(App& app, GtkWidget* menu, std::vector<MenuItemPtr> entries)
      : app_(app), menu_(menu), entries_(std::move(entries)) {}
  ~GtkMenuImpl() override {
    // Not destroyed: a refresh may still relabel the old items through handles it copied just
    // before a language change swapped the menu.
    release_on_main(app_, [menu = menu_] { g_object_unref(menu); });
  }
  const std::vector<MenuItemPtr>& entries() const override { return entries_; }
  GtkWidget* widget() const { return menu_; }

 private:
  App& app_;
  GtkWidget* const menu_;  // one reference owned
  std::vector<MenuItemPtr> entries_;  // keeps the submenus' handles alive with the menu
};

class GtkTrayIcon final : public TrayIcon {
 public:
  GtkTrayIcon(App& app, GtkTray& tray, std::string id, AppIndicator* indicator, MenuCallback callback)
      : app_(app), tray_(tray), id_(std::move(id)), indicator_(indicator), callback_(std::move(callback)) {}

  const std::string& id() const override { return id_; }
  Result<void, TrayError> set_menu(MenuPtr menu) override;
  Result<void, TrayError> set_picture(const TrayPicture& picture) override;
  Result<void, TrayError> set_tooltip(std::string_view text) override {
    std::string copy(text);
    app_.run_on_main([&] { app_indicator_set_title(indicator_, copy.c_str()); });
    return {};
  }

  // Main thread: whether menu is the one shown by this icon, and the click callback.
  bool shows(GtkWidget* menu) const { return menu_ && menu_->widget() == menu; }
  const MenuCallback& callback() const { return callback_; }
  void adopt_menu(std::shared_ptr<GtkMenuImpl> menu) { menu_ = std::move(menu); }

 private:
  App& app_;
  GtkTray& tray_;
  const std::string id_;
  AppIndicator* const indicator_;  // kept for the rest of the process
  const MenuCallback callback_;
  std::shared_ptr<GtkMenuImpl> menu_;  // main thread only
};

class GtkTray final : public TrayFacility {
 public:
  explicit GtkTray(App& app) : app_(app) {}

  Result<MenuItemPtr, TrayError> plain_item(std::string_view id, std::string_view text,
                                            bool enabled) override {
    return make(MenuItemKind::Plain, id, text, enabled, false, {});
  }
  Result<MenuItemPtr, TrayError> check_item(std::string_view id, std::string_view text,
                                            bool enabled, bool checked) override {
    return make(MenuItemKind::Check, id, text, enabled, checked, {});
  }
  Result<MenuItemPtr, TrayError> submenu(std::string_view id, std::string_view text, bool enabled,
                                         std::vector<MenuItemPtr> children) override {
    return make(MenuItemKind::Submenu, id, text, enabled, false, std::move(children));
  }
  Result<MenuItemPtr, TrayError> separator() override {
    return make(MenuItemKind::Separator, "", "", true, false, {});
  }

  Result<MenuPtr, TrayError> menu(std::vector<MenuItemPtr> entries) override {
    std::shared_ptr<GtkMenuImpl> menu;
    bool attached = true;
    app_.run_on_main([&] {
      GtkWidget* widget = gtk_menu_new();
      g_object_ref_sink(widget);
      attached = append_free_items(widget, entries);
      gtk_widget_show_all(widget);
      menu = std::make_shared<GtkMenuImpl>(app_, widget, std::move(entries));
    });
    if (!attached) return err(TrayError("a menu item is already in another menu"));
    return MenuPtr(menu);
  }

  Result<TrayIconPtr, TrayError> create_icon(TrayIconSettings settings) override {
    auto picture = picture_file(settings.picture);
    if (!picture) return err(std::move(picture).error());
    std::shared_ptr<GtkTrayIcon> icon;
    app_.run_on_main([&] {
      hold_session_bus();
      AppIndicator* indicator = app_indicator_new(settings.id.c_str(), picture->c_str(),
                                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
      app_indicator_set_icon_full(indicator, picture->c_str(), "Vond");
      app_indicator_set_title(indicator, settings.tooltip.c_str());
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
      // An AppIndicator opens its menu on a left click by itself, so menu_on_left_click needs
      // nothing more here.
      icon = std::make_shared<GtkTrayIcon>(app_, *this, settings.id, indicator,
                                           std::move(settings.on_menu_event));
      std::lock_guard lock(mu_);
      icons_[settings.id] = icon;
    });
    if (settings.menu) (void)icon->set_menu(settings.menu);
    return TrayIconPtr(icon);
  }

  TrayIconPtr find_icon(std::string_view id) override {
    std::lock_guard lock(mu_);
    auto it = icons_.find(std::string(id));
    return it == icons_.end() ? nullptr : it->second;
  }

  // The PNG file of a picture, written once into the private folder; named after its bytes so
  // that every new picture has a new name, which the indicator needs to reload it.
  Result<std::string, TrayError> picture_file(const TrayPicture& picture) {
    auto png = encode_png(picture.rgba, picture.width, picture.height);
    if (!png) return err(std::move(png).error());
    std::lock_guard lock(folder_mu_);
    auto folder = icon_folder();
    if (!folder) return err(std::move(folder).error());
    std::string path = path_join(*folder, "vond-" + hex16(fnv1a64(*png)) + ".png");
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == png->size())
      return path;
    auto written = replace_file(path, *png);
    if (!written) return err(chain_text(written.error()));
    return path;
  }

  // Main thread: an item was activated by the user.
  void clicked(GtkItem& item) {
    GtkWidget* top = gtk_widget_get_parent(item.widget());
    // Items of a submenu: climb to the menu holding the submenu's item.
    while (top && GTK_IS_MENU(top)) {
      GtkWidget* attach = gtk_menu_get_attach_widget(GTK_MENU(top));
      if (!attach) break;
      GtkWidget* outer = gtk_widget_get_parent(attach);
      if (!outer) break;
      top = outer;
    }
    MenuCallback callback;
    {
      std::lock_guard lock(mu_);
      for (const auto& [id, icon] : icons_)
        if (icon->shows(top)) callback = icon->callback();
    }
    if (callback) callback(item.id());
  }

  // The end of the loop: no picture is written any more, and a folder of the run's own goes.
  void end() {
    std::lock_guard lock(folder_mu_);
    ended_ = true;
    if (!run_own_folder_) return;
    if (auto names = folder_names(folder_))
      for (const auto& name : *names) ::unlink(path_join(folder_, name).c_str());
    ::rmdir(folder_.c_str());
  }

 private:
  Result<MenuItemPtr, TrayError> make(MenuItemKind kind, std::string_view id, std::string_view text,
                                      bool enabled, bool checked, std::vector<MenuItemPtr> children) {
    std::shared_ptr<GtkItem> item;
    std::string label(text);
    bool attached = true;
    app_.run_on_main([&] {
      GtkWidget* widget = nullptr;
      switch (kind) {
        case MenuItemKind::Plain:
        case MenuItemKind::Submenu: widget = gtk_menu_item_new_with_label(label.c_str()); break;
        case MenuItemKind::Check: widget = gtk_check_menu_item_new_with_label(label.c_str()); break;
        case MenuItemKind::Separator: widget = gtk_separator_menu_item_new(); break;
      }
      g_object_ref_sink(widget);
      gtk_widget_set_sensitive(widget, enabled);
      if (kind == MenuItemKind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
      if (kind == MenuItemKind::Submenu) {
        GtkWidget* inner = gtk_menu_new();
        attached = append_free_items(inner, children);
        gtk_widget_show_all(inner);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), inner);
      }
      gtk_widget_show(widget);
      item = std::make_shared<GtkItem>(app_, *this, kind, std::string(id), widget, children);
      if (kind == MenuItemKind::Plain || kind == MenuItemKind::Check) {
        item->set_handler(g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                                             auto* self = static_cast<GtkItem*>(data);
                                             self->tray().clicked(*self);
                                           }),
                                           item.get()));
      }
      if (!attached) {
        gtk_widget_destroy(widget);
        item.reset();
      }
    });
    if (!item) return err(TrayError("a menu item is already in another menu"));
    return MenuItemPtr(item);
  }

  // Main thread. The indicator looks for the session bus and for the status notifier watcher
  // at the same time, each asynchronously; when the watcher's answer comes first it never
  // registers. With the bus connection made here, before the indicator exists, the indicator
  // gets it at once. Without a session bus the indicator falls back by itself.
  void hold_session_bus() {
    if (session_bus_) return;
    GError* error = nullptr;
    session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);  // kept for the process
    if (error) g_error_free(error);
  }

  // One folder per user, which every start uses again: in the runtime folder, else in the
  // temporary folder under the user's number. Only when another user or a link holds that name
  // does a run make a folder of its own, removed at the end of the loop (end_appindicator_tray).
  // Under folder_mu_.
  Result<std::string, TrayError> icon_folder() {
    if (ended_) return err(TrayError("the tray has ended"));
    if (!folder_.empty()) return folder_;
    const uid_t uid = getuid();
    std::vector<std::string> shared;
    if (auto runtime = env_bytes("XDG_RUNTIME_DIR"); runtime && !runtime->empty())
      shared.push_back(path_join(*runtime, "vond-tray"));
    shared.push_back(path_join(temp_dir(), "vond-tray-" + std::to_string(uid)));
    for (auto& candidate : shared)
      if (private_folder(candidate, uid)) return folder_ = std::move(candidate);
    std::string templ = path_join(temp_dir(), "vond-tray-" + std::to_string(uid) + "-XXXXXX");
    if (!mkdtemp(templ.data())) return err(TrayError("cannot create a folder for the tray icon"));
    run_own_folder_ = true;
    return folder_ = std::move(templ);
  }

  App& app_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<GtkTrayIcon>> icons_;
  std::mutex folder_mu_;  // the folder and the pictures written into it
  std::string folder_;
  bool run_own_folder_ = false;
  bool ended_ = false;
  GDBusConnection* session_bus_ = nullptr;  // main thread
};

Result<void, TrayError> GtkTrayIcon::set_menu(MenuPtr menu) {
  auto gtk_menu = std::static_pointer_cast<GtkMenuImpl>(menu);
  if (!gtk_menu) return err(TrayError("no menu"));
  app_.run_on_main([&] {
    app_indicator_set_menu(indicator_, GTK_MENU(gtk_menu->widget()));
    adopt_menu(gtk_menu);
  });
  return {};
}

Result<void, TrayError> GtkTrayIcon::set_picture(const TrayPicture& picture) {
  auto path = tray_.picture_file(picture);
  if (!path) return err(std::move(path).error());
  app_.run_on_main([&] { app_indicator_set_icon_full(indicator_, path->c_str(), "Vond"); });
  return {};
}

}  // namespace

std::unique_ptr<TrayFacility> make_appindicator_tray(App& app) { return std::make_unique<GtkTray>(app); }

void end_appindicator_tray(TrayFacility& tray) { static_cast<GtkTray&>(tray).end(); }

}  // namespace vond::platform
