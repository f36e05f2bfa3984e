/*
 * Fetches the service's recent events, keeps only those newer than the last id seen, and turns
 * detections and scan start, end and cancellation into translated notifications shown through the
 * app's notifier. events_step ties these steps together. The caller owns last_event_id and must
 * pass the same variable on each refresh, so only new events are notified.
 */
#include "tray/events.hpp"

#include <algorithm>

#include "base/paths.hpp"
#include "i18n/i18n.hpp"
#include "platform/notifier.hpp"
#include "service/client.hpp"
#include "base/text.hpp"

namespace vond::tray {
namespace {

// Returns a reference to a static empty string for a missing argument, so the result stays valid
// after the call.
const std::string& arg(const service::Event& event, const std::string& name) {
  static const std::string kEmpty;
  auto it = event.args.find(name);
  return it == event.args.end() ? kEmpty : it->second;
}

// Compares the optional with each literal; an empty action, or one not listed, gives the generic
// alert key.
std::string_view outcome_key(const std::optional<std::string>& action) {
  if (action == "quarantined") return "notif.quarantined";
  if (action == "pending") return "notif.pending";
  if (action == "failed") return "notif.failed";
  return "notif.alert";
}

}  // namespace

void notify(platform::App& app, const std::string& title, const std::string& body) {
  app.notifier().show(title, body);
}

std::vector<service::Event> fetch_events() {
  auto data = service::daemon_request(service::req::Events{20});
  if (!data || !data->is_array()) return {};
  std::vector<service::Event> list;
  for (const auto& element : data->as_array()) {
    auto event = service::event_from_json(element);
    // One malformed element discards the whole batch, so a partial list never moves last_event_id.
    if (!event) return {};
    list.push_back(std::move(event).value());
  }
  return list;
}

std::vector<service::Event> take_new_events(const std::vector<service::Event>& list,
                                            std::optional<uint64_t>& last_event_id) {
  if (list.empty()) {
    // The first empty reply fixes the id at 0, so every event of a later first batch (any id above
    // 0) is notified.
    if (!last_event_id) last_event_id = 0;
    return {};
  }
  // The largest id, not the last element's: ids 7, 9, 8 give 9.
  const uint64_t max = std::max_element(list.begin(), list.end(), [](const auto& a, const auto& b) {
                         return a.id < b.id;
                       })->id;
  std::vector<service::Event> fresh;
  if (last_event_id) {
    const uint64_t old = *last_event_id;
    // Walked from the back, so a list of ids 5, 6, 7 with last id 5 yields 7, then 6.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if (it->id > old) fresh.push_back(*it);
  }
  last_event_id = max;
  return fresh;
}

std::string_view last_component(std::string_view path) {
  const auto parts = path_components(path);
  if (parts.empty()) return {};
  const std::string_view last = parts.back();
  // "/" is no name; a lone "." is the only one path_components keeps.
  return last == "/" || last == "." || last == ".." ? std::string_view() : last;
}

std::optional<Notification> event_notification(const service::Event& event) {
  using i18n::tr;
  if (event.kind == "detection") {
    const std::string threat = event.threat ? *event.threat : tr("notif.threat");
    if (event.action == "mail_alert") {
      return Notification{
          tr("notif.detection",
             {{"threat", threat}, {"what", tr("notif.mail_alert", {{"client", arg(event, "client")}})}}),
          tr("notif.mail_body", {{"from", arg(event, "from")}, {"subject", arg(event, "subject")}})};
    }
    return Notification{
        tr("notif.detection", {{"threat", threat}, {"what", tr(outcome_key(event.action))}}),
        std::string(event.path ? last_component(*event.path) : std::string_view())};
  }
  if (event.kind == "scan" && event.code) {
    if (*event.code == "ev.scan_started") {
      return Notification{"Vond", tr("notif.scanning", {{"target", arg(event, "target")}})};
    }
    if (*event.code == "ev.scan_done") {
      // A missing or unreadable count reads as 0 and gives the clean-scan text with the file
      // count.
      const uint64_t n = parse_decimal_u64(arg(event, "n")).value_or(0);
      return Notification{tr("notif.scan_done"),
                          n > 0 ? tr("notif.scan_found", {{"n", n}})
                                : tr("notif.scan_clean", {{"n", arg(event, "files")}})};
    }
    if (*event.code == "ev.scan_cancelled") {
      return Notification{"Vond", tr("notif.scan_cancelled")};
    }
  }
  return std::nullopt;
}

void events_step(platform::App& app, std::optional<uint64_t>& last_event_id) {
  for (const auto& event : take_new_events(fetch_events(), last_event_id)) {
    if (auto note = event_notification(event)) notify(app, note->title, note->body);
  }
}

}  // namespace vond::tray
