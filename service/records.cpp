#include "service/records.hpp"

#include <unordered_map>

#include "service/wire_read.hpp"

namespace vond::service {

namespace {

template <class T>
ReadResult<T> finish(ReadResult<void> r, T value) {
  if (!r) return err(std::move(r).error());
  return value;
}

bool has_repeated_key(const Json::Object& members) {
  // Records are small: compare pairwise below a few dozen keys, hash above.
  if (members.size() <= 32) {
    for (size_t i = 1; i < members.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (members[i].first == members[j].first) return true;
    return false;
  }
  std::unordered_map<std::string_view, bool> seen;
  seen.reserve(members.size());
  for (const auto& m : members)
    if (!seen.emplace(m.first, true).second) return true;
  return false;
}

// A reply's data keeps the first place and the last value of a key given twice, as any JSON
// object read without duplicate checks would.
void merge_duplicate_keys(Json& v) {
  if (v.is_array()) {
    for (auto& item : v.as_array()) merge_duplicate_keys(item);
    return;
  }
  if (!v.is_object()) return;
  auto& members = v.as_object();
  if (has_repeated_key(members)) {
    Json::Object merged;
    std::unordered_map<std::string, size_t> place;
    for (auto& [key, value] : members) {
      auto [it, fresh] = place.emplace(key, merged.size());
      if (fresh)
        merged.emplace_back(key, std::move(value));
      else
        merged[it->second].second = std::move(value);
    }
    members = std::move(merged);
  }
  for (auto& [key, value] : members) merge_duplicate_keys(value);
}

}  // namespace

ReadResult<DetectionAction> detection_action_from_json(const Json& v) {
  DetectionAction action{};
  auto r = wire::read_value(wire::OneOf<kDetectionActionNames, wire::Tag::NameOnly>{}, v, action);
  return finish(std::move(r), action);
}

ReadResult<MailStatus> mail_status_from_json(const Json& v) { return wire::read_as_record<kMailStatus>(v); }

ReadResult<std::optional<ScanProgress>> scan_progress_from_json(const Json& v) {
  return read_optional<ScanProgress>(v, wire::read_as_record<kScanProgress>);
}

ReadResult<Status> status_from_json(const Json& v) { return wire::read_as_record<kStatus>(v); }

ReadResult<std::optional<MailInfo>> mail_info_from_json(const Json& v) {
  return read_optional<MailInfo>(v, wire::read_as_record<kMailInfo>);
}

ReadResult<Event> event_from_json(const Json& v) { return wire::read_as_record<kEvent>(v); }

namespace {

// A message read straight from the reply text ends after its code and arguments: a third array
// element is reported where it stands, as characters that should not be there.
template <bool from_text>
ReadResult<Msg> read_error_msg(const Json& v) {
  if (from_text && v.is_array() && v.as_array().size() > 2) {
    const auto& items = v.as_array();
    Json head(Json::Array(items.begin(), items.begin() + 2));
    head.set_position(v.line(), v.column());
    auto m = msg_from_json(head);
    if (!m) return err(std::move(m).error());
    return err(ReadError{"trailing characters", items[2].line(), items[2].column()});
  }
  return msg_from_json(v);
}

// The reply line as read: data stays where it is in the parsed value (null when absent).
struct ReplyLine {
  bool ok = false;
  const Json* data = nullptr;
  std::optional<std::string> error;
  std::optional<Msg> error_msg;
};
template <bool from_text>
constexpr auto kReplyLine = wire::row<ReplyLine>(
    "Response",
    wire::required<wire::Bool>("ok", &ReplyLine::ok),
    wire::defaulted<wire::Raw>("data", &ReplyLine::data),
    wire::optional<wire::Text>("error", &ReplyLine::error),
    wire::optional<wire::ReadWith<read_error_msg<from_text>>>("error_msg", &ReplyLine::error_msg));

// Reads the reply without copying data; `data_at` points into v (or stays null when absent).
template <bool from_text>
ReadResult<Response> read_response(const Json& v, const Json*& data_at) {
  auto line = wire::read_as_record<kReplyLine<from_text>>(v);
  data_at = nullptr;
  if (!line) return err(std::move(line).error());
  data_at = line->data;
  Response resp;
  resp.ok = line->ok;
  resp.error = std::move(line->error);
  resp.error_msg = std::move(line->error_msg);
  return resp;
}

}  // namespace

ReadResult<Response> response_from_json(const Json& v) {
  const Json* data_at = nullptr;
  auto r = read_response</*from_text=*/false>(v, data_at);
  if (r && data_at) r->data = *data_at;
  return r;
}

ReadResult<Response> response_from_text(std::string_view text) {
  auto parsed = parse_json(text, JsonDuplicates::Keep);
  if (!parsed) {
    const auto& e = parsed.error();
    return err(ReadError{e.message, e.line, e.column});
  }
  const Json* data_at = nullptr;
  auto r = read_response</*from_text=*/true>(*parsed, data_at);
  if (!r) return r;
  if (data_at) {
    // The parsed line is ours: take data out of it rather than copying a large answer.
    r->data = std::move(*const_cast<Json*>(data_at));
    merge_duplicate_keys(r->data);
  }
  return r;
}

}  // namespace vond::service
