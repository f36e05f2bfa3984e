#pragma once
// A property list as one JSON value, for the tests, the fuzz harnesses and the benchmark to compare
// and print: dict -> object, array -> array, string -> string, integer -> number, real -> number
// (NaN and infinities -> null), bool -> bool, date -> "YYYY-MM-DDTHH:MM:SSZ" (whole seconds, cut
// toward zero; null past what a date text holds), data -> standard Base64 with padding, UID ->
// number, and a string that is not exact -> {"\0": its lossy text}, which no key of a list can be.
// Header only, so the fuzz harnesses and the benchmark use it too.
#include <cmath>
#include <ctime>
#include <string>

#include "base/json.hpp"
#include "tools/plist.hpp"

namespace vond::tools::test {

inline std::string plist_base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kDigits[(v >> shift) & 63];
  }
  if (const size_t rest = bytes.size() - i; rest > 0) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

inline Json plist_date_json(double seconds_since_2001) {
  constexpr double kEpoch2001 = 978307200;
  // Years 1 to 9999 at most; a real date is far inside.
  if (!std::isfinite(seconds_since_2001) || std::fabs(seconds_since_2001) > 2.5e11) return Json(nullptr);
  const time_t t = static_cast<time_t>(kEpoch2001 + std::trunc(seconds_since_2001));
  struct tm parts {};
  if (!::gmtime_r(&t, &parts)) return Json(nullptr);
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return Json(std::string(buf, n));
}

inline Json plist_json(const Plist& v) {
  switch (v.kind()) {
    case Plist::Kind::Bool: return Json(v.as_bool());
    case Plist::Kind::Integer: return Json(v.as_integer());
    case Plist::Kind::Real: return std::isfinite(v.as_real()) ? Json(v.as_real()) : Json(nullptr);
    case Plist::Kind::Date: return plist_date_json(v.as_date().seconds);
    case Plist::Kind::Data: return Json(plist_base64(v.as_data().bytes));
    case Plist::Kind::Uid: return Json(v.as_uid().value);
    case Plist::Kind::Text:
      if (v.as_text().exact) return Json(v.as_text().text);
      return Json::object({{std::string("\0", 1), Json(v.as_text().text)}});
    case Plist::Kind::Array: {
      Json::Array items;
      for (const Plist& item : v.as_array()) items.push_back(plist_json(item));
      return Json(std::move(items));
    }
    case Plist::Kind::Dict: {
      Json::Object members;
      for (const auto& [key, value] : v.as_dict()) members.emplace_back(key, plist_json(value));
      return Json(std::move(members));
    }
  }
  return Json(nullptr);
}

// A read as JSON, its failure text kept.
inline Result<Json, std::string> plist_json(const Result<Plist, std::string>& read) {
  if (!read) return err(read.error());
  return plist_json(*read);
}

}  // namespace vond::tools::test
