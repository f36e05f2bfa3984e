// The XML form, parsed by expat: a conforming XML parser that decodes the encodings XML names (UTF-8
// with or without a byte-order mark, UTF-16 with one), checks every allocation it makes (through the
// reader's own allocation functions) and takes time linear in the document. The reader builds the
// values as the elements end. A document is a property list when its root is <plist> holding one
// value, or a value itself; anything else, an entity declared or named, or a value whose text is not
// of its kind, makes it none.
#include <expat.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/plist.hpp"
#include "tools/plist_readers.hpp"
#include "tools/text.hpp"

namespace vond::tools::plist_detail {

namespace {

enum class Tag { Root, Plist, Dict, Array, Key, String, Integer, Real, Date, Data, True, False };

std::optional<Tag> tag_of(std::string_view name) {
  static constexpr std::pair<std::string_view, Tag> kTags[] = {
      {"plist", Tag::Plist},     {"dict", Tag::Dict}, {"array", Tag::Array}, {"key", Tag::Key},
      {"string", Tag::String},   {"integer", Tag::Integer}, {"real", Tag::Real}, {"date", Tag::Date},
      {"data", Tag::Data},       {"true", Tag::True}, {"false", Tag::False},
  };
  for (const auto& [text, tag] : kTags)
    if (name == text) return tag;
  return std::nullopt;
}

bool holds_values(Tag tag) { return tag == Tag::Root || tag == Tag::Plist || tag == Tag::Dict || tag == Tag::Array; }

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view t) {
  while (!t.empty() && is_xml_space(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_xml_space(t.back())) t.remove_suffix(1);
  return t;
}

bool only_space(std::string_view t) { return trimmed(t).empty(); }


// The number's text without the white space around it and its sign, if any; whether that was "-".
bool unsigned_part(std::string_view& t) {
  t = trimmed(t);
  const bool negative = t.starts_with('-');
  if (negative || t.starts_with('+')) t.remove_prefix(1);
  return negative;
}

// Decimal or 0x-hexadecimal, with a sign; a positive value past INT64_MAX keeps its 64 bits.
std::optional<Plist> integer_of(std::string_view t) {
  const bool negative = unsigned_part(t);
  int base = 10;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, base);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  constexpr uint64_t kMagnitudeOfMin = uint64_t{1} << 63;
  if (!negative) return Plist(static_cast<int64_t>(v));
  if (v > kMagnitudeOfMin) return std::nullopt;
  return Plist(v == kMagnitudeOfMin ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(v));
}

// A decimal real, "nan" or "inf"/"infinity" (any case), with a sign; one a double cannot hold is
// none.
std::optional<Plist> real_of(std::string_view t) {
  const bool negative = unsigned_part(t);
  double v = 0;
  if (t.empty() || t.front() == '+' || t.front() == '-') return std::nullopt;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return Plist(negative ? -v : v);
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// "YYYY-MM-DDTHH:MM:SSZ", in UTC.
std::optional<Plist> date_of(std::string_view t) {
  t = trimmed(t);
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:ddZ";
  if (t.size() != kShape.size()) return std::nullopt;
  for (size_t i = 0; i < t.size(); ++i)
    if (kShape[i] == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != kShape[i]) return std::nullopt;
  auto number = [&](size_t at, size_t digits) {
    unsigned v = 0;
    for (size_t i = at; i < at + digits; ++i) v = v * 10 + static_cast<unsigned>(t[i] - '0');
    return v;
  };
  const unsigned year = number(0, 4), month = number(5, 2), day = number(8, 2);
  const unsigned hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const int64_t days = days_from_civil(year, month, day) - days_from_civil(2001, 1, 1);
  return Plist(Plist::Date{static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second)});
}

// Standard Base64 with its padding; white space anywhere is not part of it.
std::optional<Plist> data_of(std::string_view t) {
  static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string digits;
  for (char c : t)
    if (!is_xml_space(c)) digits += c;
  if (digits.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  while (padding < 2 && digits.size() > padding && digits[digits.size() - 1 - padding] == '=') ++padding;
  std::string bytes;
  bytes.reserve(digits.size() / 4 * 3);
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < digits.size() - padding; ++i) {
    const size_t v = kDigits.find(digits[i]);
    if (v == std::string_view::npos) return std::nullopt;
    bits = bits << 6 | static_cast<uint32_t>(v);
    if ((count += 6) >= 8) bytes += static_cast<char>((bits >> (count -= 8)) & 0xFF);
  }
  return Plist(Plist::Data{std::move(bytes)});
}

class XmlReader {
 public:
  explicit XmlReader(std::string_view doc) : doc_(doc) {}

  Result<Plist, Fault> read() {
    static const XML_Memory_Handling_Suite kMemory{&parser_alloc, &parser_realloc, &parser_free};
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate_MM(nullptr, &kMemory, nullptr),
                                                                       &XML_ParserFree);
    if (!parser) return err(Fault::NoMemory);
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlReader::on_start, &XmlReader::on_end);
    XML_SetCharacterDataHandler(parser_, &XmlReader::on_text);
    // No entity but XML's own: a declared one could stand for any text, or for a great deal of it.
    XML_SetEntityDeclHandler(parser_, &XmlReader::on_entity_declared);
    XML_SetSkippedEntityHandler(parser_, &XmlReader::on_entity_skipped);
    XML_SetXmlDeclHandler(parser_, &XmlReader::on_declaration);
    stack_.push_back(Frame{Tag::Root});
    const XML_Status status = XML_Parse(parser_, doc_.data(), static_cast<int>(doc_.size()), XML_TRUE);
    const XML_Error error = XML_GetErrorCode(parser_);
    if (fault_) return err(*fault_);
    if (status != XML_STATUS_OK) return err(error == XML_ERROR_NO_MEMORY ? Fault::NoMemory : Fault::NotAList);
    if (!result_) return err(Fault::NotAList);
    return std::move(*result_);
  }

 private:
  struct Frame {
    explicit Frame(Tag t) : tag(t) {}
    Tag tag;
    std::string text;  // of a key or a value of one kind
    bool exact = true;
    std::vector<Plist> items;                   // of a plist or an array
    std::vector<Plist::Member> members;         // of a dictionary
    std::optional<PlistText> key;               // of a dictionary: the key waiting for its value
  };

  static void XMLCALL on_start(void* self, const XML_Char* name, const XML_Char**) {
    static_cast<XmlReader*>(self)->guarded([&](XmlReader& r) { r.start(name); });
  }
  static void XMLCALL on_end(void* self, const XML_Char*) {
    static_cast<XmlReader*>(self)->guarded([](XmlReader& r) { r.end(); });
  }
  static void XMLCALL on_text(void* self, const XML_Char* s, int len) {
    static_cast<XmlReader*>(self)->guarded(
        [&](XmlReader& r) { r.text(std::string_view(s, static_cast<size_t>(len))); });
  }
  static void XMLCALL on_entity_declared(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                         const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<XmlReader*>(self)->stop(Fault::NotAList);
  }
  static void XMLCALL on_entity_skipped(void* self, const XML_Char*, int) {
    static_cast<XmlReader*>(self)->stop(Fault::NotAList);
  }

  // A document whose byte-order mark says UTF-8 and whose declaration names another encoding
  // (compared without case) contradicts itself, as one with a UTF-16 mark does, which the parser
  // refuses: read in either encoding it would give other text.
  static void XMLCALL on_declaration(void* self, const XML_Char*, const XML_Char* encoding, int) {
    static_cast<XmlReader*>(self)->guarded([&](XmlReader& r) {
      if (encoding && r.doc_.starts_with("\xEF\xBB\xBF") && lower_for_ascii_match(encoding) != "utf-8")
        r.stop(Fault::NotAList);
    });
  }

  // No exception crosses the parser: a value that cannot get memory ends the parse.
  template <typename F>
  void guarded(F&& f) {
    if (fault_) return;
    try {
      f(*this);
    } catch (const std::bad_alloc&) {
      stop(Fault::NoMemory);
    }
  }

  void stop(Fault fault) {
    if (!fault_) fault_ = fault;
    XML_StopParser(parser_, XML_FALSE);
  }

  void start(std::string_view name) {
    // Every element is a value, a key or the plist around them.
    if (++elements_ > kMaxPlistValues) return stop(Fault::TooLarge);
    const std::optional<Tag> tag = tag_of(name);
    if (!tag) return stop(Fault::NotAList);
    const Frame& parent = stack_.back();
    const bool fits = parent.tag == Tag::Root    ? *tag != Tag::Key
                      : parent.tag == Tag::Plist ? *tag != Tag::Key && *tag != Tag::Plist && parent.items.empty()
                      : parent.tag == Tag::Dict  ? (*tag == Tag::Key) == !parent.key && *tag != Tag::Plist
                      : parent.tag == Tag::Array ? *tag != Tag::Key && *tag != Tag::Plist
                                                 : false;
    if (!fits) return stop(Fault::NotAList);
    if ((*tag == Tag::Dict || *tag == Tag::Array) && ++containers_ > kMaxPlistDepth) return stop(Fault::TooDeep);
    stack_.push_back(Frame{*tag});
  }

  void text(std::string_view s) {
    Frame& f = stack_.back();
    if (holds_values(f.tag)) {
      if (!only_space(s)) stop(Fault::NotAList);
      return;
    }
    // XML reads a carriage return in the file as a line feed (and the parser gives it as one, on
    // its own), where other readers of property lists keep it: such text names nothing. A
    // character reference to one gives the carriage return itself.
    if ((s == "\n" && raw_carriage_return()) || s.find('\r') != std::string_view::npos) f.exact = false;
    f.text.append(s);
  }

  // Whether the line break just given stands for a carriage return in the file (one byte in
  // UTF-8, one unit in UTF-16 of either order).
  bool raw_carriage_return() const {
    const XML_Index at = XML_GetCurrentByteIndex(parser_);
    if (at < 0 || static_cast<size_t>(at) >= doc_.size()) return false;
    const std::string_view raw = doc_.substr(static_cast<size_t>(at), 2);
    return raw[0] == '\r' || (raw.size() == 2 && raw[0] == '\0' && raw[1] == '\r');
  }

  void end() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    if (f.tag == Tag::Key) {
      stack_.back().key = PlistText{std::move(f.text), f.exact};
      return;
    }
    std::optional<Plist> value = value_of(std::move(f));
    if (!value) return stop(Fault::NotAList);
    built();
    Frame& parent = stack_.back();
    switch (parent.tag) {
      case Tag::Root:
        result_ = std::move(*value);
        break;
      case Tag::Dict: {
        PlistText key = std::move(*parent.key);
        parent.key.reset();
        // A key that is not exactly the file's could stand for another one: its member is not read.
        if (key.exact) parent.members.emplace_back(std::move(key.text), std::move(*value));
        break;
      }
      default:  // a plist or an array
        parent.items.push_back(std::move(*value));
        break;
    }
  }

  // The value an element makes once it ends; none when its content is not of its kind.
  std::optional<Plist> value_of(Frame f) {
    switch (f.tag) {
      case Tag::String: return Plist(PlistText{std::move(f.text), f.exact});
      case Tag::Integer: return integer_of(f.text);
      case Tag::Real: return real_of(f.text);
      case Tag::Date: return date_of(f.text);
      case Tag::Data: return data_of(f.text);
      case Tag::True: return only_space(f.text) ? std::optional<Plist>(Plist(true)) : std::nullopt;
      case Tag::False: return only_space(f.text) ? std::optional<Plist>(Plist(false)) : std::nullopt;
      case Tag::Array:
        --containers_;
        return Plist(std::move(f.items));
      case Tag::Dict:
        --containers_;
        if (f.key) return std::nullopt;  // a key without its value
        return Plist(merged_members(std::move(f.members)));
      case Tag::Plist:
        if (f.items.size() != 1) return std::nullopt;
        return std::move(f.items.front());
      case Tag::Root:
      case Tag::Key:
        break;
    }
    return std::nullopt;
  }

  std::string_view doc_;
  XML_Parser parser_ = nullptr;
  std::vector<Frame> stack_;
  std::optional<Plist> result_;
  uint64_t elements_ = 0;
  int containers_ = 0;
  std::optional<Fault> fault_;
};

}  // namespace

Result<Plist, Fault> read_xml(std::string_view bytes) { return XmlReader(bytes).read(); }

}  // namespace vond::tools::plist_detail
