#pragma once
// What the Vond service answers: the reply line and the records the tray reads (Status, Event and
// their parts), with the reader's defaults and error texts. Each record is read through its row
// (service/wire_table.hpp): its fields in wire order, each with its key, whether it may be absent
// and how it is read; a new field is a member and one row entry.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/msg.hpp"
#include "service/wire_table.hpp"

namespace vond::service {

// Read by name only.
enum class DetectionAction { Alert, Quarantine, Ask };
inline constexpr std::array<std::string_view, 3> kDetectionActionNames = {"alert", "quarantine", "ask"};
static_assert(static_cast<size_t>(DetectionAction::Ask) + 1 == kDetectionActionNames.size());

struct MailStatus {
  bool enabled = false;
  std::vector<std::string> clients;
  uint64_t messages = 0;
  uint64_t alerts = 0;
  uint64_t last_scan = 0;
  friend bool operator==(const MailStatus&, const MailStatus&) = default;
};
inline constexpr auto kMailStatus = wire::row<MailStatus>(
    "MailStatus",
    wire::required<wire::Bool>("enabled", &MailStatus::enabled),
    wire::required<wire::TextList>("clients", &MailStatus::clients),
    wire::required<wire::U64>("messages", &MailStatus::messages),
    wire::required<wire::U64>("alerts", &MailStatus::alerts),
    wire::required<wire::U64>("last_scan", &MailStatus::last_scan));

struct ScanProgress {
  std::string target;  // a path, or "@key" for a catalog label
  uint64_t total = 0;
  uint64_t done = 0;
  uint64_t found = 0;
  std::string current;
  uint64_t started = 0;
  friend bool operator==(const ScanProgress&, const ScanProgress&) = default;
};
inline constexpr auto kScanProgress = wire::row<ScanProgress>(
    "ScanProgress",
    wire::required<wire::Text>("target", &ScanProgress::target),
    wire::required<wire::U64>("total", &ScanProgress::total),
    wire::required<wire::U64>("done", &ScanProgress::done),
    wire::required<wire::U64>("found", &ScanProgress::found),
    wire::required<wire::Text>("current", &ScanProgress::current),
    wire::required<wire::U64>("started", &ScanProgress::started));

struct Status {
  std::string version;
  std::string platform;
  bool service = false;
  uint64_t uptime_secs = 0;
  uint64_t definitions_version = 0;
  uint64_t hashes = 0;
  uint64_t rules = 0;
  uint64_t domains = 0;
  DetectionAction action = DetectionAction::Alert;
  std::vector<std::string> watched;
  uint64_t files_scanned = 0;
  uint64_t threats_found = 0;
  uint64_t quarantined = 0;
  uint64_t pending = 0;
  uint64_t last_update_check = 0;
  std::optional<std::string> last_update_error;
  std::optional<uint64_t> paused_until;
  MailStatus mail;
  std::optional<ScanProgress> scan;
  std::optional<uint64_t> last_scan;
  friend bool operator==(const Status&, const Status&) = default;
};
inline constexpr auto kStatus = wire::row<Status>(
    "Status",
    wire::required<wire::Text>("version", &Status::version),
    wire::required<wire::Text>("platform", &Status::platform),
    wire::required<wire::Bool>("service", &Status::service),
    wire::required<wire::U64>("uptime_secs", &Status::uptime_secs),
    wire::required<wire::U64>("definitions_version", &Status::definitions_version),
    wire::required<wire::U64>("hashes", &Status::hashes),
    wire::required<wire::U64>("rules", &Status::rules),
    wire::required<wire::U64>("domains", &Status::domains),
    wire::required<wire::OneOf<kDetectionActionNames, wire::Tag::NameOnly>>("action", &Status::action),
    wire::required<wire::PathList>("watched", &Status::watched),
    wire::required<wire::U64>("files_scanned", &Status::files_scanned),
    wire::required<wire::U64>("threats_found", &Status::threats_found),
    wire::required<wire::U64>("quarantined", &Status::quarantined),
    wire::required<wire::U64>("pending", &Status::pending),
    wire::required<wire::U64>("last_update_check", &Status::last_update_check),
    wire::optional<wire::Text>("last_update_error", &Status::last_update_error),
    wire::optional<wire::U64>("paused_until", &Status::paused_until),
    wire::defaulted<wire::Nested<kMailStatus>>("mail", &Status::mail),
    wire::optional<wire::Nested<kScanProgress>>("scan", &Status::scan),
    wire::optional<wire::U64>("last_scan", &Status::last_scan));

struct MailInfo {
  std::string from;
  std::string subject;
  std::optional<int64_t> date;
  std::string message_id;
  std::string attachment;
  bool in_mailbox = false;
  std::optional<uint64_t> offset;
  friend bool operator==(const MailInfo&, const MailInfo&) = default;
};
inline constexpr auto kMailInfo = wire::row<MailInfo>(
    "MailInfo",
    wire::required<wire::Text>("from", &MailInfo::from),
    wire::required<wire::Text>("subject", &MailInfo::subject),
    wire::optional<wire::I64>("date", &MailInfo::date),
    wire::defaulted<wire::Text>("message_id", &MailInfo::message_id),
    wire::defaulted<wire::Text>("attachment", &MailInfo::attachment),
    wire::defaulted<wire::Bool>("in_mailbox", &MailInfo::in_mailbox),
    wire::optional<wire::U64>("offset", &MailInfo::offset));

struct Event {
  uint64_t id = 0;
  uint64_t time = 0;
  std::string kind;
  std::string source;
  std::string message;
  std::optional<std::string> code;
  ArgMap args;
  std::optional<std::string> path;
  std::optional<std::string> threat;
  std::optional<std::string> action;
  std::optional<MailInfo> mail;
  std::optional<std::string> quarantine_id;
  friend bool operator==(const Event&, const Event&) = default;
};
inline constexpr auto kEvent = wire::row<Event>(
    "Event",
    wire::required<wire::U64>("id", &Event::id),
    wire::required<wire::U64>("time", &Event::time),
    wire::required<wire::Text>("kind", &Event::kind),
    wire::required<wire::Text>("source", &Event::source),
    wire::required<wire::Text>("message", &Event::message),
    wire::optional<wire::Text>("code", &Event::code),
    wire::defaulted<wire::TextMap>("args", &Event::args),
    wire::optional<wire::Path>("path", &Event::path),
    wire::optional<wire::Text>("threat", &Event::threat),
    wire::optional<wire::Text>("action", &Event::action),
    wire::optional<wire::Nested<kMailInfo>>("mail", &Event::mail),
    wire::optional<wire::Text>("quarantine_id", &Event::quarantine_id));

// The reply line.
struct Response {
  bool ok = false;
  Json data;  // null when absent
  std::optional<std::string> error;
  std::optional<Msg> error_msg;
};

ReadResult<Status> status_from_json(const Json& v);
ReadResult<Event> event_from_json(const Json& v);
ReadResult<std::optional<ScanProgress>> scan_progress_from_json(const Json& v);
ReadResult<MailStatus> mail_status_from_json(const Json& v);
ReadResult<std::optional<MailInfo>> mail_info_from_json(const Json& v);
ReadResult<DetectionAction> detection_action_from_json(const Json& v);
ReadResult<Response> response_from_json(const Json& v);
// Reads the reply line itself: white space may surround the value, anything else after it fails
// with "trailing characters", as does a third element of an error_msg array; a field given twice
// fails, also inside error_msg. Failures carry the position where reading stopped ("EOF while
// parsing a value at line 1 column 0" for ""). Objects inside data keep their first order, a key
// given twice keeping its last value.
ReadResult<Response> response_from_text(std::string_view text);

}  // namespace vond::service
