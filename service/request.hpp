#pragma once
// Orders to the Vond service: the fourteen requests, their exact one-line JSON form, and the
// reader of requests that come from the page.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/result.hpp"

namespace vond::service {

enum class Decision { Allow, Delete, Keep };  // "allow", "delete", "keep"

namespace target {
struct Path {
  std::string path;  // raw bytes
  std::optional<std::string> label;  // "@key" labels are catalog keys
  friend bool operator==(const Path&, const Path&) = default;
};
struct Mail {
  friend bool operator==(const Mail&, const Mail&) = default;
};
struct Full {
  friend bool operator==(const Full&, const Full&) = default;
};
}  // namespace target
// Tagged by "kind": "path", "mail", "full", in this order.
using ScanTarget = std::variant<target::Path, target::Mail, target::Full>;

namespace req {
struct Status { friend bool operator==(const Status&, const Status&) = default; };
struct Events { std::optional<uint64_t> limit; friend bool operator==(const Events&, const Events&) = default; };
struct Pending { friend bool operator==(const Pending&, const Pending&) = default; };
struct QuarantineList { friend bool operator==(const QuarantineList&, const QuarantineList&) = default; };
struct Decide {
  std::string id;
  Decision decision = Decision::Allow;
  friend bool operator==(const Decide&, const Decide&) = default;
};
struct Scan { std::string path; friend bool operator==(const Scan&, const Scan&) = default; };
struct UpdateNow { friend bool operator==(const UpdateNow&, const UpdateNow&) = default; };
struct Pause { uint64_t minutes = 0; friend bool operator==(const Pause&, const Pause&) = default; };
struct Resume { friend bool operator==(const Resume&, const Resume&) = default; };
struct ScanStart { ScanTarget target; friend bool operator==(const ScanStart&, const ScanStart&) = default; };
struct ScanCancel { friend bool operator==(const ScanCancel&, const ScanCancel&) = default; };
struct MailAlerts { friend bool operator==(const MailAlerts&, const MailAlerts&) = default; };
struct MailDismiss { std::string id; friend bool operator==(const MailDismiss&, const MailDismiss&) = default; };
struct SetOption {
  std::optional<bool> mail_protection;
  friend bool operator==(const SetOption&, const SetOption&) = default;
};
}  // namespace req

// Tagged by "cmd"; the alternatives' order is the wire order (positions 0 to 13).
using Request = std::variant<req::Status, req::Events, req::Pending, req::QuarantineList, req::Decide,
                             req::Scan, req::UpdateNow, req::Pause, req::Resume, req::ScanStart,
                             req::ScanCancel, req::MailAlerts, req::MailDismiss, req::SetOption>;

// One line of compact JSON, "cmd" first, without the line feed. Fails only for a path that is not
// valid UTF-8, with "path contains invalid UTF-8 characters".
Result<std::string, std::string> write_request(const Request& request);

// Reads a request sent by the page: an object tagged by "cmd" (the tag anywhere, other keys
// ignored), or an array of the tag followed by the fields in order. The value is already parsed,
// so failures carry no position: ReadError::text() is the reader's message alone.
ReadResult<Request> request_from_json(const Json& value);

}  // namespace vond::service
