#include "tray/actions.hpp"

#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "platform/dialogs.hpp"
#include "tray/events.hpp"
#include "tray/items.hpp"
#include "tray/refresh.hpp"
#include "tray/state.hpp"
#include "tray/threads.hpp"

namespace vond::tray {
namespace {

constexpr size_t kClickStackBytes = 2 * 1024 * 1024;

std::string_view strip_all_prefixes(std::string_view text, std::string_view prefix) {
  while (text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
  return text;
}

std::optional<std::string> message_text(std::string_view lang, const Json& value) {
  auto msg = msg_from_json(value);
  if (!msg) return std::nullopt;
  return i18n::t(lang, msg->code, msg->args);
}

}  // namespace

std::optional<std::string> local_path_of_file_url(const std::string& url) {
  return platform::url_local_path(url, platform::UrlSchemes::FileOnly);
}

uint64_t pause_minutes(const std::string& id) {
  return parse_decimal_u64(strip_all_prefixes(id, "pause_")).value_or(30);
}

std::string_view lang_choice(std::string_view id) { return strip_all_prefixes(id, "lang_"); }

std::optional<service::DaemonError> daemon_send(const service::Request& request) {
  auto reply = service::daemon_request(request);
  if (!reply) return std::move(reply).error();
  return std::nullopt;
}

void notify_reply(platform::App& app, const Json& data) {
  const auto lang = i18n::current_lang();
  std::string text;
  if (auto one = message_text(lang, data)) {
    text = std::move(*one);
  } else if (data.is_array()) {
    std::string joined;
    bool all_read = true;
    for (size_t i = 0; i < data.as_array().size(); ++i) {
      auto part = message_text(lang, data.as_array()[i]);
      if (!part) {
        all_read = false;
        break;
      }
      if (i > 0) joined += ", ";
      joined += *part;
    }
    if (all_read) text = std::move(joined);
  } else if (data.is_string()) {
    text = data.as_string();
  }
  notify(app, "Vond", text);
}

void on_menu_event(platform::App& app, const std::string& id) {
  (void)spawn_detached([&app, id] { handle_menu_event(app, id); }, kClickStackBytes);
}

void handle_menu_event(platform::App& app, const std::string& id) {
  std::optional<service::Status> status;
  if (auto state = app.managed<TrayState>()) status = state->last_status();

  const ItemAction action = action_for(id);
  const AfterClick after = action ? action(Click{app, id, status}) : AfterClick{};
  if (!after.refresh) return;
  if (after.failure) notify(app, i18n::tr("notif.error"), i18n::error_text(i18n::current_lang(), *after.failure));

  std::optional<uint64_t> fresh_id;
  refresh_tray(app, fresh_id);
}

}  // namespace vond::tray
