#include "tray/lang.hpp"

#include <optional>
#include <string>

#include "base/json.hpp"
#include "i18n/i18n.hpp"
#include "platform/preferred_languages.hpp"
#include "tray/menu.hpp"
#include "tray/refresh.hpp"
#include "tray/rebuild.hpp"
#include "tray/state.hpp"
#include "tray/threads.hpp"

namespace vond::tray {

bool rebuild_tray_menu(platform::App& app) {
  auto state = app.managed<TrayState>();
  if (!state) return false;

  auto built = build_tray_menu(app);
  auto icon = app.tray().find_icon(kTrayIconId);
  if (built && icon) {
    auto [menu, handles] = std::move(built).value();
    (void)icon->set_menu(menu);
    state->replace_tray_menu(std::move(handles));
  }

  std::string payload;
  append_json_string(payload, i18n::current_lang());
  (void)app.emit("lang-changed", payload);
  return true;
}

void apply_lang_on_main(platform::App& app) {
  if (!rebuild_tray_menu(app)) return;
  // The refresh waits for the service (two requests, no time-out), so it runs on a thread of its
  // own; a silent service must not hold up the main thread. Without a thread it is skipped: the
  // poll loop refreshes within two seconds anyway.
  (void)spawn_detached([&app] {
    std::optional<uint64_t> fresh_id;
    refresh_tray(app, fresh_id);
  });
}

void choose_lang(platform::App& app, std::optional<std::string_view> choice) {
  if (choice == "auto") choice.reset();
  i18n::save_lang(choice, platform::preferred_languages());
  (void)app.post_to_main([&app] { apply_lang_on_main(app); });
}

}  // namespace vond::tray
