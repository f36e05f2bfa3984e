#include "service/records.hpp"

#include <array>
#include <unordered_map>

namespace vond::service {

namespace {

template <class T>
ReadResult<void> store(ReadResult<T> r, T& into) {
  if (!r) return err(std::move(r).error());
  into = std::move(r).value();
  return {};
}

template <class T>
ReadResult<T> finish(ReadResult<void> r, T value) {
  if (!r) return err(std::move(r).error());
  return value;
}

ReadResult<std::optional<uint64_t>> read_optional_u64(const Json& v) {
  return read_optional<uint64_t>(v, read_u64);
}
ReadResult<std::optional<std::string>> read_optional_string(const Json& v) {
  return read_optional<std::string>(v, read_string);
}
ReadResult<std::optional<std::string>> read_optional_path(const Json& v) {
  return read_optional<std::string>(v, read_path);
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
  static constexpr std::array<std::string_view, 3> names = {"alert", "quarantine", "ask"};
  auto r = read_unit_variant(v, names);
  if (!r) return err(std::move(r).error());
  return static_cast<DetectionAction>(*r);
}

ReadResult<MailStatus> mail_status_from_json(const Json& v) {
  static constexpr std::array<FieldSpec, 5> fields{{{"enabled", Presence::Required},
                                                    {"clients", Presence::Required},
                                                    {"messages", Presence::Required},
                                                    {"alerts", Presence::Required},
                                                    {"last_scan", Presence::Required}}};
  MailStatus m;
  auto r = read_record(v, "MailStatus", fields, [&](size_t i, const Json& f) -> ReadResult<void> {
    switch (i) {
      case 0: return store(read_bool(f), m.enabled);
      case 1: return store(read_string_list(f), m.clients);
      case 2: return store(read_u64(f), m.messages);
      case 3: return store(read_u64(f), m.alerts);
      default: return store(read_u64(f), m.last_scan);
    }
  });
  return finish(std::move(r), std::move(m));
}

ReadResult<std::optional<ScanProgress>> scan_progress_from_json(const Json& v) {
  if (v.is_null()) return std::optional<ScanProgress>();
  static constexpr std::array<FieldSpec, 6> fields{{{"target", Presence::Required},
                                                    {"total", Presence::Required},
                                                    {"done", Presence::Required},
                                                    {"found", Presence::Required},
                                                    {"current", Presence::Required},
                                                    {"started", Presence::Required}}};
  ScanProgress s;
  auto r = read_record(v, "ScanProgress", fields, [&](size_t i, const Json& f) -> ReadResult<void> {
    switch (i) {
      case 0: return store(read_string(f), s.target);
      case 1: return store(read_u64(f), s.total);
      case 2: return store(read_u64(f), s.done);
      case 3: return store(read_u64(f), s.found);
      case 4: return store(read_string(f), s.current);
      default: return store(read_u64(f), s.started);
    }
  });
  return finish(std::move(r), std::optional<ScanProgress>(std::move(s)));
}

ReadResult<Status> status_from_json(const Json& v) {
  static constexpr std::array<FieldSpec, 20> fields{{{"version", Presence::Required},
                                                     {"platform", Presence::Required},
                                                     {"service", Presence::Required},
                                                     {"uptime_secs", Presence::Required},
                                                     {"definitions_version", Presence::Required},
                                                     {"hashes", Presence::Required},
                                                     {"rules", Presence::Required},
                                                     {"domains", Presence::Required},
                                                     {"action", Presence::Required},
                                                     {"watched", Presence::Required},
                                                     {"files_scanned", Presence::Required},
                                                     {"threats_found", Presence::Required},
                                                     {"quarantined", Presence::Required},
                                                     {"pending", Presence::Required},
                                                     {"last_update_check", Presence::Required},
                                                     {"last_update_error", Presence::Optional},
                                                     {"paused_until", Presence::Optional},
                                                     {"mail", Presence::Defaulted},
                                                     {"scan", Presence::Optional},
                                                     {"last_scan", Presence::Optional}}};
  Status s;
  auto r = read_record(v, "Status", fields, [&](size_t i, const Json& f) -> ReadResult<void> {
    switch (i) {
      case 0: return store(read_string(f), s.version);
      case 1: return store(read_string(f), s.platform);
      case 2: return store(read_bool(f), s.service);
      case 3: return store(read_u64(f), s.uptime_secs);
      case 4: return store(read_u64(f), s.definitions_version);
      case 5: return store(read_u64(f), s.hashes);
      case 6: return store(read_u64(f), s.rules);
      case 7: return store(read_u64(f), s.domains);
      case 8: return store(detection_action_from_json(f), s.action);
      case 9: return store(read_string_list(f, /*paths=*/true), s.watched);
      case 10: return store(read_u64(f), s.files_scanned);
      case 11: return store(read_u64(f), s.threats_found);
      case 12: return store(read_u64(f), s.quarantined);
      case 13: return store(read_u64(f), s.pending);
      case 14: return store(read_u64(f), s.last_update_check);
      case 15: return store(read_optional_string(f), s.last_update_error);
      case 16: return store(read_optional_u64(f), s.paused_until);
      case 17: return store(mail_status_from_json(f), s.mail);
      case 18: return store(scan_progress_from_json(f), s.scan);
      default: return store(read_optional_u64(f), s.last_scan);
    }
  });
  return finish(std::move(r), std::move(s));
}

ReadResult<std::optional<MailInfo>> mail_info_from_json(const Json& v) {
  if (v.is_null()) return std::optional<MailInfo>();
  static constexpr std::array<FieldSpec, 7> fields{{{"from", Presence::Required},
                                                    {"subject", Presence::Required},
                                                    {"date", Presence::Optional},
                                                    {"message_id", Presence::Defaulted},
                                                    {"attachment", Presence::Defaulted},
                                                    {"in_mailbox", Presence::Defaulted},
                                                    {"offset", Presence::Optional}}};
  MailInfo m;
  auto r = read_record(v, "MailInfo", fields, [&](size_t i, const Json& f) -> ReadResult<void> {
    switch (i) {
      case 0: return store(read_string(f), m.from);
      case 1: return store(read_string(f), m.subject);
      case 2: return store(read_optional<int64_t>(f, read_i64), m.date);
      case 3: return store(read_string(f), m.message_id);
      case 4: return store(read_string(f), m.attachment);
      case 5: return store(read_bool(f), m.in_mailbox);
      default: return store(read_optional_u64(f), m.offset);
    }
  });
  return finish(std::move(r), std::optional<MailInfo>(std::move(m)));
}

ReadResult<Event> event_from_json(const Json& v) {
  static constexpr std::array<FieldSpec, 12> fields{{{"id", Presence::Required},
                                                     {"time", Presence::Required},
                                                     {"kind", Presence::Required},
                                                     {"source", Presence::Required},
                                                     {"message", Presence::Required},
                                                     {"code", Presence::Optional},
                                                     {"args", Presence::Defaulted},
                                                     {"path", Presence::Optional},
                                                     {"threat", Presence::Optional},
                                                     {"action", Presence::Optional},
                                                     {"mail", Presence::Optional},
                                                     {"quarantine_id", Presence::Optional}}};
  Event e;
  auto r = read_record(v, "Event", fields, [&](size_t i, const Json& f) -> ReadResult<void> {
    switch (i) {
      case 0: return store(read_u64(f), e.id);
      case 1: return store(read_u64(f), e.time);
      case 2: return store(read_string(f), e.kind);
      case 3: return store(read_string(f), e.source);
      case 4: return store(read_string(f), e.message);
      case 5: return store(read_optional_string(f), e.code);
      case 6: return store(read_string_map(f), e.args);
      case 7: return store(read_optional_path(f), e.path);
      case 8: return store(read_optional_string(f), e.threat);
      case 9: return store(read_optional_string(f), e.action);
      case 10: return store(mail_info_from_json(f), e.mail);
      default: return store(read_optional_string(f), e.quarantine_id);
    }
  });
  return finish(std::move(r), std::move(e));
}

namespace {

// A message read straight from the reply text ends after its code and arguments: a third array
// element is reported where it stands, as characters that should not be there.
ReadResult<std::optional<Msg>> read_error_msg(const Json& v, bool from_text) {
  if (from_text && v.is_array() && v.as_array().size() > 2) {
    const auto& items = v.as_array();
    Json head(Json::Array(items.begin(), items.begin() + 2));
    head.set_position(v.line(), v.column());
    auto m = msg_from_json(head);
    if (!m) return err(std::move(m).error());
    return err(ReadError{"trailing characters", items[2].line(), items[2].column()});
  }
  return read_optional<Msg>(v, msg_from_json);
}

// Reads the reply without copying data; `data_at` points into v (or stays null when absent).
ReadResult<Response> read_response(const Json& v, const Json*& data_at, bool from_text) {
  static constexpr std::array<FieldSpec, 4> fields{{{"ok", Presence::Required},
                                                    {"data", Presence::Defaulted},
                                                    {"error", Presence::Optional},
                                                    {"error_msg", Presence::Optional}}};
  Response resp;
  data_at = nullptr;
  auto r = read_record(v, "Response", fields, [&](size_t i, const Json& f) -> ReadResult<void> {
    switch (i) {
      case 0: return store(read_bool(f), resp.ok);
      case 1: data_at = &f; return {};
      case 2: return store(read_optional_string(f), resp.error);
      default: return store(read_error_msg(f, from_text), resp.error_msg);
    }
  });
  return finish(std::move(r), std::move(resp));
}

}  // namespace

ReadResult<Response> response_from_json(const Json& v) {
  const Json* data_at = nullptr;
  auto r = read_response(v, data_at, /*from_text=*/false);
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
  auto r = read_response(*parsed, data_at, /*from_text=*/true);
  if (!r) return r;
  if (data_at) {
    // The parsed line is ours: take data out of it rather than copying a large answer.
    r->data = std::move(*const_cast<Json*>(data_at));
    merge_duplicate_keys(r->data);
  }
  return r;
}

}  // namespace vond::service
