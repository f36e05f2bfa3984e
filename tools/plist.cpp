#include "tools/plist.hpp"

#include <plist/plist.h>
#include <pthread.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/file_io.hpp"
#include "base/paths.hpp"

namespace vond::tools {

namespace {

constexpr int kMaxDepth = 128;
// Seconds from 1970-01-01 to 2001-01-01, where property-list dates count from.
constexpr int64_t kPlistEpoch = 978307200;
// The library parses and frees recursively, one frame per nesting level; a plain thread's stack
// is not enough for the deepest input that fits in kMaxPlistBytes.
constexpr size_t kParseStack = 256u * 1024 * 1024;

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

struct Converter {
  // The binary list the library parsed, when it was one: the library cuts an 8-bit string at its
  // first NUL byte, so those are read from the object itself. Each node is walked together with
  // the object it was built from, which the library does in reference order.
  const BinaryObjects* binary = nullptr;
  bool too_deep = false;

  Json convert(plist_t node, int depth, std::optional<uint64_t> index) {
    const std::optional<BinaryObjects::Object> object =
        binary && index ? binary->object(*index) : std::nullopt;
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
        if (object && object->kind == 0x5) return Json(utf8_lossy(binary->bytes(*object, 1)));
        uint64_t length = 0;
        const char* p = plist_get_string_ptr(node, &length);
        return Json(utf8_lossy(p ? std::string_view(p, length) : std::string_view()));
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
        for (uint32_t pair = 0; it && !too_deep; ++pair) {
          char* key = nullptr;
          plist_t value = nullptr;
          plist_dict_next_item(node, it, &key, &value);
          if (!value) {
            std::free(key);
            break;
          }
          // Keys holding NUL were refused before parsing, so the library's key is whole.
          std::string name = utf8_lossy(key ? std::string_view(key) : std::string_view());
          std::free(key);
          Json converted = convert(value, depth + 1, child(0xD, pairs, uint64_t{pairs} + pair));
          if (auto [at, added] = places.try_emplace(name, members.size()); !added)
            members[at->second].second = std::move(converted);
          else
            members.emplace_back(std::move(name), std::move(converted));
        }
        std::free(it);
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

// A binary list names its objects by index, and a container may name the same object many times.
// The library builds a separate copy for every reference, so a chain of arrays that each name the
// next one twice expands to 2^n nodes: a few hundred bytes take minutes and gigabytes. Before the
// library sees binary data, the tree it would build is measured from the object table: its node
// count (bounded like the file size) and its nesting. Objects that cannot be read count as one node
// each; the library rejects those itself.
class BinaryShape {
 public:
  explicit BinaryShape(const BinaryObjects& objects) : objects_(objects) {}

  // None when the library may go ahead, else the reason to refuse.
  std::optional<std::string> refusal() {
    memo_.assign(objects_.count(), Shape{});
    key_checked_.assign(objects_.count(), false);
    const Shape root = measure(objects_.top(), 0);
    if (key_with_nul_) return std::string("not a property list");
    if (root.nodes > kMaxPlistNodes) return std::string("property list too large");
    if (too_deep_) return std::string("property list nested too deeply");
    return std::nullopt;
  }

 private:
  struct Shape {
    uint64_t nodes = 0;  // 0: not measured yet
    uint32_t height = 0;  // container levels, the object's own included
    bool active = false;
  };

  // Nodes and container height below object `index` reached at container depth `depth`.
  Shape measure(uint64_t index, uint32_t depth) {
    Shape& memo = memo_[index];
    if (memo.active) return Shape{1, 0, false};  // a cycle: the library refuses it
    if (memo.nodes == 0) {
      memo.active = true;
      Shape shape = measure_object(index, depth);
      memo_[index] = shape;
    }
    const Shape shape = memo_[index];
    if (depth + shape.height > static_cast<uint32_t>(kMaxDepth)) too_deep_ = true;
    return shape;
  }

  Shape measure_object(uint64_t index, uint32_t depth) {
    const Shape leaf{1, 0, false};
    const auto o = objects_.object(index);
    if (!o || (o->kind != 0xA && o->kind != 0xC && o->kind != 0xD)) return leaf;
    if (o->kind == 0xD) {
      for (uint64_t i = 0; i < o->length && !key_with_nul_; ++i) check_key(objects_.reference(*o, i));
      if (key_with_nul_) return leaf;
    }
    // Deeper than the reader allows: the whole list is refused, so nothing below needs measuring.
    if (depth >= static_cast<uint32_t>(kMaxDepth)) return Shape{1, static_cast<uint32_t>(kMaxDepth) + 1, false};
    const uint64_t children = o->kind == 0xD ? o->length * 2 : o->length;
    Shape shape{1, 1, false};
    for (uint64_t i = 0; i < children && !too_deep_ && !key_with_nul_ && shape.nodes <= kMaxPlistNodes; ++i) {
      const uint64_t child = objects_.reference(*o, i);
      const Shape below = child < memo_.size() ? measure(child, depth + 1) : leaf;
      shape.nodes = std::min<uint64_t>(shape.nodes + below.nodes, kMaxPlistNodes + 1);
      shape.height = std::max<uint32_t>(shape.height, below.height + 1);
    }
    return shape;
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
  bool too_deep_ = false;
  bool key_with_nul_ = false;
};

struct ParseJob {
  std::string_view bytes;
  Result<Json, std::string> result = err(std::string("not a property list"));
};

void parse_now(ParseJob& job) {
  BinaryObjects objects(job.bytes);
  const bool binary = job.bytes.starts_with("bplist00");
  if (binary) {
    if (!objects.open()) return;
    // Measured here, on the parse thread's stack: the measuring recurses once per level too.
    if (auto refused = BinaryShape(objects).refusal()) {
      job.result = err(std::move(*refused));
      return;
    }
  } else if (job.bytes.find('\0') != std::string_view::npos) {
    // No XML document holds a NUL byte; the library would cut a key there and pad a string.
    return;
  }
  plist_t root = nullptr;
  plist_from_memory(job.bytes.data(), static_cast<uint32_t>(job.bytes.size()), &root);
  if (!root) return;
  Converter converter;
  if (binary) converter.binary = &objects;
  Json value = converter.convert(root, 0, binary ? std::optional<uint64_t>(objects.top()) : std::nullopt);
  plist_free(root);
  if (converter.too_deep)
    job.result = err(std::string("property list nested too deeply"));
  else
    job.result = std::move(value);
}

void* parse_thread(void* arg) {
  parse_now(*static_cast<ParseJob*>(arg));
  return nullptr;
}

std::string os_error(const std::string& path, int e) {
  return utf8_lossy(path) + ": " + std::strerror(e) + " (os error " + std::to_string(e) + ")";
}

}  // namespace

Result<Json, std::string> read_plist_bytes(std::string_view bytes) {
  if (bytes.empty()) return err(std::string("empty property list"));
  if (bytes.size() > kMaxPlistBytes) return err(std::string("property list too large"));
  ParseJob job{bytes};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kParseStack);
  pthread_t thread;
  const int started = pthread_create(&thread, &attr, parse_thread, &job);
  pthread_attr_destroy(&attr);
  if (started != 0) return err("cannot parse the property list: " + std::string(std::strerror(started)) +
                               " (os error " + std::to_string(started) + ")");
  pthread_join(thread, nullptr);
  return std::move(job.result);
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
  return err(std::string("property list too large"));
}

}  // namespace

Result<Json, std::string> read_plist_file(const std::string& path) {
  return parse_read(read_regular_file(path, kMaxPlistBytes), path);
}

Result<Json, std::string> read_plist_at(int dir_fd, const std::string& name, const std::string& path) {
  return parse_read(read_regular_file_at(dir_fd, name, kMaxPlistBytes, Links::Refuse), path);
}

}  // namespace vond::tools
