#pragma once
// The values a property list is read into (tools/plist.hpp reads them), and the stages of that read.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vond::tools {

// A string of a list. Text is read exactly or not at all, never repaired into another text: a
// string the file does not hold exactly (UTF-16 with an unpaired surrogate, 8-bit text with a byte
// that is not ASCII, XML text holding a carriage return, which XML reads as a line feed and other
// readers keep) has `exact` false and its text is lossy, only for showing.
struct PlistText {
  std::string text;
  // Set by the reader that read it exactly; text made otherwise names nothing (see PlistName).
  bool exact = false;
  friend bool operator==(const PlistText&, const PlistText&) = default;
};

// The stages of a read that tests can make get no memory (ScopedPlistAllocationFailure): Parse,
// everything a read does once the binary form's size checks let it through (the XML parser's own
// memory included); Building, only the values built.
enum class PlistAllocationStage { Parse, Building };

// One value of a property list.
class Plist {
 public:
  struct Date {
    double seconds = 0;  // since 2001-01-01T00:00:00Z, as the file gives it
    friend bool operator==(const Date&, const Date&) = default;
  };
  struct Data {
    std::string bytes;
    friend bool operator==(const Data&, const Data&) = default;
  };
  struct Uid {  // a keyed archive's object reference
    uint64_t value = 0;
    friend bool operator==(const Uid&, const Uid&) = default;
  };
  using Array = std::vector<Plist>;
  using Member = std::pair<std::string, Plist>;
  // Members in file order, each key exact text, at most once: a repeated key keeps its first
  // place and its last value. A member whose key is not exact is left out, so it can stand for no
  // other key.
  using Dict = std::vector<Member>;
  // In the order of Value's alternatives (checked below the class).
  enum class Kind { Bool, Integer, Real, Date, Data, Uid, Text, Array, Dict };
  using Value = std::variant<bool, int64_t, double, Date, Data, Uid, PlistText, Array, Dict>;

  // Each kind from its own type only: a string literal would otherwise become a bool.
  explicit Plist(bool b) : v_(b) {}
  Plist(const char*) = delete;
  // Integers as 64 bits; a positive one past INT64_MAX keeps its bits.
  explicit Plist(int64_t i) : v_(i) {}
  explicit Plist(double d) : v_(d) {}
  explicit Plist(Date d) : v_(d) {}
  explicit Plist(Data d) : v_(std::move(d)) {}
  explicit Plist(Uid u) : v_(u) {}
  explicit Plist(PlistText t) : v_(std::move(t)) {}
  explicit Plist(Array a) : v_(std::move(a)) {}
  explicit Plist(Dict d) : v_(std::move(d)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_dict() const { return kind() == Kind::Dict; }
  bool is_array() const { return kind() == Kind::Array; }

  // Accessors; the kind must match.
  bool as_bool() const { return std::get<bool>(v_); }
  int64_t as_integer() const { return std::get<int64_t>(v_); }
  double as_real() const { return std::get<double>(v_); }
  const Date& as_date() const { return std::get<Date>(v_); }
  const Data& as_data() const { return std::get<Data>(v_); }
  const Uid& as_uid() const { return std::get<Uid>(v_); }
  const PlistText& as_text() const { return std::get<PlistText>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  const Dict& as_dict() const { return std::get<Dict>(v_); }

  // The value of the member named key; nullptr when there is none or this is no dictionary.
  const Plist* find(std::string_view key) const {
    const Dict* dict = std::get_if<Dict>(&v_);
    if (!dict) return nullptr;
    for (const auto& [name, value] : *dict)
      if (name == key) return &value;
    return nullptr;
  }

  friend bool operator==(const Plist&, const Plist&) = default;

 private:
  Value v_;
};

// kind() is the index of the value's alternative.
template <Plist::Kind kind, typename T>
inline constexpr bool kPlistKindHolds =
    std::is_same_v<std::variant_alternative_t<static_cast<size_t>(kind), Plist::Value>, T>;
static_assert(std::variant_size_v<Plist::Value> == static_cast<size_t>(Plist::Kind::Dict) + 1 &&
              kPlistKindHolds<Plist::Kind::Bool, bool> && kPlistKindHolds<Plist::Kind::Integer, int64_t> &&
              kPlistKindHolds<Plist::Kind::Real, double> && kPlistKindHolds<Plist::Kind::Date, Plist::Date> &&
              kPlistKindHolds<Plist::Kind::Data, Plist::Data> && kPlistKindHolds<Plist::Kind::Uid, Plist::Uid> &&
              kPlistKindHolds<Plist::Kind::Text, PlistText> && kPlistKindHolds<Plist::Kind::Array, Plist::Array> &&
              kPlistKindHolds<Plist::Kind::Dict, Plist::Dict>);

}  // namespace vond::tools
