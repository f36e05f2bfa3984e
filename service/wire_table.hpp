#pragma once
// Records written down as rows: a row gives a struct, its name and its fields in wire order, each
// with how it is read and written. A table of rows is a tagged union, one row per alternative; the
// variant type, the list of names and the reading and writing (service/request.cpp) all follow
// from the rows, so an alternative is added by adding its row. A row read alone is a record of the
// service's replies (service/records.hpp), read by service/wire_read.hpp; a field is added by
// adding it to its row.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

#include "base/json_read.hpp"

namespace vond::service::wire {

// Whether a tag or an enumeration may also give the alternative's position as an integer.
enum class Tag { NameOnly, NameOrPosition };

// How a field's value is read and written.
struct U64 {};   // unsigned decimal integer; reads expect "u64"
struct I64 {};   // signed decimal integer; reads expect "i64"
struct Bool {};  // true or false; reads expect "a boolean"
struct Text {};  // JSON string; reads expect "a string"
struct Path {};  // a path's raw bytes as a JSON string: writing fails when they are not UTF-8
// An enumeration written as names[position]; reads take a name, or also a position.
template <const auto& names, Tag tag = Tag::NameOrPosition>
struct OneOf {};
// A nested value of another table, written as an object with its own tag first.
template <const auto& table>
struct Tagged {};
// Read only, for the replies:
struct TextList {};  // an array of strings; reads expect "a sequence" of "a string"
struct PathList {};  // the same, each a path's raw bytes; elements expect "path string"
struct TextMap {};   // an object whose values are strings; reads expect "a map" of "a string"
// A record of its own row, as an object or an array.
template <const auto& row>
struct Nested {};
// The JSON value itself, left in the document it was read from: the field is a const Json*.
struct Raw {};
// Read by a function of its own, ReadResult<T> read(const Json&).
template <auto read>
struct ReadWith {};

// How an unset optional field is written: as null, or left out.
enum class Unset { Null, LeftOut };

template <class Struct, class Value, class Codec>
struct Field {
  using Owner = Struct;
  FieldSpec spec;  // key, and whether it may be absent
  Value Struct::*member;
  Unset unset = Unset::LeftOut;
};

// Must be present.
template <class Codec, class S, class V>
constexpr Field<S, V, Codec> required(std::string_view key, V S::*member) {
  return {{key, Presence::Required}, member};
}
// May be absent or null, except that the array form needs it.
template <class Codec, class S, class V>
constexpr Field<S, std::optional<V>, Codec> optional(std::string_view key, std::optional<V> S::*member,
                                                     Unset unset = Unset::LeftOut) {
  return {{key, Presence::Optional}, member, unset};
}
// May be absent in either form; left out when unset.
template <class Codec, class S, class V>
constexpr Field<S, std::optional<V>, Codec> defaulted(std::string_view key, std::optional<V> S::*member) {
  return {{key, Presence::Defaulted}, member, Unset::LeftOut};
}
// May be absent in either form, keeping the struct's default (read only).
template <class Codec, class S, class V>
constexpr Field<S, V, Codec> defaulted(std::string_view key, V S::*member) {
  return {{key, Presence::Defaulted}, member};
}

template <class T, class... Fields>
struct Row {
  static_assert((std::is_same_v<typename Fields::Owner, T> && ...), "a row's fields are members of its struct");
  using Type = T;
  // In a table, the wire name (the variant's name is the same in CamelCase); read alone, the
  // struct's name in reading errors.
  std::string_view name;
  std::tuple<Fields...> fields;
};

template <class T, class... Fields>
constexpr Row<T, Fields...> row(std::string_view name, Fields... fields) {
  return {name, {fields...}};
}

template <class... Rows>
struct Table {
  using Variant = std::variant<typename Rows::Type...>;
  static constexpr size_t size = sizeof...(Rows);

  std::string_view tag_key;  // "cmd", "kind"
  std::string_view name;     // the type's name in reading errors
  Tag tag;
  std::tuple<Rows...> rows;

  // The wire names in row order.
  constexpr std::array<std::string_view, size> names() const {
    return std::apply([](const auto&... r) { return std::array<std::string_view, size>{r.name...}; }, rows);
  }
};

template <class... Rows>
constexpr Table<Rows...> table(std::string_view tag_key, std::string_view name, Tag tag, Rows... rows) {
  return {tag_key, name, tag, {rows...}};
}

// No two rows share a wire name.
template <class... Rows>
constexpr bool distinct_names(const Table<Rows...>& t) {
  const auto names = t.names();
  for (size_t i = 0; i < names.size(); ++i)
    for (size_t j = i + 1; j < names.size(); ++j)
      if (names[i] == names[j]) return false;
  return true;
}

template <const auto& table>
using VariantOf = typename std::remove_cvref_t<decltype(table)>::Variant;

}  // namespace vond::service::wire
