/*
 * Holds JSON values as a variant with ordered object members, writes them as text and reads text
 * back into them. The writers all go through dump_into, which recurses over the tree, escapes
 * strings with append_json_string and spells floats with format_json_float. dump_within passes a
 * byte limit so that writing can stop early. Parser walks the text with a cursor that tracks line
 * and column, recursing through value, array and object, and stamps each value it builds with the
 * position of its last byte. Repeated object keys are either kept or merged; merging uses
 * MemberIndex once an object holds enough members.
 */
#include "base/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "base/text.hpp"

namespace vond {

// Scans every member without stopping at a match, so when a key repeats, as JsonDuplicates::Keep
// allows, the last one wins. The cost is linear in the member count.
const Json* Json::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Json* found = nullptr;
  for (const auto& [k, v] : as_object())
    if (k == key) found = &v;
  return found;
}

Json* Json::find(std::string_view key) {
  // Reuses the const lookup; the cast only removes the constness that this non-const call added.
  return const_cast<Json*>(static_cast<const Json*>(this)->find(key));
}

Json& Json::set(std::string_view key, Json value) {
  // Only null turns into an object; any other non-object kind reaches as_object, whose std::get
  // throws std::bad_variant_access.
  if (is_null()) v_ = Object{};
  auto& members = as_object();
  // Assigns to the first match only and returns a reference to the stored value, so later
  // duplicates stay untouched.
  for (auto& [k, v] : members)
    if (k == key) return v = std::move(value);
  // A new key goes at the end, keeping document order; the returned reference points into the
  // vector, and the next append can invalidate it.
  members.emplace_back(std::string(key), std::move(value));
  return members.back().second;
}

void Json::push_back(Json value) {
  // As in set, only null is converted; any other non-array kind makes as_array throw.
  if (is_null()) v_ = Array{};
  as_array().push_back(std::move(value));
}

namespace {

// A byte that JSON text cannot hold as it is.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  size_t plain = 0;  // where the bytes not yet written begin
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!needs_escape(c)) continue;
    // Flushes the run of plain bytes in one append before writing the escape; for a"b this writes
    // a, then \", and the final append writes b.
    out.append(s.data() + plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
  }
  out.append(s.data() + plain, s.size() - plain);
  out.push_back('"');
}

namespace {

// Shortest round-trip digits of |d| and the position of the decimal point: d = 0.D * 10^point.
void shortest_digits(double d, std::string& digits, int& point) {
  char buf[64];
  // Scientific format with no precision gives the shortest digits that read back exactly, and fabs
  // keeps the sign out; 1234.5 gives "1.2345e+03".
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  auto e = s.find('e');
  digits.clear();
  // Drops the decimal point, leaving "12345".
  for (char c : s.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exp = 0;
  // Skips a '+', which integer from_chars does not accept; "-05" reads as -5.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp);
  // The point sits one place right of the first digit: 0.12345 * 10^4 = 1234.5, so point is 4.
  point = exp + 1;
}

}  // namespace

std::string format_json_float(double d) {
  // NaN and the infinities have no JSON form and become null.
  if (!std::isfinite(d)) return "null";
  std::string out = std::signbit(d) ? "-" : "";
  // Zero keeps its sign, so -0.0 writes "-0.0"; it also never reaches shortest_digits.
  if (d == 0) return out + "0.0";
  std::string digits;
  int kk;
  shortest_digits(d, digits, kk);
  int length = static_cast<int>(digits.size());
  // k counts the zeros needed after the digits to reach the decimal point; it is negative when the
  // point falls inside or before the digits.
  int k = kk - length;
  // Whole numbers with up to 16 integer digits: 16 has digits "16", kk 2 and k 0, giving "16.0".
  if (k >= 0 && kk <= 16) {
    out += digits + std::string(static_cast<size_t>(k), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: 1234.5 has kk 4 and 5 digits, giving "1234.5".
    out += digits.substr(0, static_cast<size_t>(kk)) + "." + digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Magnitudes down to 1e-5 get leading zeros: 0.001 has digits "1" and kk -2, giving "0.001".
    out += "0." + std::string(static_cast<size_t>(-kk), '0') + digits;
  } else if (length == 1) {
    // Exponent form otherwise; kk - 1 turns the 0.D convention into d.DDD, so 1e20 (kk 21) gives
    // "1e20" and 1e-6 (kk -5) gives "1e-6".
    out += digits + "e" + std::to_string(kk - 1);
  } else {
    // With more than one digit a point follows the first one: 1.5e-7 has digits "15" and kk -6,
    // giving "1.5e-7".
    out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return out;
}

std::string format_plain_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  std::string out = std::signbit(d) ? "-" : "";
  if (d == 0) return out + "0";
  std::string digits;
  int kk;
  shortest_digits(d, digits, kk);
  int length = static_cast<int>(digits.size());
  // Pads with zeros and never uses an exponent: 1e20 has digits "1" and kk 21, giving a 1 and
  // twenty zeros; 1.0 gives "1" with no fraction.
  if (kk >= length) return out + digits + std::string(static_cast<size_t>(kk - length), '0');
  // 1234.5 splits after kk = 4 digits.
  if (kk > 0) return out + digits.substr(0, static_cast<size_t>(kk)) + "." + digits.substr(static_cast<size_t>(kk));
  // kk is 0 or negative here: 0.001 (kk -2) gives "0." followed by "00" and "1".
  return out + "0." + std::string(static_cast<size_t>(-kk), '0') + digits;
}

namespace {

// Bytes append_json_string writes for s.
size_t json_string_size(std::string_view s) {
  // Two quotation marks plus one byte per input byte; this must agree with the choices of
  // append_json_string, or dump_within would misjudge the room left.
  size_t n = 2 + s.size();
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (!needs_escape(c)) continue;
    n += c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t' ? 1 : 5;
  }
  return n;
}

// Writes v into out; false as soon as out would pass limit (out is then cut anywhere).
bool dump_into(const Json& v, std::string& out, int indent, int depth, size_t limit) {
  // Line feed plus indent * d spaces; it is only called when indent is non-zero.
  auto newline = [&](int d) {
    out.push_back('\n');
    out.append(static_cast<size_t>(indent * d), ' ');
  };
  auto string = [&](std::string_view s) {
    // The room left is clamped to 0 once out has passed limit, so the unsigned subtraction cannot
    // wrap. Strings and keys are measured before they are written because their length is
    // unbounded, so an oversized string is never copied into out.
    if (json_string_size(s) > limit - std::min(limit, out.size())) return false;
    append_json_string(out, s);
    return true;
  };
  switch (v.kind()) {
    case Json::Kind::Null: out += "null"; break;
    case Json::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    // Numbers are written without a check; the size test at the end catches them, so out can pass
    // limit by one number's length before the dump fails.
    case Json::Kind::Uint: out += std::to_string(v.as_uint()); break;
    case Json::Kind::Int: out += std::to_string(v.as_int()); break;
    case Json::Kind::Float: out += format_json_float(v.as_float()); break;
    case Json::Kind::String:
      if (!string(v.as_string())) return false;
      break;
    case Json::Kind::Array: {
      const auto& a = v.as_array();
      out.push_back('[');
      for (size_t i = 0; i < a.size(); ++i) {
        if (i) out.push_back(',');
        // Pretty output puts each element on its own line, one level deeper.
        if (indent) newline(depth + 1);
        // A child's failure aborts the whole dump and leaves out partial.
        if (!dump_into(a[i], out, indent, depth + 1, limit)) return false;
      }
      // The closing bracket returns to this level; an empty array stays "[]" with no line break.
      if (indent && !a.empty()) newline(depth);
      out.push_back(']');
      break;
    }
    case Json::Kind::Object: {
      const auto& o = v.as_object();
      out.push_back('{');
      for (size_t i = 0; i < o.size(); ++i) {
        if (i) out.push_back(',');
        if (indent) newline(depth + 1);
        // Keys pass the same room check as string values.
        if (!string(o[i].first)) return false;
        out += indent ? ": " : ":";
        if (!dump_into(o[i].second, out, indent, depth + 1, limit)) return false;
      }
      if (indent && !o.empty()) newline(depth);
      out.push_back('}');
      break;
    }
  }
  // Final check for scalars and for the brackets and separators added since the last check; with
  // limit npos it always passes.
  return out.size() <= limit;
}

// Positions of an object's members by name, so that merging a repeated key costs the same however
// many members came before it. The names stay in the member list: a slot holds a name's hash and
// its member's position + 1 (0 marks a free slot). Open addressing, never more than half full.
class MemberIndex {
 public:
  // Objects up to this size are scanned instead; most are, and they build no table.
  static constexpr size_t kScanUpTo = 8;

  bool empty() const { return count_ == 0; }

  // Probes from hash & mask up to the first free slot, comparing the stored hash before the names
  // to skip most string comparisons. It finds nothing before the first add. Slots hold positions
  // rather than pointers, so members may reallocate between calls.
  Json::Member* find(Json::Object& members, std::string_view key, size_t hash) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = hash & mask(); slots_[i].position; i = (i + 1) & mask()) {
      Json::Member& m = members[slots_[i].position - 1];
      if (slots_[i].hash == hash && m.first == key) return &m;
    }
    return nullptr;
  }

  void add(size_t hash, size_t position) {
    // Grows before the table would pass half full: the first add makes 32 slots, and the 17th
    // entry doubles them to 64. A free slot therefore always exists, and every probe loop ends.
    if ((count_ + 1) * 2 > slots_.size()) grow();
    place({hash, position + 1});
    ++count_;
  }

 private:
  struct Slot {
    size_t hash = 0;
    size_t position = 0;
  };

  // Works as a mask because the size is always a power of two (32, 64, ...).
  size_t mask() const { return slots_.size() - 1; }

  // Linear probing; slots are never removed, so no tombstones are needed.
  void place(Slot s) {
    size_t i = s.hash & mask();
    while (slots_[i].position) i = (i + 1) & mask();
    slots_[i] = s;
  }

  void grow() {
    // The first growth goes from 0 to 4 * kScanUpTo = 32 slots, and later ones double. Every entry
    // is placed again because its slot depends on the mask.
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<size_t>(4 * kScanUpTo, 2 * slots_.size())));
    for (const Slot& s : old)
      if (s.position) place(s);
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// Reads one value by recursive descent with one byte of lookahead. On failure the first message is
// kept in error_, and every caller up the recursion just returns false.
class Parser {
 public:
  Parser(std::string_view text, JsonDuplicates dup) : s_(text), dup_(dup) {}

  Result<Json, JsonParseError> run() {
    skip_ws();
    Json v;
    if (!value(v, 0)) return err(std::move(error_));
    skip_ws();
    if (pos_ < s_.size()) {
      // Steps onto the stray byte so the error's column names it; "1 x" reports column 3.
      advance();
      return err(make_error("trailing characters"));
    }
    return v;
  }

 private:
  std::string_view s_;
  JsonDuplicates dup_;
  size_t pos_ = 0;
  uint32_t line_ = 1;
  uint32_t col_ = 0;
  JsonParseError error_;

  bool eof() const { return pos_ >= s_.size(); }
  // Callers check eof() first.
  char peek() const { return s_[pos_]; }
  void advance() {
    if (s_[pos_] == '\n') {
      ++line_;
      col_ = 0;
    } else {
      ++col_;
    }
    ++pos_;
  }
  JsonParseError make_error(const char* msg) const { return {msg, line_, col_}; }
  bool fail(const char* msg) {
    error_ = make_error(msg);
    return false;
  }
  // Fails pointing at the byte under the cursor.
  bool fail_here(const char* msg) {
    if (!eof()) advance();
    return fail(msg);
  }
  void skip_ws() {
    while (!eof() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) advance();
  }
  // Called after a value's last byte is consumed, so the position names that byte.
  void mark(Json& v) const { v.set_position(line_, col_); }

  bool value(Json& out, int depth) {
    if (eof()) return fail("EOF while parsing a value");
    char c = peek();
    switch (c) {
      case 'n': return ident("null", out, Json());
      case 't': return ident("true", out, Json(true));
      case 'f': return ident("false", out, Json(false));
      case '"': {
        std::string s;
        advance();
        if (!string_body(s)) return false;
        out = Json(std::move(s));
        mark(out);
        return true;
      }
      case '[': {
        // Bounds the recursion through array and object. depth counts open containers, so the
        // 129th nested bracket fails, reported at that bracket.
        if (depth >= 128) return fail_here("recursion limit exceeded");
        advance();
        return array(out, depth + 1);
      }
      case '{': {
        if (depth >= 128) return fail_here("recursion limit exceeded");
        advance();
        return object(out, depth + 1);
      }
      default:
        // Only the first character is checked here; number validates the rest.
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        return fail_here("expected value");
    }
  }

  bool ident(std::string_view word, Json& out, Json v) {
    for (char w : word) {
      if (eof()) return fail("EOF while parsing a value");
      // The first letter always matches, because value dispatched on it, so "nux" reports
      // "expected ident" at the x. Nothing after a complete word is checked here, so "nullx" fails
      // later as trailing characters or a missing separator.
      if (peek() != w) return fail_here(w == word[0] ? "expected value" : "expected ident");
      advance();
    }
    out = std::move(v);
    mark(out);
    return true;
  }

  bool number(Json& out) {
    size_t start = pos_;
    bool neg = false;
    if (peek() == '-') {
      neg = true;
      advance();
    }
    if (eof()) return fail("EOF while parsing a value");
    // A leading zero must stand alone: "01" fails at the 1, while "0.5" and "0e3" pass.
    if (peek() == '0') {
      advance();
      if (!eof() && peek() >= '0' && peek() <= '9') return fail_here("invalid number");
    } else if (peek() >= '1' && peek() <= '9') {
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    } else {
      return fail_here("invalid number");
    }
    bool is_float = false;
    if (!eof() && peek() == '.') {
      is_float = true;
      advance();
      if (eof()) return fail("EOF while parsing a value");
      // A point needs at least one digit after it, so "1." and "1.e3" fail.
      if (!(peek() >= '0' && peek() <= '9')) return fail_here("invalid number");
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!eof() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      advance();
      // The exponent takes an optional sign and then at least one digit.
      if (!eof() && (peek() == '+' || peek() == '-')) advance();
      if (eof()) return fail("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) return fail_here("invalid number");
      while (!eof() && peek() >= '0' && peek() <= '9') advance();
    }
    std::string_view text = s_.substr(start, pos_ - start);
    // Integers without a fraction or exponent stay exact, negatives as int64 and others as uint64.
    // One that overflows its type, such as 18446744073709551616, falls through to the double
    // reading below.
    if (!is_float) {
      if (neg) {
        int64_t i = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), i);
        if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
          // "-0" reads as a floating-point zero, as in the reader this format follows.
          out = i == 0 ? Json(-0.0) : Json(i);
          mark(out);
          return true;
        }
      } else {
        uint64_t u = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), u);
        if (r.ec == std::errc() && r.ptr == text.data() + text.size()) {
          out = Json(u);
          mark(out);
          return true;
        }
      }
    }
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    // "1e-400" is out of range, and the '-' right after the exponent marker marks it as underflow,
    // which gives 0 with the text's sign. "1e400", or a 400-digit integer with no exponent, fails.
    if (r.ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow is an error.
      bool tiny = false;
      auto epos = text.find_first_of("eE");
      if (epos != std::string_view::npos && epos + 1 < text.size() && text[epos + 1] == '-') tiny = true;
      if (!tiny) return fail("number out of range");
      d = neg ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || !std::isfinite(d)) {
      // Any other conversion error, or a non-finite result, also fails.
      return fail("number out of range");
    }
    out = Json(d);
    mark(out);
    return true;
  }

  bool hex4(uint32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      if (eof()) return fail("EOF while parsing a string");
      char c = peek();
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return fail_here("invalid escape");
      // Accumulates the hex digits most significant first: "00e9" gives 0xe9.
      v = v * 16 + static_cast<uint32_t>(d);
      advance();
    }
    return true;
  }

  // After the opening quotation mark.
  bool string_body(std::string& s) {
    for (;;) {
      if (eof()) return fail("EOF while parsing a string");
      auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        advance();
        return true;
      }
      // Raw control bytes must be escaped in JSON text; every other byte, including the bytes of
      // multibyte UTF-8, is copied as it is.
      if (c < 0x20) return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        s.push_back(static_cast<char>(c));
        advance();
        continue;
      }
      advance();
      if (eof()) return fail("EOF while parsing a string");
      char e = peek();
      // Consumed before the switch, so an unknown escape's error column names the letter after the
      // reverse solidus.
      advance();
      switch (e) {
        case '"': s.push_back('"'); break;
        case '\\': s.push_back('\\'); break;
        case '/': s.push_back('/'); break;
        case 'b': s.push_back('\b'); break;
        case 'f': s.push_back('\f'); break;
        case 'n': s.push_back('\n'); break;
        case 'r': s.push_back('\r'); break;
        case 't': s.push_back('\t'); break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          // A low surrogate cannot open a pair.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (eof()) return fail("EOF while parsing a string");
            if (peek() != '\\') return fail_here("unexpected end of hex escape");
            advance();
            if (eof()) return fail("EOF while parsing a string");
            if (peek() != 'u') return fail_here("unexpected end of hex escape");
            advance();
            uint32_t lo;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          // Single escapes outside the surrogate ranges go to append_utf8 unchanged.
          append_utf8(s, cp);
          break;
        }
        default: return fail("invalid escape");
      }
    }
  }

  enum class After { More, Closed, Failed };
  // What follows an element of a list or an object: the closing mark, or a comma and another
  // element. `unfinished` is the failure where the text ends instead, `expected` where another
  // character stands.
  After after_element(char close, const char* unfinished, const char* expected) {
    // fail() records the reader's message; what it answers is of no use here.
    const auto failed = [](bool) { return After::Failed; };
    skip_ws();
    if (eof()) return failed(fail(unfinished));
    if (peek() == close) {
      advance();
      return After::Closed;
    }
    if (peek() != ',') return failed(fail_here(expected));
    advance();
    skip_ws();
    if (eof()) return failed(fail("EOF while parsing a value"));
    // A comma must be followed by another element, so "[1,]" fails at the bracket. On More the
    // cursor rests on the next element's first byte.
    if (peek() == close) return failed(fail_here("trailing comma"));
    return After::More;
  }

  bool array(Json& out, int depth) {
    Json::Array items;
    skip_ws();
    if (eof()) return fail("EOF while parsing a list");
    // An empty list is handled before the loop, since value would reject ']' as "expected value".
    if (peek() == ']') {
      advance();
      out = Json(std::move(items));
      mark(out);
      return true;
    }
    for (;;) {
      Json item;
      // depth was raised when the bracket was read, and elements recurse at that depth.
      if (!value(item, depth)) return false;
      items.push_back(std::move(item));
      const After next = after_element(']', "EOF while parsing a list", "expected `,` or `]`");
      if (next == After::Failed) return false;
      if (next == After::Closed) break;
    }
    out = Json(std::move(items));
    // Marked after the closing bracket is consumed, so the position is the bracket's.
    mark(out);
    return true;
  }

  bool object(Json& out, int depth) {
    Json::Object members;
    MemberIndex index;
    skip_ws();
    if (eof()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      out = Json(std::move(members));
      mark(out);
      return true;
    }
    for (;;) {
      if (eof()) return fail("EOF while parsing an object");
      // On later rounds after_element has already skipped the white space, so the cursor is on the
      // key's quotation mark.
      if (peek() != '"') return fail_here("key must be a string");
      advance();
      std::string key;
      if (!string_body(key)) return false;
      skip_ws();
      if (eof()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail_here("expected `:`");
      advance();
      skip_ws();
      Json v;
      if (!value(v, depth)) return false;
      add_member(members, index, std::move(key), std::move(v));
      const After next = after_element('}', "EOF while parsing an object", "expected `,` or `}`");
      if (next == After::Failed) return false;
      if (next == After::Closed) break;
    }
    out = Json(std::move(members));
    mark(out);
    return true;
  }

  // Merging keeps a repeated key at its first place in the order, with its last value.
  void add_member(Json::Object& members, MemberIndex& index, std::string key, Json v) {
    // Keep appends every member, leaving duplicates for readers such as read_record to report.
    if (dup_ == JsonDuplicates::Keep) {
      members.emplace_back(std::move(key), std::move(v));
      return;
    }
    // Small objects are scanned: with fewer than kScanUpTo members a key costs at most 7
    // comparisons.
    if (members.size() < MemberIndex::kScanUpTo) {
      for (auto& m : members)
        if (m.first == key) {
          m.second = std::move(v);
          return;
        }
      members.emplace_back(std::move(key), std::move(v));
      return;
    }
    std::hash<std::string_view> hash;
    // The table is built once, when a key arrives and 8 members already exist; merging has kept
    // those names unique. Afterwards each new name is added as it is appended.
    if (index.empty())
      for (size_t i = 0; i < members.size(); ++i) index.add(hash(members[i].first), i);
    size_t h = hash(key);
    // {"a":1,"b":2,"a":3} thus ends as a holding 3, still before b.
    if (Json::Member* m = index.find(members, key, h)) {
      m->second = std::move(v);
      return;
    }
    members.emplace_back(std::move(key), std::move(v));
    index.add(h, members.size() - 1);
  }
};

}  // namespace

std::string Json::dump() const {
  std::string out;
  // Starts with room for small texts. The npos limit means dump_into cannot fail, so its answer is
  // ignored.
  out.reserve(128);
  dump_into(*this, out, 0, 0, std::string::npos);
  return out;
}

std::optional<std::string> Json::dump_within(size_t max_bytes) const {
  std::string out;
  // The partial text is dropped once the limit is passed.
  if (!dump_into(*this, out, 0, 0, max_bytes)) return std::nullopt;
  return out;
}

std::string Json::dump_pretty() const {
  std::string out;
  // Indents 2 spaces per level.
  dump_into(*this, out, 2, 0, std::string::npos);
  return out;
}

// Always includes the position, unlike ReadError::text, which drops it when line is 0.
std::string JsonParseError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

Result<Json, JsonParseError> parse_json(std::string_view text, JsonDuplicates duplicates) {
  // A fresh Parser is built for each call; it only views text, which outlives the call.
  return Parser(text, duplicates).run();
}

}  // namespace vond
