/*
 * Reads typed values (integers, strings, booleans, lists, maps, unit variants and records) out of
 * a parsed Json tree, and builds the error messages for values that do not fit. Each error takes
 * its position from the Json node it concerns, using the line and column the parser stamped on it,
 * so the message points at the offending text. Every reader stops at the first mismatch.
 * read_record leaves each field's conversion to its on_field callback and checks only keys,
 * duplicates, presence and length.
 */
#include "base/json_read.hpp"

#include "base/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vond {

namespace {

// Only a given node lends its position; text() leaves out the position whenever line is 0, as it
// is for values built in code.
ReadError at_value(std::string message, const Json* at) {
  ReadError e{std::move(message)};
  if (at) {
    e.line = at->line();
    e.column = at->column();
  }
  return e;
}

}  // namespace

std::string ReadError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string describe_value(const Json& v) {
  switch (v.kind()) {
    case Json::Kind::Null: return "null";
    case Json::Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Json::Kind::Uint: return "integer `" + std::to_string(v.as_uint()) + "`";
    case Json::Kind::Int: return "integer `" + std::to_string(v.as_int()) + "`";
    case Json::Kind::Float: {
      std::string s = format_plain_float(v.as_float());
      // format_plain_float writes 3.0 as "3", so the suffix restores "3.0", and 1e20 becomes
      // "100000000000000000000.0"; NaN and the infinities keep their words.
      if (std::isfinite(v.as_float()) && s.find('.') == std::string::npos) s += ".0";
      return "floating point `" + s + "`";
    }
    case Json::Kind::String: return "string " + debug_quoted(v.as_string());
    case Json::Kind::Array: return "sequence";
    case Json::Kind::Object: return "map";
  }
  return "";
}

ReadError missing_field(std::string_view key, const Json* at) {
  return at_value("missing field `" + std::string(key) + "`", at);
}

ReadError duplicate_field(std::string_view key, const Json* at) {
  return at_value("duplicate field `" + std::string(key) + "`", at);
}

ReadError unknown_variant(std::string_view found, std::span<const std::string_view> expected,
                          const Json* at) {
  // Built by appending: GCC 12 at -O2 warns (-Wrestrict) on the chained operator+ form.
  std::string text = "unknown variant `";
  text.append(found);
  text += "`, expected ";
  auto quoted_name = [&](std::string_view name) {
    text += '`';
    text.append(name);
    text += '`';
  };
  // The wording follows the count: "no variants", "`a`", "`a` or `b`", or "one of `a`, `b`, `c`".
  if (expected.empty()) {
    text += "no variants";
  } else if (expected.size() == 1) {
    quoted_name(expected[0]);
  } else if (expected.size() == 2) {
    quoted_name(expected[0]);
    text += " or ";
    quoted_name(expected[1]);
  } else {
    text += "one of ";
    for (size_t i = 0; i < expected.size(); ++i) {
      if (i) text += ", ";
      quoted_name(expected[i]);
    }
  }
  return at_value(std::move(text), at);
}

ReadError invalid_type(const Json& found, std::string_view expected) {
  return at_value("invalid type: " + describe_value(found) + ", expected " + std::string(expected), &found);
}

ReadError invalid_value(const Json& found, std::string_view expected) {
  return at_value("invalid value: " + describe_value(found) + ", expected " + std::string(expected), &found);
}

ReadError invalid_length(size_t length, std::string_view expected, const Json* at) {
  return at_value("invalid length " + std::to_string(length) + ", expected " + std::string(expected), at);
}

ReadResult<uint64_t> read_u64(const Json& v) {
  switch (v.kind()) {
    case Json::Kind::Uint: return v.as_uint();
    // The Int kind only ever holds negatives, because non-negatives are stored as Uint, so this is
    // a wrong value of the right kind; a float such as 1.0 is a wrong type.
    case Json::Kind::Int: return err(invalid_value(v, "u64"));
    default: return err(invalid_type(v, "u64"));
  }
}

ReadResult<int64_t> read_i64(const Json& v) {
  switch (v.kind()) {
    case Json::Kind::Int: return v.as_int();
    case Json::Kind::Uint:
      // Uint values above INT64_MAX do not fit and are rejected as values.
      if (v.as_uint() > static_cast<uint64_t>(INT64_MAX)) return err(invalid_value(v, "i64"));
      return static_cast<int64_t>(v.as_uint());
    default: return err(invalid_type(v, "i64"));
  }
}

ReadResult<std::string> read_string(const Json& v) {
  if (!v.is_string()) return err(invalid_type(v, "a string"));
  return v.as_string();
}

ReadResult<std::string> read_path(const Json& v) {
  if (!v.is_string()) return err(invalid_type(v, "path string"));
  return v.as_string();
}

ReadResult<bool> read_bool(const Json& v) {
  if (!v.is_bool()) return err(invalid_type(v, "a boolean"));
  return v.as_bool();
}

ReadResult<std::map<std::string, std::string>> read_string_map(const Json& v) {
  if (!v.is_object()) return err(invalid_type(v, "a map"));
  std::map<std::string, std::string> out;
  for (const auto& [k, val] : v.as_object()) {
    if (!val.is_string()) return err(invalid_type(val, "a string"));
    // std::map sorts the keys, and a key repeated in the object ends with its last value; the
    // first non-string value stops the read at that value's position.
    out[k] = val.as_string();
  }
  return out;
}

ReadResult<std::vector<std::string>> read_string_list(const Json& v, bool paths) {
  if (!v.is_array()) return err(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  for (const auto& item : v.as_array()) {
    // paths only changes the expected-type wording.
    if (!item.is_string()) return err(invalid_type(item, paths ? "path string" : "a string"));
    out.push_back(item.as_string());
  }
  return out;
}

ReadResult<size_t> read_unit_variant(const Json& v, std::span<const std::string_view> names,
                                     bool by_index) {
  auto by_name = [&](const std::string& s, const Json& at) -> ReadResult<size_t> {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == s) return i;
    return err(unknown_variant(s, names, &at));
  };
  switch (v.kind()) {
    case Json::Kind::String: return by_name(v.as_string(), v);
    case Json::Kind::Uint:
      if (!by_index) return err(invalid_type(v, "string or map"));
      // A numeric index is accepted only when by_index is set and the index is in range: with 3
      // names, 2 passes and 3 fails.
      if (v.as_uint() < names.size()) return static_cast<size_t>(v.as_uint());
      return err(invalid_value(v, "variant index 0 <= i < " + std::to_string(names.size())));
    case Json::Kind::Object: {
      const auto& o = v.as_object();
      // The map form {"name": null} names the variant by its only key; a wrong name is reported at
      // the map, and a non-null value at that value.
      if (o.size() != 1) return err(invalid_value(v, "map with a single key"));
      auto r = by_name(o[0].first, v);
      if (!r) return r;
      if (!o[0].second.is_null()) return err(invalid_type(o[0].second, "unit variant"));
      return r;
    }
    default:
      return err(invalid_type(v, "string or map"));
  }
}

ReadResult<void> read_record(const Json& v, std::string_view name, std::span<const FieldSpec> fields,
                             const std::function<ReadResult<void>(size_t, const Json&)>& on_field) {
  if (v.is_object()) {
    // Records which fields appeared, so that both a repeat and a missing required field can be
    // detected.
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [key, value] : v.as_object()) {
      for (size_t i = 0; i < fields.size(); ++i) {
        // Keys that no field names are skipped without error.
        if (fields[i].key != key) continue;
        // A key held twice, as JsonDuplicates::Keep allows, fails at the second value.
        if (seen[i]) return err(duplicate_field(key, &value));
        seen[i] = true;
        // A callback failure is returned unchanged and ends the scan.
        auto r = on_field(i, value);
        if (!r) return r;
        break;
      }
    }
    // Checked after the scan and reported at the object; fields with any other presence may stay
    // absent.
    for (size_t i = 0; i < fields.size(); ++i)
      if (!seen[i] && fields[i].presence == Presence::Required) return err(missing_field(fields[i].key, &v));
    return {};
  }
  if (v.is_array()) {
    const auto& items = v.as_array();
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i >= items.size()) {
        // Arrays are positional, and fields past the end may be absent unless Required. The loop
        // goes on, so a later Required field still fails: with 3 fields, 2 items and the third
        // Required, the message reads "invalid length 2, expected struct X with 3 elements".
        if (fields[i].presence == Presence::Required)
          return err(invalid_length(items.size(),
                                    "struct " + std::string(name) + " with " + std::to_string(fields.size()) +
                                        " elements",
                                    &v));
        continue;
      }
      auto r = on_field(i, items[i]);
      if (!r) return r;
    }
    // Extra elements are reported only after every field has been read.
    if (items.size() > fields.size()) return err(invalid_length(items.size(), "fewer elements in array", &v));
    return {};
  }
  // Neither a map nor a sequence.
  return err(invalid_type(v, "struct " + std::string(name)));
}

}  // namespace vond
