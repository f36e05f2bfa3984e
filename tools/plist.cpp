#include "tools/plist.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/file_io.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"

namespace vond::tools {

namespace {

constexpr int kMaxDepth = 128;
constexpr std::string_view kTooLarge = "property list too large";
constexpr std::string_view kNotAList = "not a property list";
// Seconds from 1970-01-01 to 2001-01-01, where property-list dates count from.
constexpr int64_t kPlistEpoch = 978307200;
// Elements an XML document may nest: the plist element, kMaxDepth containers and a value. The
// library frees its tree, as this reader converts it, one call per level, so the nesting is bounded
// before it parses and the read needs no more than a small stack.
constexpr int kMaxXmlElementDepth = kMaxDepth + 2;

// ScopedPlistAllocationFailure's stage, 0 when none is installed.
std::atomic<int> failing_stage{0};

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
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

std::string date_text(int32_t seconds_since_2001) {
  const time_t t = static_cast<time_t>(kPlistEpoch + seconds_since_2001);
  struct tm parts {};
  if (!::gmtime_r(&t, &parts)) return {};
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(buf, n);
}

// The object table of a binary list, read with every bound checked against the data (the library
// checks them again when it parses).
class BinaryObjects {
 public:
  // An object that has a length: data (0x4), 8-bit text (0x5), UTF-16 text (0x6), array (0xA), set
  // (0xC) or dictionary (0xD).
  struct Object {
    uint8_t kind = 0;
    uint64_t length = 0;  // bytes, UTF-16 units, items or key-value pairs
    uint64_t body = 0;    // where the text or the references begin
  };

  explicit BinaryObjects(std::string_view bytes) : data_(bytes) {}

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

  // None for an index past the table, an object of another kind, or one that runs past the data.
  // Reads stop at the end of the data, past the table even: the library refuses what runs into it.
  std::optional<Object> object(uint64_t index) const {
    if (index >= count_) return std::nullopt;
    const uint64_t at = be(table_ + index * offset_size_, offset_size_);
    if (at < 8 || at >= data_.size()) return std::nullopt;
    const uint8_t marker = static_cast<uint8_t>(data_[at]);
    Object o{static_cast<uint8_t>(marker >> 4), uint64_t{marker & 0x0Fu}, at + 1};
    uint64_t unit = 0;
    switch (o.kind) {
      case 0x4: case 0x5: unit = 1; break;
      case 0x6: unit = 2; break;
      case 0xA: case 0xC: unit = ref_size_; break;
      case 0xD: unit = 2u * ref_size_; break;
      default: return std::nullopt;
    }
    if (o.length == 0x0F) {  // the length follows as an integer object
      if (o.body >= data_.size()) return std::nullopt;
      const uint8_t int_marker = static_cast<uint8_t>(data_[o.body]);
      const size_t int_size = size_t{1} << (int_marker & 0x0F);
      if ((int_marker >> 4) != 0x1 || int_size > 16 || data_.size() - o.body - 1 < int_size) return std::nullopt;
      // A 16-byte length is no smaller than its low 8 bytes.
      o.length = int_size == 16 ? be(o.body + 9, 8) : be(o.body + 1, int_size);
      o.body += 1 + int_size;
    }
    if (o.length > (data_.size() - o.body) / unit) return std::nullopt;
    return o;
  }

  // Whether object `index` is a date (0x33), which reads as 20 characters.
  bool is_date(uint64_t index) const {
    if (index >= count_) return false;
    const uint64_t at = be(table_ + index * offset_size_, offset_size_);
    return at >= 8 && at < data_.size() && static_cast<uint8_t>(data_[at]) == 0x33;
  }

  // The i-th reference of an array, set or dictionary (a dictionary's keys, then its values).
  uint64_t reference(const Object& o, uint64_t i) const { return be(o.body + i * ref_size_, ref_size_); }

  std::string_view bytes(const Object& o, uint64_t unit) const { return data_.substr(o.body, o.length * unit); }

 private:
  uint64_t be(size_t at, size_t size) const {
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) v = (v << 8) | static_cast<uint8_t>(data_[at + i]);
    return v;
  }

  std::string_view data_;
  uint8_t offset_size_ = 0, ref_size_ = 0;
  uint64_t count_ = 0, top_ = 0, table_ = 0;
};

// A string of the list as read: exact text, or the text it shows as.
struct Text {
  std::string text;
  bool exact = true;
};

// 8-bit text of the binary form is ASCII; any other byte has no meaning there.
Text ascii_text(std::string_view bytes) {
  const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? Text{std::string(bytes), true} : Text{utf8_lossy(bytes), false};
}

// UTF-16 text of the binary form (big-endian units) as UTF-8; an unpaired surrogate makes it
// inexact and shows as U+FFFD.
Text utf16_text(std::string_view units) {
  Text out;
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

// Text of the XML form as the library decoded it: exact when it is UTF-8 (a character reference
// to a surrogate decodes to bytes that are not) and holds no carriage return, which XML reads as a
// line feed while the library keeps it.
Text xml_text(std::string_view bytes) {
  if (is_valid_utf8(bytes) && bytes.find('\r') == std::string_view::npos) return Text{std::string(bytes), true};
  return Text{utf8_lossy(bytes), false};
}

Json text_value(Text text) {
  if (text.exact) return Json(std::move(text.text));
  return Json::object({{std::string(kNotExactText), Json(std::move(text.text))}});
}

struct Converter {
  // The binary list the library parsed, when it was one. Its text is read from the objects
  // themselves: the library cuts an 8-bit string at its first NUL byte and drops an unpaired
  // surrogate from UTF-16 text. Each node is walked together with the object it was built from,
  // which the library does in reference order.
  const BinaryObjects* binary = nullptr;
  bool too_deep = false;

  // A string or key: from its object in a binary list (none there: it cannot be checked), else
  // the library's text.
  Text text_of(std::optional<BinaryObjects::Object> object, std::string_view library_text) const {
    if (!binary) return xml_text(library_text);
    if (object && object->kind == 0x5) return ascii_text(binary->bytes(*object, 1));
    if (object && object->kind == 0x6) return utf16_text(binary->bytes(*object, 2));
    return Text{utf8_lossy(library_text), false};
  }

  std::optional<BinaryObjects::Object> object_at(std::optional<uint64_t> index) const {
    return binary && index ? binary->object(*index) : std::nullopt;
  }

  Json convert(plist_t node, int depth, std::optional<uint64_t> index) {
    if (failing_stage.load(std::memory_order_relaxed) != 0) throw std::bad_alloc();
    const std::optional<BinaryObjects::Object> object = object_at(index);
    // The object's i-th reference when it is the container the library built this node from.
    auto child = [&](uint8_t kind, uint64_t count, uint64_t i) -> std::optional<uint64_t> {
      const bool same = object && (object->kind == kind || (kind == 0xA && object->kind == 0xC)) &&
                        object->length == count;
      if (!same) return std::nullopt;
      return binary->reference(*object, i);
    };
    switch (plist_get_node_type(node)) {
      case PLIST_BOOLEAN: {
        uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return Json(v != 0);
      }
      case PLIST_UINT: {
        // Integers are kept as 64 bits; negative ones arrive in two's complement.
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return Json(static_cast<int64_t>(v));
      }
      case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return Json(v);
      }
      case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return std::isfinite(v) ? Json(v) : Json(nullptr);
      }
      case PLIST_STRING:
      case PLIST_KEY: {
        uint64_t length = 0;
        const char* p = plist_get_string_ptr(node, &length);
        return text_value(text_of(object, p ? std::string_view(p, length) : std::string_view()));
      }
      case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return Json(date_text(sec));
      }
      case PLIST_DATA: {
        uint64_t length = 0;
        const char* p = plist_get_data_ptr(node, &length);
        return Json(base64(p ? std::string_view(p, length) : std::string_view()));
      }
      case PLIST_ARRAY: {
        if (depth >= kMaxDepth) return fail();
        Json::Array items;
        const uint32_t n = plist_array_get_size(node);
        items.reserve(n);
        for (uint32_t i = 0; i < n && !too_deep; ++i)
          items.push_back(convert(plist_array_get_item(node, i), depth + 1, child(0xA, n, i)));
        return Json(std::move(items));
      }
      case PLIST_DICT: {
        if (depth >= kMaxDepth) return fail();
        Json::Object members;
        // The binary reader of the library keeps a repeated key as a second member; the first one
        // keeps its place and takes the later value, as in the XML form.
        std::unordered_map<std::string, size_t> places;
        const uint32_t pairs = plist_dict_get_size(node);
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        std::unique_ptr<void, decltype(&std::free)> owned_it(it, &std::free);
        for (uint32_t pair = 0; it && !too_deep; ++pair) {
          char* key = nullptr;
          plist_t value = nullptr;
          plist_dict_next_item(node, it, &key, &value);
          std::unique_ptr<char, decltype(&std::free)> owned_key(key, &std::free);
          if (!value) break;
          // Keys holding NUL were refused before parsing, so the library's key is whole.
          Text name = text_of(object_at(child(0xD, pairs, pair)), key ? std::string_view(key) : std::string_view());
          // A key that is not exactly the file's could stand for another one ("Label" for a
          // "Label" followed by a lone surrogate): its member is not read.
          if (!name.exact) continue;
          Json converted = convert(value, depth + 1, child(0xD, pairs, uint64_t{pairs} + pair));
          if (auto [at, added] = places.try_emplace(name.text, members.size()); !added)
            members[at->second].second = std::move(converted);
          else
            members.emplace_back(std::move(name.text), std::move(converted));
        }
        return Json(std::move(members));
      }
      default:
        return Json(nullptr);
    }
  }

  Json fail() {
    too_deep = true;
    return Json(nullptr);
  }
};

// What a list would make once read: values (keys included) and bytes of text, each reference
// counted. Both saturate just past their caps.
struct Expansion {
  uint64_t values = 0;
  uint64_t bytes = 0;

  void add(const Expansion& other) {
    values = std::min(values + other.values, kMaxPlistValues + 1);
    bytes = std::min(bytes + other.bytes, kMaxPlistOutputBytes + 1);
  }
  bool too_large() const { return values > kMaxPlistValues || bytes > kMaxPlistOutputBytes; }
};

// A binary list names its objects by index, and a container may name the same object many times.
// The library builds a separate copy for every reference, so a chain of arrays that each name the
// next one twice expands to 2^n values: a few hundred bytes take minutes and gigabytes. Before the
// library sees binary data, the tree it would build is measured from the object table: its values
// and bytes (bounded like the file size) and its nesting. Objects that cannot be read count as one
// value each; the library rejects those itself.
class BinaryShape {
 public:
  explicit BinaryShape(const BinaryObjects& objects) : objects_(objects) {}

  // None when the library may go ahead, else the reason to refuse.
  std::optional<std::string> refusal() {
    memo_.assign(objects_.count(), Shape{});
    key_checked_.assign(objects_.count(), false);
    const Shape root = measure(objects_.top(), 0);
    total_ = Expansion{root.values, root.bytes};
    if (key_with_nul_) return std::string(kNotAList);
    if (total_.too_large()) return std::string(kTooLarge);
    if (too_deep_) return std::string("property list nested too deeply");
    return std::nullopt;
  }

  // What the whole list makes, once refusal() let it through.
  const Expansion& total() const { return total_; }

 private:
  struct Shape {
    uint64_t bytes = 0;
    uint32_t values = 0;  // 0: not measured yet
    uint8_t height = 0;   // container levels, the object's own included
    bool active = false;
  };
  static_assert(kMaxPlistValues < UINT32_MAX && kMaxDepth < UINT8_MAX);

  // Values, bytes and container height below object `index` reached at container depth `depth`.
  Shape measure(uint64_t index, uint32_t depth) {
    Shape& memo = memo_[index];
    if (memo.active) return Shape{kPlistValueOverhead, 1, 0, false};  // a cycle: the library refuses it
    if (memo.values == 0) {
      memo.active = true;
      Shape shape = measure_object(index, depth);
      memo_[index] = shape;
    }
    const Shape shape = memo_[index];
    if (depth + shape.height > static_cast<uint32_t>(kMaxDepth)) too_deep_ = true;
    return shape;
  }

  // What one object makes by itself: its text, data or date, and the value.
  uint64_t own_bytes(const std::optional<BinaryObjects::Object>& o, uint64_t index) const {
    uint64_t bytes = kPlistValueOverhead;
    if (o && (o->kind == 0x5)) bytes += o->length;
    if (o && (o->kind == 0x6)) bytes += o->length * 3;
    if (o && (o->kind == 0x4)) bytes += (o->length + 2) / 3 * 4;
    if (!o && objects_.is_date(index)) bytes += 20;
    return bytes;
  }

  Shape measure_object(uint64_t index, uint32_t depth) {
    const auto o = objects_.object(index);
    const Shape leaf{own_bytes(o, index), 1, 0, false};
    if (!o || (o->kind != 0xA && o->kind != 0xC && o->kind != 0xD)) return leaf;
    if (o->kind == 0xD) {
      for (uint64_t i = 0; i < o->length && !key_with_nul_; ++i) check_key(objects_.reference(*o, i));
      if (key_with_nul_) return leaf;
    }
    // Deeper than the reader allows: the whole list is refused, so nothing below needs measuring.
    if (depth >= static_cast<uint32_t>(kMaxDepth)) return Shape{leaf.bytes, 1, kMaxDepth + 1, false};
    const uint64_t children = o->kind == 0xD ? o->length * 2 : o->length;
    Expansion total{1, leaf.bytes};
    uint8_t height = 1;
    for (uint64_t i = 0; i < children && !too_deep_ && !key_with_nul_ && !total.too_large(); ++i) {
      const uint64_t child = objects_.reference(*o, i);
      const Shape below = child < memo_.size() ? measure(child, depth + 1) : Shape{kPlistValueOverhead, 1, 0, false};
      total.add(Expansion{below.values, below.bytes});
      height = std::max<uint8_t>(height, below.height + 1);
    }
    return Shape{total.bytes, static_cast<uint32_t>(total.values), height, false};
  }

  // The library stops the process (a failed assertion) on a dictionary key holding a NUL byte,
  // which only the binary form can carry: 8-bit strings (0x5n) and UTF-16 strings (0x6n).
  void check_key(uint64_t index) {
    if (index >= key_checked_.size() || key_checked_[index]) return;
    key_checked_[index] = true;
    const auto o = objects_.object(index);
    // Text running past the data is refused by the library itself.
    if (!o || (o->kind != 0x5 && o->kind != 0x6)) return;
    const uint64_t unit = o->kind == 0x6 ? 2 : 1;
    const std::string_view text = objects_.bytes(*o, unit);
    for (uint64_t c = 0; c < text.size(); c += unit) {
      if (text[c] == '\0' && (unit == 1 || text[c + 1] == '\0')) {
        key_with_nul_ = true;
        return;
      }
    }
  }

  const BinaryObjects& objects_;
  std::vector<Shape> memo_;
  std::vector<bool> key_checked_;
  Expansion total_;
  bool too_deep_ = false;
  bool key_with_nul_ = false;
};

// The XML form has no shared references, so its text is at most the document. What is checked
// before the library reads it: what the library would read wrongly, the values it would make and
// how deeply they nest.
class XmlShape {
 public:
  explicit XmlShape(std::string_view doc) : doc_(doc) {}

  std::optional<std::string> refusal() {
    // No XML document holds a NUL byte; the library would cut a key there and pad a string.
    if (doc_.find('\0') != std::string_view::npos) return std::string(kNotAList);
    uint64_t elements = 0;
    int depth = 0;
    for (size_t i = 0; i < doc_.size();) {
      const char c = doc_[i];
      if (c == '<') {
        // Comments, CDATA sections and processing instructions hold text as it is.
        std::optional<size_t> end = skip(i, "<!--", "-->");
        if (!end) end = skip(i, "<![CDATA[", "]]>");
        if (!end) end = skip(i, "<?", "?>");
        if (end) {
          if (*end == std::string_view::npos) return std::string(kNotAList);
          i = *end;
          continue;
        }
        const char next = i + 1 < doc_.size() ? doc_[i + 1] : '\0';
        if (next == '/') {
          depth = depth > 0 ? depth - 1 : 0;
        } else if (next != '!') {
          // An element: a value, or a key. The library ends a tag at its first ">", as here.
          const size_t close = doc_.find('>', i);
          if (close == std::string_view::npos) return std::string(kNotAList);
          if (++elements > kMaxPlistValues) return std::string(kTooLarge);
          if (doc_[close - 1] != '/' && ++depth > kMaxXmlElementDepth)
            return std::string("property list nested too deeply");
          i = close + 1;
          continue;
        }
      } else if (c == '&') {
        const size_t end = reference_end(i);
        if (end == std::string_view::npos) return std::string(kNotAList);
        i = end;
        continue;
      }
      ++i;
    }
    // Every value (and key) is an element; the document's text bounds its strings.
    total_ = Expansion{elements, doc_.size()};
    total_.bytes = std::min(total_.bytes + total_.values * kPlistValueOverhead, kMaxPlistOutputBytes + 1);
    if (total_.too_large()) return std::string(kTooLarge);
    return std::nullopt;
  }

  const Expansion& total() const { return total_; }

 private:
  // Where the construct opened at i by `open` ends (npos: it is never closed); none when none is
  // opened there.
  std::optional<size_t> skip(size_t i, std::string_view open, std::string_view close) const {
    if (doc_.substr(i, open.size()) != open) return std::nullopt;
    const size_t end = doc_.find(close, i + open.size());
    return end == std::string_view::npos ? end : end + close.size();
  }

  // Where the reference at i ends, when it is exactly one of XML's: &amp; &lt; &gt; &quot; &apos;
  // or a decimal or hexadecimal character reference. The library reads "&ampx;" as "&" and
  // "&#+65;" as "A"; such text is no XML.
  size_t reference_end(size_t i) const {
    const size_t semi = doc_.find(';', i);
    if (semi == std::string_view::npos) return semi;
    const std::string_view name = doc_.substr(i + 1, semi - i - 1);
    static constexpr std::string_view kNamed[] = {"amp", "lt", "gt", "quot", "apos"};
    for (std::string_view known : kNamed)
      if (name == known) return semi + 1;
    auto all = [](std::string_view digits, auto is_digit) {
      return !digits.empty() && std::all_of(digits.begin(), digits.end(), is_digit);
    };
    if (name.starts_with("#x") && all(name.substr(2), [](char d) { return std::isxdigit(static_cast<unsigned char>(d)) != 0; }))
      return semi + 1;
    if (name.starts_with("#") && all(name.substr(1), [](char d) { return d >= '0' && d <= '9'; })) return semi + 1;
    return std::string_view::npos;
  }

  std::string_view doc_;
  Expansion total_;
};

// The library does not check its allocations. The memory the parse may take is claimed once
// before it starts, so a read that cannot have it fails here rather than inside the library.
bool memory_available(uint64_t bytes) {
  if (failing_stage.load() == static_cast<int>(ScopedPlistAllocationFailure::Stage::Parse)) return false;
  void* block = ::operator new(static_cast<size_t>(bytes), std::nothrow);
  if (!block) return false;
  ::operator delete(block);
  return true;
}

std::string out_of_memory() {
  return "cannot parse the property list: " + std::string(std::strerror(ENOMEM)) + " (os error " +
         std::to_string(ENOMEM) + ")";
}

Result<Json, std::string> parse(std::string_view bytes) {
  BinaryObjects objects(bytes);
  const bool binary = bytes.starts_with("bplist00");
  Expansion total;
  if (binary) {
    if (!objects.open()) return err(std::string(kNotAList));
    BinaryShape shape(objects);
    if (auto refused = shape.refusal()) return err(std::move(*refused));
    total = shape.total();
  } else {
    XmlShape shape(bytes);
    if (auto refused = shape.refusal()) return err(std::move(*refused));
    total = shape.total();
  }
  if (!memory_available(total.bytes)) return err(out_of_memory());
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) return err(std::string(kNotAList));
  // Freed on every way out, an allocation failure of the conversion included.
  std::unique_ptr<void, decltype(&plist_free)> owned(root, &plist_free);
  Converter converter;
  if (binary) converter.binary = &objects;
  Json value = converter.convert(root, 0, binary ? std::optional<uint64_t>(objects.top()) : std::nullopt);
  if (converter.too_deep) return err(std::string("property list nested too deeply"));
  return value;
}

std::string os_error(const std::string& path, int e) {
  return utf8_lossy(path) + ": " + std::strerror(e) + " (os error " + std::to_string(e) + ")";
}

}  // namespace

Result<Json, std::string> read_plist_bytes(std::string_view bytes) {
  if (bytes.empty()) return err(std::string("empty property list"));
  if (bytes.size() > kMaxPlistBytes) return err(std::string(kTooLarge));
  // A read that cannot get memory fails as that read; the caller's job goes on.
  try {
    return parse(bytes);
  } catch (const std::bad_alloc&) {
    return err(out_of_memory());
  }
}

namespace {

// The bytes read (or why none were), parsed.
Result<Json, std::string> parse_read(const Result<std::string, ReadRefusal>& bytes, const std::string& path) {
  if (bytes) return read_plist_bytes(*bytes);
  switch (bytes.error().kind) {
    case ReadRefusal::Kind::System:
      return err(os_error(path, bytes.error().os_code));
    case ReadRefusal::Kind::NotRegular:
    case ReadRefusal::Kind::Link:
      return err(utf8_lossy(path) + ": not a regular file");
    case ReadRefusal::Kind::TooLarge:
      break;
  }
  return err(std::string(kTooLarge));
}

}  // namespace

Result<Json, std::string> read_plist_file(const std::string& path) {
  return parse_read(read_regular_file(path, kMaxPlistBytes), path);
}

Result<Json, std::string> read_plist_at(int dir_fd, const std::string& name, const std::string& path) {
  return parse_read(read_regular_file_at(dir_fd, name, kMaxPlistBytes, Links::Refuse), path);
}

}  // namespace vond::tools

namespace vond::tools {

std::optional<PlistText> plist_text(const Json* v) {
  if (!v) return std::nullopt;
  if (v->is_string()) return PlistText{v->as_string(), true};
  if (!v->is_object() || v->as_object().size() != 1) return std::nullopt;
  const auto& [key, shown] = v->as_object().front();
  if (key != kNotExactText || !shown.is_string()) return std::nullopt;
  return PlistText{shown.as_string(), false};
}

ScopedPlistAllocationFailure::ScopedPlistAllocationFailure(Stage stage) { failing_stage.store(static_cast<int>(stage)); }
ScopedPlistAllocationFailure::~ScopedPlistAllocationFailure() { failing_stage.store(0); }

}  // namespace vond::tools
