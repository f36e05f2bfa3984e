/*
 * Converts Request values to one line of JSON and reads them back from parsed JSON, with every
 * step driven by the rows of kRequests and kScanTargets. For writing, write_request calls
 * write_tagged. That turns the variant's index into a compile-time row, and write_row opens the
 * object with the tag, writes each field through the write_value overload its codec selects, and
 * closes it. For reading, request_from_json calls read_tagged. find_tag locates the tag in an
 * object key or the first array element, then read_row fills a default-built struct through
 * read_variant_fields and read_field_at. A nested scan target recurses through the
 * wire::read_value overload for Tagged defined below.
 */
#include "service/request.hpp"

#include <charconv>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "base/text.hpp"
#include "service/wire_read.hpp"

namespace vond::service {

namespace {

// read_tag returns the first name that matches, so a repeated wire name would leave the later row
// unreachable by name.
static_assert(wire::distinct_names(kRequests) && wire::distinct_names(kScanTargets));

// The only error text write_request can return.
constexpr std::string_view kInvalidPath = "path contains invalid UTF-8 characters";

using wire::kIsOptional;
using wire::with_position;

// ---------------------------------------------------------------------------------------------
// Writing

class Writer {
 public:
  Writer() { out_.reserve(128); }

  // Writes `{"tag_key":"tag"` and leaves the object open. Every later key() begins with a comma,
  // which is why the tag must be written first: open("cmd","status") followed by close() gives
  // {"cmd":"status"}.
  void open(std::string_view tag_key, std::string_view tag) {
    out_ += "{\"";
    out_ += tag_key;
    out_ += "\":";
    append_json_string(out_, tag);
  }
  // Keys come from the tables' field specs and are appended as they stand, without passing through
  // append_json_string.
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
    // The largest uint64_t has 20 decimal digits, so 24 bytes always fit. r.ptr marks the end of
    // the digits, so 1500 appends exactly "1500".
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }
  bool path(std::string_view k, std::string_view v) {
    // Returns false before writing anything, including the key, so the caller can stop at this
    // field.
    if (!is_valid_utf8(v)) return false;
    text(k, v);
    return true;
  }
  void close() { out_ += '}'; }
  std::string& out() { return out_; }

 private:
  std::string out_;
};

template <const auto& table>
bool write_tagged(Writer& w, const wire::VariantOf<table>& value);
template <const auto& table>
ReadResult<wire::VariantOf<table>> read_tagged(const Json& v);

}  // namespace

namespace wire {
// Beside the other codecs' readers, where the field reader finds it.
template <const auto& table>
ReadResult<void> read_value(Tagged<table>, const Json& v, VariantOf<table>& into) {
  // Declared in namespace wire so that read_field_at's unqualified read_value call finds it for
  // Tagged fields. store assigns into only when the read succeeds.
  return store(read_tagged<table>(v), into);
}
}  // namespace wire

namespace {

// A field's key and value.
bool write_value(Writer& w, std::string_view key, wire::U64, uint64_t v) {
  w.number(key, v);
  return true;
}
bool write_value(Writer& w, std::string_view key, wire::Bool, bool v) {
  w.key(key);
  w.out() += v ? "true" : "false";
  return true;
}
bool write_value(Writer& w, std::string_view key, wire::Text, const std::string& v) {
  w.text(key, v);
  return true;
}
// The only overload that can fail. Every other codec always returns true.
bool write_value(Writer& w, std::string_view key, wire::Path, const std::string& v) { return w.path(key, v); }
template <const auto& names, wire::Tag tag, class E>
  requires std::is_enum_v<E>
bool write_value(Writer& w, std::string_view key, wire::OneOf<names, tag>, E v) {
  // The enum's value is the position in names, so Decision::Delete writes "decision":"delete".
  w.text(key, names[static_cast<size_t>(v)]);
  return true;
}
template <const auto& table>
bool write_value(Writer& w, std::string_view key, wire::Tagged<table>, const wire::VariantOf<table>& v) {
  // The nested value is a full tagged object, for example
  // {"cmd":"scan_start","target":{"kind":"path","path":"/x"}}.
  w.key(key);
  return write_tagged<table>(w, v);
}

template <class S, class V, class Codec>
bool write_field(Writer& w, const wire::Field<S, V, Codec>& field, const S& record) {
  const V& value = record.*field.member;
  if constexpr (kIsOptional<V>) {
    if (!value) {
      // Unset::Null writes the key with null, so an Events request with no limit gives
      // {"cmd":"events","limit":null}. Unset::LeftOut writes nothing for the field.
      if (field.unset == wire::Unset::Null) {
        w.key(field.spec.key);
        w.out() += "null";
      }
      return true;
    }
    return write_value(w, field.spec.key, Codec{}, *value);
  } else {
    return write_value(w, field.spec.key, Codec{}, value);
  }
}

// The tag first, then the fields in row order.
template <const auto& table, size_t I>
bool write_row(Writer& w, const wire::VariantOf<table>& value) {
  const auto& row = std::get<I>(table.rows);
  const auto& record = std::get<I>(value);
  w.open(table.tag_key, row.name);
  // The && fold stops at the first field that fails. The object is then left unclosed, and
  // write_request discards the text.
  bool ok = std::apply([&](const auto&... field) { return (write_field(w, field, record) && ...); }, row.fields);
  if (ok) w.close();
  return ok;
}

template <const auto& table>
bool write_tagged(Writer& w, const wire::VariantOf<table>& value) {
  bool ok = false;
  with_position<table.size>(value.index(), [&](auto i) { ok = write_row<table, decltype(i)::value>(w, value); });
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Reading

using FieldReader = std::function<ReadResult<void>(size_t, const Json&)>;

// The variant's name in reading errors: its wire name in CamelCase ("quarantine_list" is
// QuarantineList).
std::string variant_name(std::string_view wire_name) {
  std::string out;
  bool word_start = true;
  for (char c : wire_name) {
    if (c == '_') {
      word_start = true;
      continue;
    }
    // Only a lowercase ASCII letter at the start of a word is raised, and underscores are dropped:
    // "update_now" becomes "UpdateNow".
    out += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = false;
  }
  return out;
}

// The fields of one variant, given either as the object the tag came from (other keys, the tag
// included, are ignored) or as the elements after the tag. In the object form Optional and
// Defaulted fields may be absent; in the array form only Defaulted ones may be missing.
ReadResult<void> read_variant_fields(const Json& value, std::string_view enum_name, std::string_view wire_name,
                                     std::span<const FieldSpec> fields, const FieldReader& on_field) {
  if (!value.is_array()) {
    // A row with no fields accepts any object, because find_tag has already checked the value's
    // type.
    if (fields.empty()) return {};
    return read_record(value, variant_name(wire_name), fields, on_field);
  }
  const auto& items = value.as_array();
  // find_tag refuses an empty array, so items holds at least the tag. For ["pause", 5], given is
  // 1.
  const size_t given = items.size() - 1;  // the first element is the tag
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i >= given) {
      // Missing trailing fields pass only when they are Defaulted. ["set_option"] reads with
      // mail_protection unset, but ["pause"] fails expecting "struct variant Request::Pause with 1
      // element".
      if (fields[i].presence == Presence::Defaulted) continue;
      std::string expected = "struct variant " + std::string(enum_name) + "::" + variant_name(wire_name) + " with " +
                             std::to_string(fields.size()) + (fields.size() == 1 ? " element" : " elements");
      return err(invalid_length(given, expected));
    }
    auto r = on_field(i, items[i + 1]);
    if (!r) return r;
  }
  // Extra elements are checked only after every field has been read, so a field's own error is
  // reported first. ["status", 1] fails with invalid_length(1, "0 elements in sequence").
  if (given > fields.size()) {
    std::string expected =
        std::to_string(fields.size()) + (fields.size() == 1 ? " element in sequence" : " elements in sequence");
    return err(invalid_length(given, expected));
  }
  return {};
}

// The tag of an internally tagged value: the string naming a variant, or (when positions are
// allowed) its position as an integer.
ReadResult<size_t> read_tag(const Json& v, std::span<const std::string_view> names, bool by_position) {
  if (v.is_string()) {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == v.as_string()) return i;
    return err(unknown_variant(v.as_string(), names, &v));
  }
  // Positions are accepted only for NameOrPosition tables and only as Kind::Uint values. With
  // kScanTargets, {"kind":1} selects mail. Negative or other values fall through to invalid_type.
  if (by_position && v.kind() == Json::Kind::Uint) {
    if (v.as_uint() < names.size()) return static_cast<size_t>(v.as_uint());
    return err(invalid_value(v, "variant index 0 <= i < " + std::to_string(names.size())));
  }
  return err(invalid_type(v, "variant identifier"));
}

// Finds the tag of an object (entries in order, a repeated tag refused) or an array (first
// element). Fails as the enumeration's reader does.
ReadResult<size_t> find_tag(const Json& v, std::string_view tag_key, std::string_view enum_name,
                            std::span<const std::string_view> names, bool by_position) {
  if (v.is_object()) {
    std::optional<size_t> found;
    // The loop keeps scanning after a match so that a second tag key is refused. An invalid first
    // tag returns its own error before any duplicate is seen.
    for (const auto& [key, value] : v.as_object()) {
      if (key != tag_key) continue;
      if (found) return err(duplicate_field(tag_key, &value));
      auto r = read_tag(value, names, by_position);
      if (!r) return r;
      found = *r;
    }
    if (!found) return err(missing_field(tag_key, &v));
    return *found;
  }
  if (v.is_array()) {
    if (v.as_array().empty()) return err(missing_field(tag_key, &v));
    return read_tag(v.as_array().front(), names, by_position);
  }
  return err(invalid_type(v, "internally tagged enum " + std::string(enum_name)));
}

template <const auto& table, size_t I>
ReadResult<wire::VariantOf<table>> read_row(const Json& v) {
  constexpr const auto& row = std::get<I>(table.rows);
  static constexpr auto specs = wire::field_specs(row);
  // Built with value-initialization, so fields left absent keep the struct's defaults, such as
  // Pause::minutes = 0.
  typename std::remove_cvref_t<decltype(row)>::Type record{};
  auto r = read_variant_fields(v, table.name, row.name, specs,
                               [&](size_t at, const Json& f) { return wire::read_field_at(row, at, f, record); });
  if (!r) return err(std::move(r).error());
  // in_place_index selects the alternative by its row position.
  return wire::VariantOf<table>(std::in_place_index<I>, std::move(record));
}

template <const auto& table>
ReadResult<wire::VariantOf<table>> read_tagged(const Json& v) {
  static constexpr auto names = table.names();
  auto tag = find_tag(v, table.tag_key, table.name, names, table.tag == wire::Tag::NameOrPosition);
  if (!tag) return err(std::move(tag).error());
  std::optional<ReadResult<wire::VariantOf<table>>> out;
  // find_tag only returns indices below names.size(), so the lambda always runs once and *out is
  // always engaged.
  with_position<table.size>(*tag, [&](auto i) { out.emplace(read_row<table, decltype(i)::value>(v)); });
  return std::move(*out);
}

}  // namespace

Result<std::string, std::string> write_request(const Request& request) {
  Writer w;
  // A failed write discards the Writer's partial text.
  if (!write_tagged<kRequests>(w, request)) return err(std::string(kInvalidPath));
  return std::move(w.out());
}

ReadResult<Request> request_from_json(const Json& value) {
  auto r = read_tagged<kRequests>(value);
  if (r) return r;
  // The value has been parsed already: its reading failures name no place in a text.
  ReadError e = std::move(r).error();
  // Zeroed so that ReadError::text() carries the reader's message without a position.
  e.line = 0;
  e.column = 0;
  return err(std::move(e));
}

}  // namespace vond::service
