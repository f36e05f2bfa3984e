/*
 * Reads a Msg through read_record: field 0 must be a string and becomes code, field 1 must be a
 * map of strings and becomes args, and args left out keep the empty map.
 */
#include "base/msg.hpp"

#include <array>

namespace vond {

ReadResult<Msg> msg_from_json(const Json& v) {
  static constexpr std::array<FieldSpec, 2> fields{{{"code", Presence::Required}, {"args", Presence::Defaulted}}};
  Msg m;
  auto r = read_record(v, "Msg", fields, [&](size_t i, const Json& f) -> ReadResult<void> {
    if (i == 0) {
      auto s = read_string(f);
      if (!s) return err(std::move(s).error());
      m.code = std::move(*s);
    } else {
      auto a = read_string_map(f);
      if (!a) return err(std::move(a).error());
      m.args = std::move(*a);
    }
    return {};
  });
  if (!r) return err(std::move(r).error());
  return m;
}

}  // namespace vond
