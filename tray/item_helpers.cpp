/*
 * Small helpers for menu actions: reading pause minutes and language codes from item ids, sending
 * a request while dropping its data, and turning an update reply into one notification.
 */
#include "tray/item_helpers.hpp"

#include "base/text.hpp"
#include "i18n/i18n.hpp"
#include "platform/dialogs.hpp"
#include "tray/events.hpp"

namespace vond::tray {
namespace {

// Removes the prefix as many times as it repeats: "pause_pause_15" gives "15".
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
  // An id with no number, like "pause_", reads as 30 minutes.
  return parse_decimal_u64(strip_all_prefixes(id, "pause_")).value_or(30);
}

std::string_view lang_choice(std::string_view id) { return strip_all_prefixes(id, "lang_"); }

std::optional<service::DaemonError> daemon_send(const service::Request& request) {
  auto reply = service::daemon_request(request);
  // Only the error is kept; a successful reply becomes nullopt.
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
    // One element that is not a message drops the whole list, leaving the text empty.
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
  // Shown even when the text is empty.
  notify(app, "Vond", text);
}

}  // namespace vond::tray
