#include "service/request.hpp"

#include <array>
#include <charconv>
#include <functional>
#include <initializer_list>
#include <type_traits>

#include "base/paths.hpp"

namespace vond::service {

namespace {

// Wire names and variant names, both in declaration order.
constexpr std::array<std::string_view, 14> kCommandNames = {
    "status", "events",     "pending",     "quarantine_list", "decide",      "scan",       "update_now",
    "pause",  "resume",     "scan_start",  "scan_cancel",     "mail_alerts", "mail_dismiss", "set_option"};
constexpr std::array<std::string_view, 14> kVariantNames = {
    "Status", "Events",    "Pending",   "QuarantineList", "Decide",     "Scan",        "UpdateNow",
    "Pause",  "Resume",    "ScanStart", "ScanCancel",     "MailAlerts", "MailDismiss", "SetOption"};
constexpr std::array<std::string_view, 3> kTargetNames = {"path", "mail", "full"};
constexpr std::array<std::string_view, 3> kDecisionNames = {"allow", "delete", "keep"};

static_assert(std::variant_size_v<Request> == kCommandNames.size());
static_assert(std::variant_size_v<ScanTarget> == kTargetNames.size());

constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

// ---------------------------------------------------------------------------------------------
// Writing

class Writer {
 public:
  Writer() { out_.reserve(128); }

  void open(std::string_view tag_key, std::string_view tag) {
    out_ += "{\"";
    out_ += tag_key;
    out_ += "\":";
    append_json_string(out_, tag);
  }
  void key(std::string_view k) {
    out_ += ",\"";
    out_ += k;
    out_ += "\":";
  }
  void text(std::string_view k, std::string_view v) {
    key(k);
    append_json_string(out_, v);
  }
  void number(std::string_view k, uint64_t v) {
    key(k);
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }
  bool path(std::string_view k, std::string_view v) {
    if (!is_valid_utf8(v)) return false;
    text(k, v);
    return true;
  }
  void close() { out_ += '}'; }
  std::string& out() { return out_; }

 private:
  std::string out_;
};

bool write_target(Writer& w, const ScanTarget& target) {
  w.open("kind", kTargetNames[target.index()]);
  if (const auto* p = std::get_if<target::Path>(&target)) {
    if (!w.path("path", p->path)) return false;
    if (p->label) w.text("label", *p->label);
  }
  w.close();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Reading

using FieldReader = std::function<ReadResult<void>(size_t, const Json&)>;

// The fields of one variant, given either as the object the tag came from (other keys, the tag
// included, are ignored) or as the elements after the tag. In the object form Optional and
// Defaulted fields may be absent; in the array form only Defaulted ones may be missing.
ReadResult<void> read_variant_fields(const Json& value, bool array_form, std::string_view enum_name,
                                     std::string_view variant, std::span<const FieldSpec> fields,
                                     const FieldReader& on_field) {
  if (!array_form) {
    if (fields.empty()) return {};
    return read_record(value, variant, fields, on_field);
  }
  const auto& items = value.as_array();
  const size_t given = items.size() - 1;  // the first element is the tag
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i >= given) {
      if (fields[i].presence == Presence::Defaulted) continue;
      std::string expected = "struct variant " + std::string(enum_name) + "::" + std::string(variant) + " with " +
                             std::to_string(fields.size()) + (fields.size() == 1 ? " element" : " elements");
      return err(invalid_length(given, expected));
    }
    auto r = on_field(i, items[i + 1]);
    if (!r) return r;
  }
  if (given > fields.size()) {
    std::string expected =
        std::to_string(fields.size()) + (fields.size() == 1 ? " element in sequence" : " elements in sequence");
    return err(invalid_length(given, expected));
  }
  return {};
}

template <class T>
ReadResult<void> store(ReadResult<T> r, T& into) {
  if (!r) return err(std::move(r).error());
  into = std::move(r).value();
  return {};
}

ReadResult<Decision> read_decision(const Json& v) {
  auto r = read_unit_variant(v, kDecisionNames, /*by_index=*/true);
  if (!r) return err(std::move(r).error());
  return static_cast<Decision>(*r);
}

// The tag of an internally tagged value: the string naming a variant, or (for `kind`) its
// position as an integer.
ReadResult<size_t> read_tag(const Json& v, std::span<const std::string_view> names, bool by_index) {
  if (v.is_string()) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == v.as_string()) return i;
    return err(unknown_variant(v.as_string(), names, &v));
  }
  if (by_index && v.kind() == Json::Kind::Uint) {
    if (v.as_uint() < names.size()) return static_cast<size_t>(v.as_uint());
    return err(invalid_value(v, "variant index 0 <= i < " + std::to_string(names.size())));
  }
  return err(invalid_type(v, "variant identifier"));
}

// Finds the tag of an object (entries in order, a repeated tag refused) or an array (first
// element). Fails as the enumeration's reader does.
ReadResult<size_t> find_tag(const Json& v, std::string_view tag_key, std::string_view expecting,
                            std::span<const std::string_view> names, bool by_index) {
  if (v.is_object()) {
    std::optional<size_t> found;
    for (const auto& [key, value] : v.as_object()) {
      if (key != tag_key) continue;
      if (found) return err(duplicate_field(tag_key, &value));
      auto r = read_tag(value, names, by_index);
      if (!r) return r;
      found = *r;
    }
    if (!found) return err(missing_field(tag_key, &v));
    return *found;
  }
  if (v.is_array()) {
    if (v.as_array().empty()) return err(missing_field(tag_key, &v));
    return read_tag(v.as_array().front(), names, by_index);
  }
  return err(invalid_type(v, expecting));
}

ReadResult<ScanTarget> read_target(const Json& v) {
  auto tag = find_tag(v, "kind", "internally tagged enum ScanTarget", kTargetNames, /*by_index=*/true);
  if (!tag) return err(std::move(tag).error());
  switch (*tag) {
    case 0: {
      static constexpr std::array<FieldSpec, 2> fields{{{"path", Presence::Required},
                                                        {"label", Presence::Optional}}};
      target::Path p;
      auto r = read_variant_fields(v, v.is_array(), "ScanTarget", "Path", fields,
                                   [&](size_t i, const Json& f) -> ReadResult<void> {
                                     if (i == 0) return store(read_path(f), p.path);
                                     return store(read_optional<std::string>(f, read_string), p.label);
                                   });
      if (!r) return err(std::move(r).error());
      return ScanTarget(std::move(p));
    }
    case 1:
    case 2: {
      auto r = read_variant_fields(v, v.is_array(), "ScanTarget", *tag == 1 ? "Mail" : "Full", {}, {});
      if (!r) return err(std::move(r).error());
      return *tag == 1 ? ScanTarget(target::Mail{}) : ScanTarget(target::Full{});
    }
  }
  return err(ReadError{"unreachable"});
}

ReadResult<Request> read_command(const Json& v, size_t index) {
  const bool array_form = v.is_array();
  auto fields_of = [&](std::span<const FieldSpec> fields, const FieldReader& on_field) {
    return read_variant_fields(v, array_form, "Request", kVariantNames[index], fields, on_field);
  };
  auto done = [](ReadResult<void> r, Request req) -> ReadResult<Request> {
    if (!r) return err(std::move(r).error());
    return req;
  };
  switch (index) {
    case 0: return done(fields_of({}, {}), req::Status{});
    case 1: {
      static constexpr std::array<FieldSpec, 1> fields{{{"limit", Presence::Optional}}};
      req::Events e;
      auto r = fields_of(fields, [&](size_t, const Json& f) { return store(read_optional<uint64_t>(f, read_u64), e.limit); });
      return done(std::move(r), e);
    }
    case 2: return done(fields_of({}, {}), req::Pending{});
    case 3: return done(fields_of({}, {}), req::QuarantineList{});
    case 4: {
      static constexpr std::array<FieldSpec, 2> fields{{{"id", Presence::Required},
                                                        {"decision", Presence::Required}}};
      req::Decide d;
      auto r = fields_of(fields, [&](size_t i, const Json& f) -> ReadResult<void> {
        if (i == 0) return store(read_string(f), d.id);
        return store(read_decision(f), d.decision);
      });
      return done(std::move(r), std::move(d));
    }
    case 5: {
      static constexpr std::array<FieldSpec, 1> fields{{{"path", Presence::Required}}};
      req::Scan s;
      auto r = fields_of(fields, [&](size_t, const Json& f) { return store(read_path(f), s.path); });
      return done(std::move(r), std::move(s));
    }
    case 6: return done(fields_of({}, {}), req::UpdateNow{});
    case 7: {
      static constexpr std::array<FieldSpec, 1> fields{{{"minutes", Presence::Required}}};
      req::Pause p;
      auto r = fields_of(fields, [&](size_t, const Json& f) { return store(read_u64(f), p.minutes); });
      return done(std::move(r), p);
    }
    case 8: return done(fields_of({}, {}), req::Resume{});
    case 9: {
      static constexpr std::array<FieldSpec, 1> fields{{{"target", Presence::Required}}};
      req::ScanStart s;
      auto r = fields_of(fields, [&](size_t, const Json& f) { return store(read_target(f), s.target); });
      return done(std::move(r), std::move(s));
    }
    case 10: return done(fields_of({}, {}), req::ScanCancel{});
    case 11: return done(fields_of({}, {}), req::MailAlerts{});
    case 12: {
      static constexpr std::array<FieldSpec, 1> fields{{{"id", Presence::Required}}};
      req::MailDismiss m;
      auto r = fields_of(fields, [&](size_t, const Json& f) { return store(read_string(f), m.id); });
      return done(std::move(r), std::move(m));
    }
    case 13: {
      static constexpr std::array<FieldSpec, 1> fields{{{"mail_protection", Presence::Defaulted}}};
      req::SetOption s;
      auto r = fields_of(fields, [&](size_t, const Json& f) {
        return store(read_optional<bool>(f, read_bool), s.mail_protection);
      });
      return done(std::move(r), s);
    }
  }
  return err(ReadError{"unreachable"});
}

}  // namespace

Result<std::string, std::string> write_request(const Request& request) {
  Writer w;
  w.open("cmd", kCommandNames[request.index()]);
  bool ok = std::visit(
      [&](const auto& r) -> bool {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, req::Events>) {
          if (r.limit) {
            w.number("limit", *r.limit);
          } else {
            w.key("limit");
            w.out() += "null";
          }
        } else if constexpr (std::is_same_v<T, req::Decide>) {
          w.text("id", r.id);
          w.text("decision", kDecisionNames[static_cast<size_t>(r.decision)]);
        } else if constexpr (std::is_same_v<T, req::Scan>) {
          return w.path("path", r.path);
        } else if constexpr (std::is_same_v<T, req::Pause>) {
          w.number("minutes", r.minutes);
        } else if constexpr (std::is_same_v<T, req::ScanStart>) {
          w.key("target");
          return write_target(w, r.target);
        } else if constexpr (std::is_same_v<T, req::MailDismiss>) {
          w.text("id", r.id);
        } else if constexpr (std::is_same_v<T, req::SetOption>) {
          if (r.mail_protection) {
            w.key("mail_protection");
            w.out() += *r.mail_protection ? "true" : "false";
          }
        }
        return true;
      },
      request);
  if (!ok) return err(std::string(kInvalidPath));
  w.close();
  return std::move(w.out());
}

ReadResult<Request> request_from_json(const Json& value) {
  auto read = [&]() -> ReadResult<Request> {
    auto tag = find_tag(value, "cmd", "internally tagged enum Request", kCommandNames, /*by_index=*/false);
    if (!tag) return err(std::move(tag).error());
    return read_command(value, *tag);
  };
  auto r = read();
  if (r) return r;
  // The value has been parsed already: its reading failures name no place in a text.
  ReadError e = std::move(r).error();
  e.line = 0;
  e.column = 0;
  return err(std::move(e));
}

}  // namespace vond::service
