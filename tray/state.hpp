#pragma once
// The tray's shared value, TrayState, and the handles of the menu items that change after the
// menu was built.
//
// Lock rules: the three parts of TrayState are locked independently and no code holds two at
// once. Texts may be rendered while one is held (the language lock is then taken second), but no
// thread waits for the main thread while holding one: copy what is needed, release, then call the
// facility.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/tray.hpp"
#include "service/records.hpp"

namespace vond::tray {

// The id of the one tray icon; every later user looks the icon up by it.
inline constexpr std::string_view kTrayIconId = "vond";

// The protection state drawn on the icon.
enum class IconState : uint8_t { Ok = 0, Paused = 1, Attention = 2, Off = 3 };
// icon_state before anything was drawn, so the first refresh always draws. Never painted.
inline constexpr uint8_t kNothingDrawn = 255;

struct TrayItem;  // tray/items.hpp

// Handles of the items a refresh changes, gathered from the menu table as the menu is built.
// Copies refer to the same items.
struct TrayMenu {
  struct Refreshed {
    const TrayItem* row;  // says what the refresh sets on the item
    platform::MenuItemPtr item;
  };
  // Every item whose row declares what the refresh shows on it, in the order the refresh sets them.
  std::vector<Refreshed> refreshed;
  // ("auto", lang_auto), then one (code, lang_<code>) per supported language in menu order.
  std::vector<std::pair<std::string, platform::MenuItemPtr>> lang_items;
};

class TrayState {
 public:
  explicit TrayState(TrayMenu first_menu) : tray_menu_(std::move(first_menu)) {}

  // last_status: the status read by the latest refresh (none when it failed).
  std::optional<service::Status> last_status() const {
    std::lock_guard lock(last_status_mu_);
    return last_status_;
  }
  void set_last_status(std::optional<service::Status> status) {
    std::lock_guard lock(last_status_mu_);
    last_status_ = std::move(status);
  }

  // tray_menu: the handles of the menu installed last.
  std::optional<TrayMenu> tray_menu() const {
    std::lock_guard lock(tray_menu_mu_);
    return tray_menu_;
  }
  void replace_tray_menu(TrayMenu menu) {
    TrayMenu old;
    {
      std::lock_guard lock(tray_menu_mu_);
      old = std::exchange(*tray_menu_, std::move(menu));
    }
    // The old handles are dropped here, outside the lock.
  }

  // icon_state: f(byte&) runs under its lock. f must not wait for the main thread.
  template <class F>
  auto with_icon_state(F&& f) {
    std::lock_guard lock(icon_state_mu_);
    return f(icon_state_);
  }

 private:
  mutable std::mutex icon_state_mu_;
  uint8_t icon_state_ = kNothingDrawn;
  mutable std::mutex last_status_mu_;
  std::optional<service::Status> last_status_;
  mutable std::mutex tray_menu_mu_;
  std::optional<TrayMenu> tray_menu_;
};

}  // namespace vond::tray
