#include "tray/refresh.hpp"

#include <chrono>
#include <functional>
#include <vector>

#include "i18n/i18n.hpp"
#include "service/client.hpp"
#include "tray/events.hpp"
#include "tray/icon.hpp"
#include "tray/items.hpp"
#include "tray/presentation.hpp"
#include "tray/state.hpp"

namespace vond::tray {
namespace {

std::optional<service::Status> fetch_status() {
  auto data = service::daemon_request(service::req::Status{});
  if (!data) return std::nullopt;
  auto status = service::status_from_json(*data);
  if (!status) return std::nullopt;
  return std::move(status).value();
}

// Tooltip changes are handed over without waiting, because they are requested under the
// icon_state lock; on the main thread they apply at once. Posting failures are ignored.
void hand_to_main(platform::App& app, std::function<void()> task) {
  if (app.on_main_thread()) {
    task();
  } else {
    (void)app.post_to_main(std::move(task));
  }
}

// The language marks, read before the trip to the main thread: the saved choice is in ui.json,
// which the main thread should not wait for. In the order of TrayMenu::lang_items.
std::vector<bool> lang_marks(const TrayMenu& menu) {
  const auto saved = i18n::saved_lang();
  std::vector<bool> marks;
  for (const auto& entry : menu.lang_items) marks.push_back(saved ? entry.first == *saved : entry.first == "auto");
  return marks;
}

// Main thread. Sets every value, changed or not; errors are ignored. Setting them all also puts
// back a check mark the desktop toggled by itself on a click.
void apply_to_menu(const TrayMenu& menu, const Presentation& p, const std::vector<bool>& marks) {
  for (const auto& [row, item] : menu.refreshed) {
    const Shown& shown = row->shown;
    if (shown.enabled) (void)item->set_enabled(p.*shown.enabled);
    if (shown.text) (void)item->set_text(p.*shown.text);
    if (shown.checked) (void)item->set_checked(p.*shown.checked);
  }
  for (size_t i = 0; i < menu.lang_items.size() && i < marks.size(); ++i)
    (void)menu.lang_items[i].second->set_checked(marks[i]);
}

}  // namespace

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
    const auto marks = lang_marks(*menu);
    app.run_on_main([&] { apply_to_menu(*menu, p, marks); });
  }

  state->with_icon_state([&](uint8_t& drawn) {
    const auto wanted = static_cast<uint8_t>(p.state);
    if (drawn != wanted) {
      drawn = wanted;
      if (auto icon = app.tray().find_icon(kTrayIconId)) {
        // A picture that could not be set (its file could not be written, say) is not recorded as
        // drawn, so the next refresh tries again; a state stored since is left as it is.
        auto set = [icon, picture = tray_picture(p.state)] { return icon->set_picture(picture).ok(); };
        if (app.on_main_thread()) {
          if (!set()) drawn = kNothingDrawn;
        } else if (!app.post_to_main([state, wanted, set] {
                     if (!set()) state->with_icon_state([&](uint8_t& now) {
                       if (now == wanted) now = kNothingDrawn;
                     });
                   })) {
          drawn = kNothingDrawn;
        }
      }
    }
    if (auto icon = app.tray().find_icon(kTrayIconId)) {
      hand_to_main(app, [icon, text = p.tooltip] { (void)icon->set_tooltip(text); });
    }
  });

  if (status) events_step(app, last_event_id);
}

}  // namespace vond::tray
