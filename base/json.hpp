#pragma once
// JSON values that keep the order of object members, a reader with positioned error texts in the
// house style ("EOF while parsing a value at line 1 column 0"), and the compact and pretty writers.
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace vond {

class Json {
 public:
  enum class Kind { Null, Bool, Uint, Int, Float, String, Array, Object };
  using Array = std::vector<Json>;
  using Member = std::pair<std::string, Json>;
  // Members in document order. A value read with JsonDuplicates::Keep may hold a key twice.
  using Object = std::vector<Member>;

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool b) : v_(b) {}
  template <std::unsigned_integral U>
    requires(!std::same_as<U, bool>)
  Json(U u) : v_(static_cast<uint64_t>(u)) {}
  // Non-negative signed integers are stored as unsigned, as the reader does.
  template <std::signed_integral I>
  Json(I i) {
    if (i >= 0) v_ = static_cast<uint64_t>(i); else v_ = static_cast<int64_t>(i);
  }
  Json(double d) : v_(d) {}
  Json(std::string s) : v_(std::move(s)) {}
  Json(std::string_view s) : v_(std::string(s)) {}
  Json(const char* s) : v_(std::string(s)) {}
  Json(Array a) : v_(std::move(a)) {}
  Json(Object o) : v_(std::move(o)) {}

  static Json object(std::initializer_list<Member> members = {}) { return Json(Object(members)); }
  static Json array(std::initializer_list<Json> items = {}) { return Json(Array(items)); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }
  bool is_number() const { return kind() == Kind::Uint || kind() == Kind::Int || kind() == Kind::Float; }

  // Accessors; the kind must match.
  bool as_bool() const { return std::get<bool>(v_); }
  uint64_t as_uint() const { return std::get<uint64_t>(v_); }
  int64_t as_int() const { return std::get<int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // The value of the last member named key, or nullptr (also when this is not an object).
  const Json* find(std::string_view key) const;
  Json* find(std::string_view key);
  // Object building: sets the first member named key (appending it when absent); a null value
  // becomes an empty object first.
  Json& set(std::string_view key, Json value);
  // Array building; a null value becomes an empty array first.
  void push_back(Json value);

  // Compact text: no white space, strings escaped as little as JSON allows.
  std::string dump() const;
  // The same text when it takes at most max_bytes, else none; the writing stops as soon as the
  // text would pass max_bytes, so an oversized value costs no more than max_bytes of text.
  std::optional<std::string> dump_within(size_t max_bytes) const;
  // Two-space indented text, one member or element per line, no final line feed.
  std::string dump_pretty() const;

  // Where a value read from text ends (1-based line, column of its last byte); 0 when built in code.
  uint32_t line() const { return line_; }
  uint32_t column() const { return column_; }
  void set_position(uint32_t line, uint32_t column) { line_ = line; column_ = column; }

  friend bool operator==(const Json& a, const Json& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::monostate, bool, uint64_t, int64_t, double, std::string, Array, Object> v_;
  uint32_t line_ = 0;
  uint32_t column_ = 0;
};

struct JsonParseError {
  std::string message;  // e.g. "expected `,` or `}`"
  uint32_t line = 0;
  uint32_t column = 0;
  // The message followed by " at line L column C".
  std::string text() const;
};

enum class JsonDuplicates {
  Merge,  // a repeated key keeps the first one's place and the last one's value
  Keep,   // every member is kept, for readers that must report duplicate fields
};

// Reads one JSON value; space, tab, line feed and carriage return may surround it, anything else
// after it fails with "trailing characters". Nesting deeper than 128 fails.
Result<Json, JsonParseError> parse_json(std::string_view text,
                                        JsonDuplicates duplicates = JsonDuplicates::Merge);

// Appends s as a JSON string: quotation mark and reverse solidus escaped, \b \t \n \f \r for those
// controls, \u00xx (lower-case hex) for the other controls, every other byte unchanged.
void append_json_string(std::string& out, std::string_view s);

// Shortest text that reads back as d, always with a fraction or exponent ("16.0", "1e20").
std::string format_json_float(double d);
// Shortest digits that read back as d, in plain decimal notation without exponent ("1e20" is
// "100000000000000000000", 1.0 is "1").
std::string format_plain_float(double d);

}  // namespace vond
