#pragma once
// New service events turned into desktop notifications, and notify, the one way the application
// shows a notification.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "service/records.hpp"

namespace vond::tray {

struct Notification {
  std::string title;
  std::string body;
  friend bool operator==(const Notification&, const Notification&) = default;
};

// Shows title and body through the application's notifier; failures are ignored. Any thread.
void notify(platform::App& app, const std::string& title, const std::string& body);

// The latest 20 events; empty when the request fails or any element is not an event.
std::vector<service::Event> fetch_events();

// Which events of a reply are notified, and the new last id. An empty last id only records the
// newest id (0 for an empty list); otherwise the events above it are returned from the list's
// last element to its first, and the last id becomes the list's largest (also when that is lower:
// a journal that restarted is followed down). An empty list leaves a known last id as it is.
std::vector<service::Event> take_new_events(const std::vector<service::Event>& list,
                                            std::optional<uint64_t>& last_event_id);

// The notification of one event in the current language: detections (mail alerts among them) and
// the start, end and cancellation of scans; none for every other event.
std::optional<Notification> event_notification(const service::Event& event);

// The last component of a path ("" for none, "/", or a path ending in ".."; trailing "/" and "."
// components ignored).
std::string_view last_component(std::string_view path);

// The events half of a refresh: fetch, select, notify in order.
void events_step(platform::App& app, std::optional<uint64_t>& last_event_id);

}  // namespace vond::tray
