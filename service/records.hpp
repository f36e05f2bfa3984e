#pragma once
// What the Vond service answers: the reply line and the records the tray reads (Status, Event and
// their parts), with the reader's defaults and error texts.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/msg.hpp"

namespace vond::service {

enum class DetectionAction { Alert, Quarantine, Ask };  // "alert", "quarantine", "ask"

struct MailStatus {
  bool enabled = false;
  std::vector<std::string> clients;
  uint64_t messages = 0;
  uint64_t alerts = 0;
  uint64_t last_scan = 0;
  friend bool operator==(const MailStatus&, const MailStatus&) = default;
};

struct ScanProgress {
  std::string target;  // a path, or "@key" for a catalog label
  uint64_t total = 0;
  uint64_t done = 0;
  uint64_t found = 0;
  std::string current;
  uint64_t started = 0;
  friend bool operator==(const ScanProgress&, const ScanProgress&) = default;
};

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
