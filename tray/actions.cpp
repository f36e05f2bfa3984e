#include "tray/actions.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <variant>

#include "base/paths.hpp"
#include "i18n/i18n.hpp"
#include "platform/dialogs.hpp"
#include "tray/events.hpp"
#include "tray/lang.hpp"
#include "base/text.hpp"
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

void show_tab(platform::App& app, const char* tab) {
  app.show_main_window();
  std::string payload;
  append_json_string(payload, tab);
  (void)app.emit("show-tab", payload);
}

std::optional<std::string> message_text(std::string_view lang, const Json& value) {
  auto msg = msg_from_json(value);
  if (!msg) return std::nullopt;
  return i18n::t(lang, msg->code, msg->args);
}

// A picked file or folder: the local path, or none for a cancel or a URL that names none.
std::optional<std::string> picked_path(const platform::DialogAnswer& answer) {
  if (!answer) return std::nullopt;
  if (auto* path = std::get_if<platform::PickedPath>(&*answer)) return path->path;
  return local_path_of_file_url(std::get<platform::PickedUrl>(*answer).url);
}

}  // namespace

std::optional<std::string> local_path_of_file_url(const std::string& url) {
  return platform::url_local_path(url, platform::UrlSchemes::FileOnly);
}

uint64_t pause_minutes(const std::string& id) {
  return parse_decimal_u64(strip_all_prefixes(id, "pause_")).value_or(30);
}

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
  namespace req = service::req;
  namespace target = service::target;

  std::optional<service::Status> status;
  if (auto state = app.managed<TrayState>()) status = state->last_status();
  const bool connected = status.has_value();
  const bool scanning = connected && status->scan.has_value();
  const bool mail_on = connected && status->mail.enabled;

  if (id == "open") {
    app.show_main_window();
    return;
  }
  if (id == "quit") {
    if (!app.request_exit(0)) std::exit(0);
    return;
  }
  if (id == "quarantine") return show_tab(app, "quarantine");
  if (id == "journal") return show_tab(app, "events");
  if (id == "cleaner") return show_tab(app, "cleaner");
  if (id.size() >= 5 && id.starts_with("lang_")) {
    const std::string_view code = strip_all_prefixes(id, "lang_");
    choose_lang(app, code);
    return;
  }

  std::optional<service::DaemonError> failure;
  if (id == "mail") {
    failure = daemon_send(req::SetOption{!mail_on});
  } else if (id == "resume") {
    failure = daemon_send(req::Resume{});
  } else if (id == "update") {
    auto reply = service::daemon_request(req::UpdateNow{});
    if (reply) {
      notify_reply(app, *reply);
    } else {
      failure = std::move(reply).error();
    }
  } else if (id == "scan_mail") {
    failure = daemon_send(req::ScanStart{target::Mail{}});
  } else if (id == "scan_full") {
    failure = scanning ? daemon_send(req::ScanCancel{}) : daemon_send(req::ScanStart{target::Full{}});
  } else if (id == "scan_downloads") {
    if (auto folder = downloads_dir()) {
      failure = daemon_send(req::ScanStart{target::Path{*folder, "@target.downloads"}});
    }
  } else if (id == "scan_file" || id == "scan_folder") {
    const bool folder = id == "scan_folder";
    auto path = picked_path(app.dialogs().pick(folder, i18n::tr(folder ? "act.scan_folder" : "act.scan_file")));
    if (!path) return;
    failure = daemon_send(req::ScanStart{target::Path{*path, std::nullopt}});
  } else if (id.starts_with("pause_")) {
    failure = daemon_send(req::Pause{pause_minutes(id)});
  }

  if (failure) notify(app, i18n::tr("notif.error"), i18n::error_text(i18n::current_lang(), *failure));

  std::optional<uint64_t> fresh_id;
  refresh_tray(app, fresh_id);
}

}  // namespace vond::tray
