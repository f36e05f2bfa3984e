#pragma once
// The tray icon and menu facility: menus of plain, check and submenu items with ids and
// separators, and status icons that carry such a menu, a picture, a tooltip and a callback for
// clicked items. platform/gtk implements it with AppIndicator and GtkMenu; platform/fake/ has a
// recording fake for tests.
//
// Threads: every operation may be called from any thread. Widget work is carried out on the main
// thread through App::run_on_main and the caller waits for it, so a caller must hold no lock that
// main-thread code takes (copy the handles it needs, release the lock, then call).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vond::platform {

class App;

// A failure of the facility, as text.
using TrayError = std::string;

enum class MenuItemKind { Plain, Check, Submenu, Separator };

// A menu item handle. Copies of the shared_ptr refer to the same item. Each setter applies
// whether or not the value changed.
class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual MenuItemKind kind() const = 0;
  // The id given at creation ("" for separators).
  virtual const std::string& id() const = 0;
  virtual Result<void, TrayError> set_text(std::string_view text) = 0;
  virtual Result<void, TrayError> set_enabled(bool enabled) = 0;
  // Check items only: sets the mark without reporting a click.
  virtual Result<void, TrayError> set_checked(bool checked) = 0;
};
using MenuItemPtr = std::shared_ptr<MenuItem>;

// A whole menu, ready to be given to a tray icon.
class Menu {
 public:
  virtual ~Menu() = default;
  // The top-level entries in order.
  virtual const std::vector<MenuItemPtr>& entries() const = 0;
};
using MenuPtr = std::shared_ptr<Menu>;

// Called on the main thread with the id of the clicked item.
using MenuCallback = std::function<void(const std::string& id)>;

// An RGBA picture: 4 bytes per pixel (red, green, blue, alpha; alpha not premultiplied), rows
// from top to bottom.
struct TrayPicture {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct TrayIconSettings {
  std::string id;
  TrayPicture picture;
  std::string tooltip;
  MenuPtr menu;
  bool menu_on_left_click = true;
  MenuCallback on_menu_event;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
  // Replaces the whole menu; later clicks report ids of the new menu's items.
  virtual Result<void, TrayError> set_menu(MenuPtr menu) = 0;
  // Shown in its own colours (never recoloured as a template image).
  virtual Result<void, TrayError> set_picture(const TrayPicture& picture) = 0;
  virtual Result<void, TrayError> set_tooltip(std::string_view text) = 0;
};
using TrayIconPtr = std::shared_ptr<TrayIcon>;

class TrayFacility {
 public:
  virtual ~TrayFacility() = default;

  // Items. A submenu holds the given children in order; a separator is its own object each time.
  virtual Result<MenuItemPtr, TrayError> plain_item(std::string_view id, std::string_view text,
                                                    bool enabled) = 0;
  virtual Result<MenuItemPtr, TrayError> check_item(std::string_view id, std::string_view text,
                                                    bool enabled, bool checked) = 0;
  virtual Result<MenuItemPtr, TrayError> submenu(std::string_view id, std::string_view text,
                                                 bool enabled, std::vector<MenuItemPtr> children) = 0;
  virtual Result<MenuItemPtr, TrayError> separator() = 0;
  // A menu from its top-level entries, in order.
  virtual Result<MenuPtr, TrayError> menu(std::vector<MenuItemPtr> entries) = 0;

  // Puts a status icon with these settings into the tray. The facility keeps it for the rest of
  // the process; the returned handle may be dropped.
  virtual Result<TrayIconPtr, TrayError> create_icon(TrayIconSettings settings) = 0;
  // The icon created with this id, or nullptr. Takes no main-thread trip.
  virtual TrayIconPtr find_icon(std::string_view id) = 0;
};

// The desktop facility: AppIndicator with a GtkMenu (the menu is also exported over D-Bus as
// com.canonical.dbusmenu). Pictures are written as PNG files into the user's private folder
// "vond-tray" under $XDG_RUNTIME_DIR, or, when that is not usable, "vond-tray-<uid>" in the
// temporary folder, both kept from one start to the next; when another user or a link holds
// that name too, into a private folder of the run's own.
std::unique_ptr<TrayFacility> make_appindicator_tray(App& app);
// At the end of the event loop, on the tray make_appindicator_tray made: no picture is written
// after it, and a folder of the run's own is removed.
void end_appindicator_tray(TrayFacility& tray);

}  // namespace vond::platform
