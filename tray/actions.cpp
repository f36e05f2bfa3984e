/*
 * Dispatches tray menu clicks. The main-thread callback starts a detached thread with a 2 MiB
 * stack. That thread looks up the id's action, applies any language choice the action returns,
 * notifies a failure, and then refreshes the tray.
 */
#include "tray/actions.hpp"

#include "i18n/i18n.hpp"
#include "tray/events.hpp"
#include "tray/items.hpp"
#include "tray/lang.hpp"
#include "tray/refresh.hpp"
#include "tray/state.hpp"
#include "tray/threads.hpp"

namespace vond::tray {
namespace {

constexpr size_t kClickStackBytes = 2 * 1024 * 1024;

}  // namespace

void on_menu_event(platform::App& app, const std::string& id) {
  (void)spawn_detached([&app, id] { handle_menu_event(app, id); }, kClickStackBytes);
}

void handle_menu_event(platform::App& app, const std::string& id) {
  std::optional<service::Status> status;
  if (auto state = app.managed<TrayState>()) status = state->last_status();

  const ItemAction action = action_for(id);
  const AfterClick after = action ? action(Click{app, id, status}) : AfterClick{};
  if (after.language) choose_lang(app, *after.language);
  if (!after.refresh) return;
  if (after.failure) notify(app, i18n::tr("notif.error"), i18n::error_text(i18n::current_lang(), *after.failure));

  // A fresh, empty last id: the refresh records the newest event id without notifying old events,
  // as take_new_events does for an empty id.
  std::optional<uint64_t> fresh_id;
  refresh_tray(app, fresh_id);
}

}  // namespace vond::tray
