#pragma once
// Reading the rows of service/wire_table.hpp: a field's value by how its row says it is read, and
// a row read alone as a record (an object by key or an array in order) with the reader's texts.
// The requests' tagged reading (service/request.cpp) and the replies (service/records.cpp) share it.
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "service/wire_table.hpp"

namespace vond::service::wire {

template <class T>
constexpr bool kIsOptional = false;
template <class T>
constexpr bool kIsOptional<std::optional<T>> = true;

// Calls f(std::integral_constant<size_t, I>) for the one I < N that equals i.
template <size_t N, class F>
void with_position(size_t i, F&& f) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    (void)((i == I && (f(std::integral_constant<size_t, I>{}), true)) || ...);
  }(std::make_index_sequence<N>{});
}

template <class T>
ReadResult<void> store(ReadResult<T> r, T& into) {
  if (!r) return err(std::move(r).error());
  into = std::move(r).value();
  return {};
}

template <const auto& row>
ReadResult<typename std::remove_cvref_t<decltype(row)>::Type> read_as_record(const Json& v);

// A field's value.
inline ReadResult<void> read_value(U64, const Json& v, uint64_t& into) { return store(read_u64(v), into); }
inline ReadResult<void> read_value(I64, const Json& v, int64_t& into) { return store(read_i64(v), into); }
inline ReadResult<void> read_value(Bool, const Json& v, bool& into) { return store(read_bool(v), into); }
inline ReadResult<void> read_value(Text, const Json& v, std::string& into) { return store(read_string(v), into); }
inline ReadResult<void> read_value(Path, const Json& v, std::string& into) { return store(read_path(v), into); }
inline ReadResult<void> read_value(TextList, const Json& v, std::vector<std::string>& into) {
  return store(read_string_list(v), into);
}
inline ReadResult<void> read_value(PathList, const Json& v, std::vector<std::string>& into) {
  return store(read_string_list(v, /*paths=*/true), into);
}
inline ReadResult<void> read_value(TextMap, const Json& v, std::map<std::string, std::string>& into) {
  return store(read_string_map(v), into);
}
inline ReadResult<void> read_value(Raw, const Json& v, const Json*& into) {
  into = &v;
  return {};
}
template <const auto& names, Tag tag, class E>
  requires std::is_enum_v<E>
ReadResult<void> read_value(OneOf<names, tag>, const Json& v, E& into) {
  auto r = read_unit_variant(v, names, /*by_index=*/tag == Tag::NameOrPosition);
  if (!r) return err(std::move(r).error());
  into = static_cast<E>(*r);
  return {};
}
template <const auto& row, class T>
ReadResult<void> read_value(Nested<row>, const Json& v, T& into) {
  return store(read_as_record<row>(v), into);
}
template <auto read, class T>
ReadResult<void> read_value(ReadWith<read>, const Json& v, T& into) {
  return store(read(v), into);
}

// null leaves an optional field unset.
template <class S, class V, class Codec>
ReadResult<void> read_field(const Field<S, V, Codec>& field, const Json& v, S& record) {
  V& into = record.*field.member;
  if constexpr (kIsOptional<V>) {
    if (v.is_null()) {
      into.reset();
      return {};
    }
    typename V::value_type value{};
    auto r = read_value(Codec{}, v, value);
    if (r) into = std::move(value);
    return r;
  } else {
    return read_value(Codec{}, v, into);
  }
}

// The keys and presence of a row's fields, in row order.
template <class Row>
constexpr auto field_specs(const Row& row) {
  return std::apply([](const auto&... f) { return std::array<FieldSpec, sizeof...(f)>{f.spec...}; }, row.fields);
}

// Reads the field at position `at` of the row into record.
template <class Row>
ReadResult<void> read_field_at(const Row& row, size_t at, const Json& v, typename Row::Type& record) {
  ReadResult<void> read;
  with_position<std::tuple_size_v<decltype(row.fields)>>(at, [&](auto j) {
    read = read_field(std::get<decltype(j)::value>(row.fields), v, record);
  });
  return read;
}

// The row's struct from an object (members by key; other keys ignored) or an array (fields in
// order), failing with read_record's texts under the row's name.
template <const auto& row>
ReadResult<typename std::remove_cvref_t<decltype(row)>::Type> read_as_record(const Json& v) {
  static constexpr auto specs = field_specs(row);
  typename std::remove_cvref_t<decltype(row)>::Type record{};
  auto r = read_record(v, row.name, specs, [&](size_t at, const Json& f) { return read_field_at(row, at, f, record); });
  if (!r) return err(std::move(r).error());
  return record;
}

}  // namespace vond::service::wire
