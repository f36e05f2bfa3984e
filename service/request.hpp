#pragma once
// Orders to the Vond service: the requests, their exact one-line JSON form, and the reader of
// requests that come from the page. kRequests is the one list of requests: the Request variant,
// the wire names, the reading and the writing all come from its rows.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/result.hpp"
#include "service/wire_table.hpp"

namespace vond::service {

// The user's choice for a detection; on the wire the name at its position.
enum class Decision { Allow, Delete, Keep };
inline constexpr std::array<std::string_view, 3> kDecisionNames = {"allow", "delete", "keep"};
static_assert(static_cast<size_t>(Decision::Keep) + 1 == kDecisionNames.size());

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
// What scan_start scans, tagged by "kind" (which may also give the position).
inline constexpr auto kScanTargets = wire::table(
    "kind", "ScanTarget", wire::Tag::NameOrPosition,
    wire::row<target::Path>("path", wire::required<wire::Path>("path", &target::Path::path),
                            wire::optional<wire::Text>("label", &target::Path::label, wire::Unset::LeftOut)),
    wire::row<target::Mail>("mail"),
    wire::row<target::Full>("full"));
using ScanTarget = wire::VariantOf<kScanTargets>;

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

// The requests, tagged by "cmd", in wire order: a row's place is the request's position and the
// order of the names in the unknown-command text; fields are written in row order.
inline constexpr auto kRequests = wire::table(
    "cmd", "Request", wire::Tag::NameOnly,
    wire::row<req::Status>("status"),
    wire::row<req::Events>("events", wire::optional<wire::U64>("limit", &req::Events::limit, wire::Unset::Null)),
    wire::row<req::Pending>("pending"),
    wire::row<req::QuarantineList>("quarantine_list"),
    wire::row<req::Decide>("decide", wire::required<wire::Text>("id", &req::Decide::id),
                           wire::required<wire::OneOf<kDecisionNames>>("decision", &req::Decide::decision)),
    wire::row<req::Scan>("scan", wire::required<wire::Path>("path", &req::Scan::path)),
    wire::row<req::UpdateNow>("update_now"),
    wire::row<req::Pause>("pause", wire::required<wire::U64>("minutes", &req::Pause::minutes)),
    wire::row<req::Resume>("resume"),
    wire::row<req::ScanStart>("scan_start",
                              wire::required<wire::Tagged<kScanTargets>>("target", &req::ScanStart::target)),
    wire::row<req::ScanCancel>("scan_cancel"),
    wire::row<req::MailAlerts>("mail_alerts"),
    wire::row<req::MailDismiss>("mail_dismiss", wire::required<wire::Text>("id", &req::MailDismiss::id)),
    wire::row<req::SetOption>("set_option",
                              wire::defaulted<wire::Bool>("mail_protection", &req::SetOption::mail_protection)));

using Request = wire::VariantOf<kRequests>;

// One line of compact JSON, "cmd" first, without the line feed. Fails only for a path that is not
// valid UTF-8, with "path contains invalid UTF-8 characters".
Result<std::string, std::string> write_request(const Request& request);

// Reads a request sent by the page: an object tagged by "cmd" (the tag anywhere, other keys
// ignored), or an array of the tag followed by the fields in order. The value is already parsed,
// so failures carry no position: ReadError::text() is the reader's message alone.
ReadResult<Request> request_from_json(const Json& value);

}  // namespace vond::service
