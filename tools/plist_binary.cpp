// The binary form ("bplist00"): a table of objects that name each other by index. It is read in two
// passes over the objects reachable from the top one. The first checks each object once (memoised)
// and measures what the tree would make, every reference counted, so a list whose shared references
// would expand past the limits is refused before anything is built. The second builds the values,
// at most kMaxPlistValues of them, so the whole read is linear in the file and in what it makes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "tools/plist.hpp"
#include "tools/plist_readers.hpp"

namespace vond::tools::plist_detail {

namespace {

// What an object's marker names in its high four bits.
enum class Marker : uint8_t {
  Simple = 0x0,  // false or true, by the low bits
  Integer = 0x1,
  Real = 0x2,
  Date = 0x3,
  Data = 0x4,
  Ascii = 0x5,  // 8-bit text
  Utf16 = 0x6,
  Uid = 0x8,
  Array = 0xA,
  Set = 0xC,
  Dict = 0xD,
};
// Low bits of a Simple marker, and of a marker whose length follows it as an integer object.
constexpr uint8_t kFalse = 0x8, kTrue = 0x9, kLengthFollows = 0x0F;

// An object of the table: its marker and what follows the marker.
struct Object {
  Marker kind = Marker::Simple;  // the marker's high four bits
  uint8_t low = 0;               // its low four bits
  uint64_t length = 0; // bytes of data or 8-bit text, units of UTF-16 text, items, or key-value pairs
  uint64_t body = 0;   // where the value, text or references begin
};

class Table {
 public:
  explicit Table(std::string_view bytes) : data_(bytes) {}

  // Reads the trailer; false when it cannot describe a list of these bytes.
  bool open() {
    constexpr size_t kTrailer = 32;
    if (data_.size() < 8 + kTrailer) return false;
    const size_t trailer = data_.size() - kTrailer;
    offset_size_ = static_cast<uint8_t>(data_[trailer + 6]);
    ref_size_ = static_cast<uint8_t>(data_[trailer + 7]);
    count_ = be(trailer + 8, 8);
    top_ = be(trailer + 16, 8);
    table_ = be(trailer + 24, 8);
    // Every object takes at least one byte and one offset entry, so a larger count is no list.
    return offset_size_ != 0 && offset_size_ <= 8 && ref_size_ != 0 && ref_size_ <= 8 && count_ != 0 &&
           count_ <= trailer && top_ < count_ && table_ >= 8 && table_ <= trailer &&
           (trailer - table_) / offset_size_ >= count_;
  }

  uint64_t count() const { return count_; }
  uint64_t top() const { return top_; }

  // Object `index` when it is one this reader knows and lies whole between the header and the
  // offset table; none otherwise.
  std::optional<Object> object(uint64_t index) const {
    if (index >= count_) return std::nullopt;
    const uint64_t at = be(table_ + index * offset_size_, offset_size_);
    if (at < 8 || at >= table_) return std::nullopt;
    const uint8_t marker = static_cast<uint8_t>(data_[at]);
    Object o{static_cast<Marker>(marker >> 4), static_cast<uint8_t>(marker & 0x0F), 0, at + 1};
    uint64_t size = 0;  // bytes after the marker, for a value of fixed size
    uint64_t unit = 0;  // bytes a length unit, for a value with a length
    switch (o.kind) {
      case Marker::Simple:
        if (o.low != kFalse && o.low != kTrue) return std::nullopt;
        break;
      case Marker::Integer:  // of 1, 2, 4, 8 or 16 bytes
        if (o.low > 4) return std::nullopt;
        size = uint64_t{1} << o.low;
        break;
      case Marker::Real:  // of 4 or 8 bytes
        if (o.low != 2 && o.low != 3) return std::nullopt;
        size = uint64_t{1} << o.low;
        break;
      case Marker::Date:  // an 8-byte real
        if (o.low != 3) return std::nullopt;
        size = 8;
        break;
      case Marker::Uid:  // a keyed archive's, of 1 to 16 bytes
        size = o.low + 1u;
        break;
      case Marker::Data: case Marker::Ascii: unit = 1; break;
      case Marker::Utf16: unit = 2; break;
      case Marker::Array: case Marker::Set: unit = ref_size_; break;
      case Marker::Dict: unit = 2u * ref_size_; break;
      default:
        return std::nullopt;
    }
    if (unit != 0) {
      o.length = o.low;
      if (o.low == kLengthFollows) {  // as an integer object of 1 to 8 bytes
        if (o.body >= table_) return std::nullopt;
        const uint8_t int_marker = static_cast<uint8_t>(data_[o.body]);
        const uint64_t int_size = uint64_t{1} << (int_marker & 0x0F);
        if (static_cast<Marker>(int_marker >> 4) != Marker::Integer || int_size > 8 || table_ - o.body - 1 < int_size)
          return std::nullopt;
        o.length = be(o.body + 1, int_size);
        o.body += 1 + int_size;
      }
      if (o.length > (table_ - o.body) / unit) return std::nullopt;
    } else if (table_ - o.body < size) {
      return std::nullopt;
    }
    return o;
  }

  // The i-th reference of an array, set or dictionary (a dictionary's keys, then its values).
  uint64_t reference(const Object& o, uint64_t i) const { return be(o.body + i * ref_size_, ref_size_); }

  std::string_view bytes(uint64_t at, uint64_t size) const { return data_.substr(at, size); }
  uint64_t be(uint64_t at, uint64_t size) const {
    uint64_t v = 0;
    for (uint64_t i = 0; i < size; ++i) v = (v << 8) | static_cast<uint8_t>(data_[at + i]);
    return v;
  }

 private:
  std::string_view data_;
  uint8_t offset_size_ = 0, ref_size_ = 0;
  uint64_t count_ = 0, top_ = 0, table_ = 0;
};

// 8-bit text of the binary form is ASCII; any other byte has no meaning there.
PlistText ascii_text(std::string_view bytes) {
  const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? PlistText{std::string(bytes), true} : PlistText{utf8_lossy(bytes), false};
}

// UTF-16 text of the binary form (big-endian units) as UTF-8; an unpaired surrogate makes it
// inexact and shows as U+FFFD.
PlistText utf16_text(std::string_view units) {
  PlistText out{{}, true};
  out.text.reserve(units.size() / 2 * 3);
  auto unit = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(units[2 * i]) << 8 | static_cast<uint8_t>(units[2 * i + 1]));
  };
  const size_t n = units.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      append_utf8(out.text, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out.text, 0xFFFD);
      out.exact = false;
    } else {
      append_utf8(out.text, u);
    }
  }
  return out;
}

double real_of(uint64_t bits, uint64_t size) {
  if (size == 4) {
    const auto narrow = static_cast<uint32_t>(bits);
    float f = 0;
    std::memcpy(&f, &narrow, sizeof f);
    return f;
  }
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// What a list would make once read: values (keys included) and bytes of text, each reference
// counted. Both saturate just past their caps.
struct Expansion {
  uint64_t values = 0;
  uint64_t bytes = 0;

  void add(uint64_t more_values, uint64_t more_bytes) {
    values = std::min(values + more_values, kMaxPlistValues + 1);
    bytes = std::min(bytes + more_bytes, kMaxPlistOutputBytes + 1);
  }
  bool too_large() const { return values > kMaxPlistValues || bytes > kMaxPlistOutputBytes; }
};

class BinaryReader {
 public:
  explicit BinaryReader(const Table& table) : table_(table) {}

  // None when the list may be built, else the reason to refuse it.
  std::optional<Fault> refusal() {
    shapes_.assign(table_.count(), Shape{});
    const Shape root = measure(table_.top(), 0);
    // In this order: a key holding NUL, the size, the nesting, then any other fault.
    if (key_with_nul_) return Fault::NotAList;
    if (root.values > kMaxPlistValues || root.bytes > kMaxPlistOutputBytes) return Fault::TooLarge;
    if (too_deep_) return Fault::TooDeep;
    if (broken_) return Fault::NotAList;
    return std::nullopt;
  }

  // Once refusal() let the list through.
  Plist build() { return build(table_.top()); }

 private:
  struct Shape {
    uint64_t bytes = 0;
    uint32_t values = 0;  // 0: not measured yet
    uint8_t height = 0;   // container levels, the object's own included
    bool active = false;  // being measured: meeting it again is a cycle
  };
  static_assert(kMaxPlistValues < UINT32_MAX && kMaxPlistDepth < UINT8_MAX);

  // Values, bytes and container height below object `index` reached at container depth `depth`.
  // Each object is checked and measured once; a shared one is then counted from its memo.
  Shape measure(uint64_t index, uint32_t depth) {
    if (index >= shapes_.size()) return fault();
    Shape& memo = shapes_[index];
    if (memo.active) return fault();
    if (memo.values == 0) {
      memo.active = true;
      const Shape shape = measure_object(index, depth);
      shapes_[index] = shape;
    }
    const Shape shape = shapes_[index];
    if (depth + shape.height > static_cast<uint32_t>(kMaxPlistDepth)) too_deep_ = true;
    return shape;
  }

  Shape fault() {
    broken_ = true;
    return Shape{kPlistValueOverhead, 1, 0, false};
  }

  Shape measure_object(uint64_t index, uint32_t depth) {
    const std::optional<Object> o = table_.object(index);
    if (!o) return fault();
    Shape leaf{kPlistValueOverhead, 1, 0, false};
    switch (o->kind) {
      case Marker::Data: leaf.bytes += (o->length + 2) / 3 * 4; return leaf;
      // What ascii_text makes: text that is not ASCII as its lossy text, up to three bytes a byte.
      case Marker::Ascii: leaf.bytes += utf8_lossy_size(table_.bytes(o->body, o->length)); return leaf;
      case Marker::Utf16: leaf.bytes += o->length * 3; return leaf;
      case Marker::Date: leaf.bytes += 20; return leaf;
      case Marker::Integer: case Marker::Uid:
        if (!within_64_bits(*o)) return fault();
        return leaf;
      case Marker::Array: case Marker::Set: case Marker::Dict: break;
      default: return leaf;
    }
    if (o->kind == Marker::Dict) {
      for (uint64_t i = 0; i < o->length && !key_with_nul_; ++i) check_key(table_.reference(*o, i));
      if (key_with_nul_) return leaf;
    }
    // Deeper than the reader allows: the whole list is refused, so nothing below needs measuring.
    if (depth >= static_cast<uint32_t>(kMaxPlistDepth)) return Shape{leaf.bytes, 1, kMaxPlistDepth + 1, false};
    const uint64_t children = o->kind == Marker::Dict ? o->length * 2 : o->length;
    Expansion total;
    total.add(1, leaf.bytes);
    uint8_t height = 1;
    for (uint64_t i = 0; i < children && !too_deep_ && !key_with_nul_ && !total.too_large(); ++i) {
      const Shape below = measure(table_.reference(*o, i), depth + 1);
      total.add(below.values, below.bytes);
      height = std::max<uint8_t>(height, below.height + 1);
    }
    return Shape{total.bytes, static_cast<uint32_t>(total.values), height, false};
  }

  // An integer or UID of more than 8 bytes is read when its value fits in 64 bits, as the XML
  // form's integers are: an integer of 16 bytes (two's complement) from -2^63 to 2^64 - 1, a UID
  // whose bytes before its last 8 are zero. Its low 64 bits alone would read another value.
  bool within_64_bits(const Object& o) const {
    const uint64_t size = o.kind == Marker::Integer ? uint64_t{1} << o.low : o.low + 1u;
    if (size <= 8) return true;
    const uint64_t high = table_.be(o.body, size - 8);
    if (o.kind == Marker::Uid) return high == 0;
    const bool negative = table_.be(o.body + 8, 8) >> 63;
    return high == 0 || (high == UINT64_MAX && negative);
  }

  // A dictionary key is text; one holding a NUL byte could stand for a shorter key elsewhere.
  void check_key(uint64_t index) {
    const std::optional<Object> o = table_.object(index);
    if (!o || (o->kind != Marker::Ascii && o->kind != Marker::Utf16)) {
      broken_ = true;
      return;
    }
    const uint64_t unit = o->kind == Marker::Utf16 ? 2 : 1;
    const std::string_view text = table_.bytes(o->body, o->length * unit);
    for (uint64_t c = 0; c < text.size(); c += unit)
      if (text[c] == '\0' && (unit == 1 || text[c + 1] == '\0')) key_with_nul_ = true;
  }

  PlistText text_of(const Object& o) const {
    return o.kind == Marker::Ascii ? ascii_text(table_.bytes(o.body, o.length))
                                   : utf16_text(table_.bytes(o.body, o.length * 2));
  }

  Plist build(uint64_t index) {
    built();
    const Object o = *table_.object(index);  // measured, so known and whole
    switch (o.kind) {
      case Marker::Simple:
        return Plist(o.low == kTrue);
      case Marker::Integer: {
        // 1, 2 and 4 bytes are unsigned, 8 bytes two's complement; of 16, measured to fit in 64
        // bits, the low 8 hold the value.
        const uint64_t size = uint64_t{1} << o.low;
        return Plist(static_cast<int64_t>(table_.be(o.body + (size == 16 ? 8 : 0), std::min<uint64_t>(size, 8))));
      }
      case Marker::Real: {
        const uint64_t size = uint64_t{1} << o.low;
        return Plist(real_of(table_.be(o.body, size), size));
      }
      case Marker::Date:
        return Plist(Plist::Date{real_of(table_.be(o.body, 8), 8)});
      case Marker::Uid: {  // of more than 8 bytes, measured to fit in 64 bits, the low 8 hold the value
        const uint64_t size = o.low + 1u;
        return Plist(Plist::Uid{table_.be(o.body + (size > 8 ? size - 8 : 0), std::min<uint64_t>(size, 8))});
      }
      case Marker::Data:
        return Plist(Plist::Data{std::string(table_.bytes(o.body, o.length))});
      case Marker::Ascii:
      case Marker::Utf16:
        return Plist(text_of(o));
      case Marker::Array:
      case Marker::Set: {
        Plist::Array items;
        items.reserve(o.length);
        for (uint64_t i = 0; i < o.length; ++i) items.push_back(build(table_.reference(o, i)));
        return Plist(std::move(items));
      }
      case Marker::Dict:
      default: {
        std::vector<Plist::Member> members;
        members.reserve(o.length);
        for (uint64_t i = 0; i < o.length; ++i) {
          PlistText key = text_of(*table_.object(table_.reference(o, i)));
          built();
          Plist value = build(table_.reference(o, o.length + i));
          // A key that is not exactly the file's could stand for another one ("Label" for a
          // "Label" followed by a lone surrogate): its member is not read.
          if (key.exact) members.emplace_back(std::move(key.text), std::move(value));
        }
        return Plist(merged_members(std::move(members)));
      }
    }
  }

  const Table& table_;
  std::vector<Shape> shapes_;
  bool too_deep_ = false;
  bool key_with_nul_ = false;
  bool broken_ = false;
};

}  // namespace

Result<Plist, Fault> read_binary(std::string_view bytes) {
  Table table(bytes);
  if (!table.open()) return err(Fault::NotAList);
  BinaryReader reader(table);
  if (auto refused = reader.refusal()) return err(*refused);
  return reader.build();
}

}  // namespace vond::tools::plist_detail
