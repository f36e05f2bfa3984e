#pragma once
// Typed reading of JSON values with the reader's error texts:
//   "missing field `x`", "duplicate field `x`", "unknown variant `x`, expected one of `a`, `b`",
//   "invalid type: string \"30\", expected u64", "invalid value: integer `-5`, expected u64",
//   "invalid length 0, expected struct Msg with 2 elements".
// Errors raised at a value read from text carry that value's position.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace vond {

struct ReadError {
  std::string message;
  uint32_t line = 0;  // 0: no position
  uint32_t column = 0;
  // The message, followed by " at line L column C" when the error has a position.
  std::string text() const;
};

template <class T>
using ReadResult = Result<T, ReadError>;

// How a found value is named in invalid-type and invalid-value texts: "null", "boolean `true`",
// "integer `-5`", "floating point `1.0`", "string \"x\"", "sequence", "map".
std::string describe_value(const Json& v);

ReadError missing_field(std::string_view key, const Json* at = nullptr);
ReadError duplicate_field(std::string_view key, const Json* at = nullptr);
ReadError unknown_variant(std::string_view found, std::span<const std::string_view> expected,
                          const Json* at = nullptr);
ReadError invalid_type(const Json& found, std::string_view expected);
ReadError invalid_value(const Json& found, std::string_view expected);
ReadError invalid_length(size_t length, std::string_view expected, const Json* at = nullptr);

ReadResult<uint64_t> read_u64(const Json& v);           // expects "u64"
ReadResult<int64_t> read_i64(const Json& v);            // expects "i64"
ReadResult<std::string> read_string(const Json& v);     // expects "a string"
ReadResult<std::string> read_path(const Json& v);       // expects "path string"
ReadResult<bool> read_bool(const Json& v);              // expects "a boolean"
// An object whose values are all strings; expects "a map", values "a string".
ReadResult<std::map<std::string, std::string>> read_string_map(const Json& v);
// An array of strings; expects "a sequence", elements "a string" (or "path string" when paths).
ReadResult<std::vector<std::string>> read_string_list(const Json& v, bool paths = false);

// A unit enumeration: a string naming one of names, or an object with exactly one such key
// holding null. Integers select by position only when by_index is set. Returns the position.
ReadResult<size_t> read_unit_variant(const Json& v, std::span<const std::string_view> names,
                                     bool by_index = false);

// Reads an optional field: null gives none, anything else goes through read.
template <class T, class F>
ReadResult<std::optional<T>> read_optional(const Json& v, F read) {
  if (v.is_null()) return std::optional<T>();
  auto r = read(v);
  if (!r) return err(std::move(r).error());
  return std::optional<T>(std::move(r).value());
}

enum class Presence { Required, Optional, Defaulted };

struct FieldSpec {
  std::string_view key;
  Presence presence;
};

// Reads a record given as an object (members by key, in document order; other keys ignored; a
// field seen twice is a duplicate) or an array (fields in order). on_field receives each field
// found, by its index in fields. Required fields not seen fail with the missing-field text (first
// in field order); an array too short for a required field fails with
// "invalid length N, expected struct <name> with <fields> elements", one too long with
// "invalid length N, expected fewer elements in array". Any other value fails with
// "invalid type: ..., expected struct <name>".
ReadResult<void> read_record(const Json& v, std::string_view name, std::span<const FieldSpec> fields,
                             const std::function<ReadResult<void>(size_t, const Json&)>& on_field);

}  // namespace vond
