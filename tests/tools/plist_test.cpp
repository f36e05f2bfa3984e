#include <gtest/gtest.h>
#include <plist/plist.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include "base/file_io.hpp"
#include "base/paths.hpp"
#include "tests/tools/support/app_fixture.hpp"
#include "tests/tools/support/binary_plist.hpp"
#include "support/tool_fixture.hpp"
#include "tools/plist.hpp"

namespace vond::tools {
namespace {

using namespace testing;
using test::marker;
using test::shared_levels;
using test::wide_binary;


// A binary property list of `depth` nested one-element arrays around the integer 0, with 4-byte
// object references.
std::string deep_binary(uint32_t depth) {
  auto be = [](std::string& s, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string data = "bplist00";
  std::vector<uint64_t> offsets;
  for (uint32_t i = 0; i < depth; ++i) {
    offsets.push_back(data.size());
    data += '\xA1';
    be(data, i + 1, 4);
  }
  offsets.push_back(data.size());
  data += '\x10';
  data += '\0';
  const uint64_t table = data.size();
  for (uint64_t o : offsets) be(data, o, 4);
  data += std::string(6, '\0');
  data += '\x04';  // offset size
  data += '\x04';  // reference size
  be(data, offsets.size(), 8);
  be(data, 0, 8);
  be(data, table, 8);
  return data;
}

// `levels` arrays, each naming the next one twice, around the integer 0: about 4 bytes a level,
// 2^levels integers once every reference is a node of its own.
std::string shared_chain(uint32_t levels) {
  std::vector<std::string> objects;
  for (uint32_t i = 0; i < levels; ++i)
    objects.push_back(std::string("\xA2") + static_cast<char>(i + 1) + static_cast<char>(i + 1));
  objects.push_back(std::string("\x10\x00", 2));
  return binary_of(objects);
}

// A dictionary of one key, given as an encoded string object, holding the string "x".
std::string binary_dict_with_key(const std::string& key) {
  return binary_of({"\xD1\x01\x02", key, "\x51x"});
}

std::string xml_doc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// Every kind of value, nested, with keys that are not in sorted order and not all ASCII.
const std::string kEveryKind = xml_doc(R"(<dict>
  <key>zeta</key><string>last letter first</string>
  <key>Ärger Ünïcode 日本</key><string>värde ✓</string>
  <key>empty</key><string></string>
  <key>count</key><integer>42</integer>
  <key>zero</key><integer>0</integer>
  <key>negative</key><integer>-5</integer>
  <key>largest</key><integer>9223372036854775807</integer>
  <key>smallest</key><integer>-9223372036854775808</integer>
  <key>ratio</key><real>1.5</real>
  <key>small</key><real>-0.25</real>
  <key>yes</key><true/>
  <key>no</key><false/>
  <key>when</key><date>2001-01-02T03:04:05Z</date>
  <key>before</key><date>1999-12-31T23:59:59Z</date>
  <key>blob</key><data>AAEC/w==</data>
  <key>one</key><data>YQ==</data>
  <key>list</key><array>
    <string>a</string><integer>1</integer>
    <array><false/></array>
    <dict><key>inner</key><dict><key>deeper</key><array/></dict></dict>
  </array>
  <key>nothing</key><dict/>
</dict>)");

Json every_kind_expected() {
  Json inner = Json::object({{"deeper", Json::array()}});
  return Json::object({
      {"zeta", "last letter first"},
      {"\xC3\x84rger \xC3\x9Cn\xC3\xAF" "code \xE6\x97\xA5\xE6\x9C\xAC", "v\xC3\xA4rde \xE2\x9C\x93"},
      {"empty", ""},
      {"count", 42},
      {"zero", 0},
      {"negative", -5},
      {"largest", int64_t{9223372036854775807}},
      {"smallest", std::numeric_limits<int64_t>::min()},
      {"ratio", 1.5},
      {"small", -0.25},
      {"yes", true},
      {"no", false},
      {"when", "2001-01-02T03:04:05Z"},
      {"before", "1999-12-31T23:59:59Z"},
      {"blob", "AAEC/w=="},
      {"one", "YQ=="},
      {"list", Json::array({"a", 1, Json::array({false}), Json::object({{"inner", inner}})})},
      {"nothing", Json::object()},
  });
}

struct FormCase {
  const char* name;
  std::function<std::string(const std::string&)> encode;
};
std::ostream& operator<<(std::ostream& os, const FormCase& c) { return os << c.name; }

class PlistForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(PlistForms, EveryKindNestedAndInFileOrder) {
  const std::string bytes = GetParam().encode(kEveryKind);
  ASSERT_FALSE(bytes.empty());
  auto r = read_plist_bytes(bytes);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), every_kind_expected().dump());
  EXPECT_EQ(*r, every_kind_expected());
}

TEST_P(PlistForms, TheSameFromAFileWithANonAsciiName) {
  TempTree tree;
  const std::string path = tree / "d\xC3\xA9j\xC3\xA0 vu.plist";
  write_file(path, GetParam().encode(kEveryKind));
  auto r = read_plist_file(path);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, every_kind_expected());
}

TEST_P(PlistForms, RootNeedNotBeADictionary) {
  auto r = read_plist_bytes(GetParam().encode(xml_doc("<array><string>x</string><true/></array>")));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json::array({"x", true}));
  auto s = read_plist_bytes(GetParam().encode(xml_doc("<string>only</string>")));
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(*s, Json("only"));
}

INSTANTIATE_TEST_SUITE_P(Forms, PlistForms,
                         ::testing::Values(FormCase{"xml", [](const std::string& x) { return x; }},
                                           FormCase{"binary", testing::binary_of_xml}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlistRead, ARepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
  auto r = read_plist_bytes(xml_doc(
      "<dict><key>a</key><string>first</string><key>b</key><true/><key>a</key><string>second</string></dict>"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"a":"second","b":true})");
}

TEST(PlistRead, ARepeatedKeyOfABinaryListKeepsItsFirstPlaceAndItsLastValue) {
  // Keys a, b, a holding 1, 2, 3.
  auto r = read_plist_bytes(binary_of({"\xD3\x01\x02\x03\x04\x05\x06", "\x51" "a", "\x51" "b", "\x51" "a",
                                       "\x51" "1", "\x51" "2", "\x51" "3"}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"a":"3","b":"2"})");
}

// The library gives an 8-bit string of the binary form the length up to its first NUL byte; the
// text is read whole wherever it stands, so a check of the value sees the NUL.
TEST(PlistRead, BinaryTextHoldingNulIsReadWhole) {
  const std::string id("com.nul.victim\0/../x", 20), shortened("a\0b", 3);
  struct Case {
    const char* name;
    std::string bytes;
    Json expected;
  };
  const Case cases[] = {
      {"8-bit root", binary_of({text_object(id)}), Json(id)},
      {"UTF-16 root", binary_of({text_object(id, true)}), Json(id)},
      {"short 8-bit root", binary_of({text_object(shortened)}), Json(shortened)},
      {"dictionary value",
       binary_of({"\xD2\x01\x02\x03\x04", text_object("CFBundleIdentifier"), text_object("Label"), text_object(id),
                  text_object(shortened, true)}),
       Json::object({{"CFBundleIdentifier", Json(id)}, {"Label", Json(shortened)}})},
      {"array items and one object named twice",
       binary_of({"\xA4\x01\x02\x03\x01", text_object(id), text_object(id, true), text_object("plain")}),
       Json::array({Json(id), Json(id), Json("plain"), Json(id)})},
      {"nested in an array of a dictionary",
       binary_of({"\xD1\x01\x02", text_object("ProgramArguments"), "\xA2\x03\x04", text_object("/bin/sh"),
                  text_object(shortened)}),
       Json::object({{"ProgramArguments", Json::array({Json("/bin/sh"), Json(shortened)})}})},
      // Keys a, b, a: the repeated key keeps its first place and takes the last value.
      {"repeated key",
       binary_of({"\xD3\x01\x02\x01\x03\x04\x05", text_object("a"), text_object("b"), text_object("x"),
                  text_object("y"), text_object(shortened)}),
       Json::object({{"a", Json(shortened)}, {"b", Json("y")}})},
  };
  for (const auto& c : cases) {
    auto r = read_plist_bytes(c.bytes);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.name << ": " << r->dump();
  }
}

// A string value as the consumers see it: "exact <text>", "inexact <lossy text>" or "none".
std::string text_at(const Json& root, std::string_view key) {
  auto t = plist_text(root.find(key));
  if (!t) return "none";
  return (t->exact ? "exact " : "inexact ") + t->text;
}

// A dictionary holding `value` (an encoded binary string object) under the key "L".
std::string binary_l(const std::string& value) { return binary_of({"\xD1\x01\x02", text_object("L"), value}); }
std::string xml_l(const std::string& value) { return xml_doc("<dict><key>L</key><string>" + value + "</string></dict>"); }

// Text is read exactly or not at all: a string the file does not hold exactly is marked as such
// and shown as lossy text, never repaired into another text that could name something.
TEST(PlistText, IsExactOrMarked) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      // UTF-16, which the library converts dropping an unpaired surrogate.
      {"utf16_lone_low_surrogate", binary_l(utf16_object(u"com.nul.victim\xDC00")), "inexact com.nul.victim" + replacement},
      {"utf16_lone_high_surrogate_at_the_end", binary_l(utf16_object(u"a\xD800")), "inexact a" + replacement},
      {"utf16_high_surrogate_before_a_letter", binary_l(utf16_object(u"\xD83Dx")), "inexact " + replacement + "x"},
      {"utf16_surrogates_in_the_wrong_order", binary_l(utf16_object(u"\xDE00\xD83D")),
       "inexact " + replacement + replacement},
      {"utf16_pair", binary_l(utf16_object(u"\xD83D\xDE00")), "exact \xF0\x9F\x98\x80"},
      {"utf16_letters", binary_l(utf16_object(u"\x00E9\x65E5")), "exact \xC3\xA9\xE6\x97\xA5"},
      {"utf16_nul_is_text", binary_l(utf16_object(std::u16string(u"a\0b", 3))), std::string("exact a\0b", 9)},
      // 8-bit text of the binary form is ASCII.
      {"8bit_byte_ff", binary_l("\x52" "a\xFF"), "inexact a" + replacement},
      {"8bit_bytes_that_read_as_utf8", binary_l("\x52\xC3\xA9"), "inexact \xC3\xA9"},
      {"8bit_ascii", binary_l("\x53" "abc"), "exact abc"},
      // XML: the library decodes a reference to a surrogate into bytes that are no UTF-8, and keeps
      // a carriage return that XML reads as a line feed.
      {"xml_reference_to_a_surrogate", xml_l("a&#xDC00;"), "inexact a" + replacement + replacement + replacement},
      {"xml_byte_ff", xml_l("a\xFF"), "inexact a" + replacement},
      {"xml_carriage_return", xml_l("a\r\nb"), "inexact a\r\nb"},
      {"xml_references", xml_l("&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x1F600;"), "exact &<>\"'AB\xF0\x9F\x98\x80"},
      {"xml_cdata", xml_l("<![CDATA[a&b]]>"), "exact a&b"},
      {"xml_utf8", xml_l("\xC3\xA9"), "exact \xC3\xA9"},
  };
  for (const auto& c : cases) {
    auto r = read_plist_bytes(c.bytes);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(text_at(*r, "L"), c.expected) << c.name;
    // Whatever the file holds, what is written for the page is valid JSON text.
    EXPECT_TRUE(is_valid_utf8(r->dump())) << c.name;
    EXPECT_TRUE(parse_json(r->dump()).ok()) << c.name;
  }
}

TEST(PlistText, ValuesOfOtherKindsAndMissingKeysAreNone) {
  auto r = read_plist_bytes(xml_doc("<dict><key>n</key><integer>1</integer><key>d</key><dict>"
                                    "<key>x</key><string>y</string></dict></dict>"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(text_at(*r, "n"), "none");
  EXPECT_EQ(text_at(*r, "d"), "none");
  EXPECT_EQ(text_at(*r, "missing"), "none");
}

// A key the file does not hold exactly is not read: "Label" followed by a lone surrogate must not
// stand for "Label", before or after the real one.
TEST(PlistText, AKeyThatIsNotExactNamesNoOtherKey) {
  const std::string alias_utf16 = utf16_object(u"Label\xDC00"), alias_8bit = "\x56Label\xFF";
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"utf16_alias_alone", binary_of({"\xD1\x01\x02", alias_utf16, text_object("evil")}), "{}"},
      {"utf16_alias_before_the_key",
       binary_of({"\xD2\x01\x02\x03\x04", alias_utf16, text_object("Label"), text_object("evil"), text_object("good")}),
       R"({"Label":"good"})"},
      {"utf16_alias_after_the_key",
       binary_of({"\xD2\x01\x02\x03\x04", text_object("Label"), alias_utf16, text_object("good"), text_object("evil")}),
       R"({"Label":"good"})"},
      {"8bit_alias", binary_of({"\xD1\x01\x02", alias_8bit, text_object("evil")}), "{}"},
      {"xml_reference_alias",
       xml_doc("<dict><key>Label&#xDC00;</key><string>evil</string><key>Label</key><string>good</string></dict>"),
       R"({"Label":"good"})"},
      {"xml_byte_alias", xml_doc("<dict><key>Label</key><string>good</string><key>Label\xFF</key><string>evil</string></dict>"),
       R"({"Label":"good"})"},
      {"xml_carriage_return_alias", xml_doc("<dict><key>Label\r</key><string>evil</string></dict>"), "{}"},
  };
  for (const auto& c : cases) {
    auto r = read_plist_bytes(c.bytes);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->dump(), c.expected) << c.name;
  }
}

// The library reads "&ampx;" as "&" and "&#+65;" as "A": text that is no XML is not read at all.
TEST(PlistText, XmlReferencesMustBeExactlyXmls) {
  for (const char* text : {"&ampx;", "&ltfoo;", "&quot", "&#+65;", "&# 65;", "&#X41;", "&#x;", "&#;", "&#x4G;",
                           "&#65x;", "&;"}) {
    auto r = read_plist_bytes(xml_l(std::string("a") + text + "b"));
    ASSERT_FALSE(r.ok()) << text << " read as " << r->dump();
    EXPECT_EQ(r.error(), "not a property list") << text;
  }
  // Outside text, references are not looked at.
  auto r = read_plist_bytes(xml_doc("<!-- & &ampx; --><dict><key>L</key><string><![CDATA[&ampx;]]></string></dict>"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(text_at(*r, "L"), "exact &ampx;");
}

TEST(PlistRead, NumbersJsonCannotHoldBecomeNull) {
  auto r = read_plist_bytes(xml_doc("<array><real>nan</real><real>1.0</real></array>"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->as_array().size(), 2u);
  EXPECT_TRUE(r->as_array()[0].is_null());
  EXPECT_EQ(r->as_array()[1], Json(1.0));
}

struct BrokenCase {
  const char* name;
  std::string bytes;
  std::string error;
};
std::ostream& operator<<(std::ostream& os, const BrokenCase& c) { return os << c.name; }

class PlistBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(PlistBroken, FailsWithItsReason) {
  auto r = read_plist_bytes(GetParam().bytes);
  ASSERT_FALSE(r.ok()) << r->dump();
  EXPECT_EQ(r.error(), GetParam().error);
}

std::string truncated_binary() {
  std::string b = testing::binary_of_xml(kEveryKind);
  return b.substr(0, b.size() / 2);
}

std::string nested_arrays(int depth) {
  std::string open, close;
  for (int i = 0; i < depth; ++i) open += "<array>", close += "</array>";
  return xml_doc(open + close);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlistBroken,
    ::testing::Values(BrokenCase{"empty", "", "empty property list"},
                      BrokenCase{"plain_text", "Label=com.example.agent\n", "not a property list"},
                      BrokenCase{"json", R"({"Label":"x"})", "not a property list"},
                      BrokenCase{"xml_cut_short", xml_doc("<dict><key>a</key><string>b</string>").substr(0, 150),
                                 "not a property list"},
                      BrokenCase{"xml_unclosed_dict", xml_doc("<dict><key>a</key><string>b</string>"),
                                 "not a property list"},
                      BrokenCase{"binary_magic_only", "bplist00", "not a property list"},
                      BrokenCase{"binary_cut_short", truncated_binary(), "not a property list"},
                      BrokenCase{"binary_cycle", std::string("bplist00\xA1\x00\x08", 11) + std::string(6, '\0') +
                                                     "\x01\x01" + std::string(7, '\0') + "\x01" +
                                                     std::string(8, '\0') + std::string(7, '\0') + "\x0A",
                                 "not a property list"},
                      BrokenCase{"binary_shared_references_expanding_past_the_node_limit", shared_chain(40),
                                 "property list too large"},
                      // The library would stop the process on these keys.
                      BrokenCase{"binary_key_holding_nul", binary_dict_with_key(std::string("\x53" "a\0b", 4)),
                                 "not a property list"},
                      BrokenCase{"binary_utf16_key_holding_nul",
                                 binary_dict_with_key(std::string("\x62\x00\x61\x00\x00", 5)), "not a property list"},
                      // No XML document holds a NUL byte: the library would cut the key there.
                      BrokenCase{"xml_key_holding_nul",
                                 xml_doc(std::string("<dict><key>Label\0x</key><string>y</string></dict>", 49)),
                                 "not a property list"},
                      BrokenCase{"xml_string_holding_nul",
                                 xml_doc(std::string("<dict><key>Label</key><string>a\0b</string></dict>", 49)),
                                 "not a property list"},
                      BrokenCase{"binary_more_objects_than_bytes",
                                 [] {
                                   std::string b = shared_chain(2);
                                   b[b.size() - 17] = '\x7F';  // object count
                                   return b;
                                 }(),
                                 "not a property list"},
                      BrokenCase{"over_the_size_limit", std::string(kMaxPlistBytes + 1, ' '), "property list too large"},
                      BrokenCase{"xml_nested_129_deep", nested_arrays(129), "property list nested too deeply"}),
    [](const auto& info) { return std::string(info.param.name); });

// An array naming object 1 `count` times, object 1 being `leaf`.
std::string references_to(int count, const std::string& leaf) {
  std::string array = marker(0xA, count);
  for (int i = 0; i < count; ++i) array += std::string("\x00\x01", 2);
  return wide_binary({array, leaf});
}

std::string xml_trues(uint64_t count) {
  std::string body = "<array>";
  for (uint64_t i = 0; i < count; ++i) body += "<true/>";
  return xml_doc(body + "</array>");
}

std::string base64_decoded(std::string_view text) {
  static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t v = kDigits.find(c);
    if (v == std::string_view::npos) break;  // padding
    bits = bits << 6 | static_cast<uint32_t>(v);
    if ((count += 6) >= 8) out += static_cast<char>((bits >> (count -= 8)) & 0xFF);
  }
  return out;
}

const std::string kNoMemory = "cannot parse the property list: Cannot allocate memory (os error 12)";

// What a list makes is bounded in values and in bytes, every reference counted, and decided
// before the library parses anything: while the parse cannot get memory, a list past a limit is
// still refused for its size, and one within them gets as far as the parse.
TEST(PlistCost, IsBoundedBeforeAnythingIsExpanded) {
  const std::string too_large = "property list too large";
  const std::string the_int = std::string("\x10\x00", 2);
  // Each reference to a string of n bytes counts n + kPlistValueOverhead; the array one overhead.
  const uint64_t per_reference = (kMaxPlistOutputBytes - kPlistValueOverhead) / 4;
  const uint64_t text_at_limit = per_reference - kPlistValueOverhead;
  const uint64_t units_at_limit = ((kMaxPlistOutputBytes - kPlistValueOverhead) / 3 - kPlistValueOverhead) / 3;
  const uint64_t data_at_limit = text_at_limit / 4 * 3;  // its Base64 text fills the same room
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;  // while the parse gets no memory
  };
  const Case cases[] = {
      // The hostile lists: one 4,000- or 16,000-byte string named from 3 x 2^17 places, and
      // 786,000 values from 150 bytes.
      {"shared_4000_byte_string", shared_levels(3, 18, marker(0x5, 4000) + std::string(4000, 'x')), too_large},
      {"shared_16000_byte_string", shared_levels(3, 18, marker(0x5, 16000) + std::string(16000, 'x')), too_large},
      {"shared_786k_values", shared_levels(3, 18, the_int), too_large},
      // Values, each reference and each key counted.
      {"binary_values_within", shared_levels(2, 14, the_int), kNoMemory},  // 2^15 - 1
      {"binary_values_past", shared_levels(2, 15, the_int), too_large},    // 2^16 - 1
      {"xml_values_at_the_limit", xml_trues(kMaxPlistValues - 2), kNoMemory},  // with plist and array
      {"xml_values_past_the_limit", xml_trues(kMaxPlistValues - 1), too_large},
      // Bytes: 8-bit text, UTF-16 text at three bytes a unit, data at its Base64 size.
      {"text_at_the_limit", references_to(4, marker(0x5, text_at_limit) + std::string(text_at_limit, 'x')), kNoMemory},
      {"text_past_the_limit",
       references_to(4, marker(0x5, text_at_limit + 1) + std::string(text_at_limit + 1, 'x')), too_large},
      {"utf16_at_the_limit",
       references_to(3, marker(0x6, units_at_limit) + std::string(2 * units_at_limit, 'x')), kNoMemory},
      {"utf16_past_the_limit",
       references_to(3, marker(0x6, units_at_limit + 1) + std::string(2 * units_at_limit + 2, 'x')), too_large},
      {"data_at_the_limit", references_to(4, marker(0x4, data_at_limit) + std::string(data_at_limit, 'x')), kNoMemory},
      {"data_past_the_limit",
       references_to(4, marker(0x4, data_at_limit + 1) + std::string(data_at_limit + 1, 'x')), too_large},
  };
  for (const auto& c : cases) {
    ASSERT_LE(c.bytes.size(), kMaxPlistBytes) << c.name;
    {
      ScopedPlistAllocationFailure no_memory(ScopedPlistAllocationFailure::Stage::Parse);
      auto r = read_plist_bytes(c.bytes);
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.expected) << c.name;
    }
    auto r = read_plist_bytes(c.bytes);
    EXPECT_EQ(r.ok(), c.expected != too_large) << c.name << ": " << (r.ok() ? r->dump().substr(0, 80) : r.error());
  }
}

// A few seconds of random mutation found this 140-byte list: 24 arrays naming the next one twice.
// It expanded to half a million values and took 19 s under AddressSanitizer; it is now refused
// before the library sees it.
TEST(PlistCost, TheListTheFuzzerFoundIsRefusedBeforeTheParse) {
  const std::string found = base64_decoded(
      "YnBsaXN0MDCiAQGiAgKiAwOiBASiBQWiBgaiBweiCAiiCQmiCgqiCwuiDAyiDQ2iDg6iDw+iEBCiERGiEhKiExOiFBSiFRWiFhaiFxeiGBgQ"
      "AAgLDhEUFxodICMmKSwvMjU4Oz4AQURHSk1QAAAAAAAAAQEAAAAAAAAAGQAAAAAAAAAAAAAAAAAAAFI=");
  ASSERT_EQ(found.size(), 140u);
  ScopedPlistAllocationFailure no_memory(ScopedPlistAllocationFailure::Stage::Parse);
  auto r = read_plist_bytes(found);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "property list too large");
}

// A read that runs out of memory while it builds its value fails as that read.
TEST(PlistCost, ARunOutOfMemoryFailsTheReadOnly) {
  const std::string list = xml_doc("<dict><key>Label</key><string>com.example.agent</string></dict>");
  {
    ScopedPlistAllocationFailure no_memory(ScopedPlistAllocationFailure::Stage::Conversion);
    auto r = read_plist_bytes(list);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kNoMemory);
  }
  auto r = read_plist_bytes(list);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"Label":"com.example.agent"})");
}

// Writers share equal objects; each reference still gives its own value.
TEST(PlistRead, SharedReferencesAreReadOncePerReference) {
  ASSERT_LT(shared_chain(24).size(), 150u);
  auto r = read_plist_bytes(shared_chain(10));
  ASSERT_TRUE(r.ok()) << r.error();
  size_t leaves = 0, depth = 0;
  std::vector<const Json*> todo{&*r};
  while (!todo.empty()) {
    const Json* v = todo.back();
    todo.pop_back();
    if (!v->is_array()) {
      ++leaves;
      continue;
    }
    ASSERT_EQ(v->as_array().size(), 2u);
    for (const Json& e : v->as_array()) todo.push_back(&e);
  }
  for (const Json* v = &*r; v->is_array(); v = &v->as_array()[0]) ++depth;
  EXPECT_EQ(leaves, 1024u);
  EXPECT_EQ(depth, 10u);
}

TEST(PlistRead, NestingUpTo128LevelsIsRead) {
  auto r = read_plist_bytes(nested_arrays(128));
  ASSERT_TRUE(r.ok()) << r.error();
  const Json* v = &*r;
  int depth = 0;
  while (v->is_array() && !v->as_array().empty()) v = &v->as_array()[0], ++depth;
  EXPECT_EQ(depth, 127);
}

// The library frees (and parses the binary form) recursively, one frame per level, and so does the
// conversion: the nesting is bounded before the library runs, so the deepest lists, read or
// refused, need no more than a small stack of the caller's (here 1 MiB, an eighth of a pool
// thread's, which leaves room for the larger frames of a sanitized debug build).
TEST(PlistRead, DeepListsNeedLittleStack) {
  struct Job {
    std::string bytes;
    std::string outcome;
  };
  const std::string too_deep = "property list nested too deeply";
  std::vector<std::pair<Job, std::string>> jobs;
  jobs.push_back({Job{deep_binary(10000), ""}, too_deep});
  jobs.push_back({Job{nested_arrays(60000), ""}, too_deep});
  jobs.push_back({Job{nested_arrays(129), ""}, too_deep});
  jobs.push_back({Job{nested_arrays(128), ""}, "ok"});
  jobs.push_back({Job{deep_binary(127), ""}, "ok"});
  for (auto& [job, expected] : jobs) {
    ASSERT_LE(job.bytes.size(), kMaxPlistBytes);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1024 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr,
                             [](void* arg) -> void* {
                               auto* j = static_cast<Job*>(arg);
                               auto r = read_plist_bytes(j->bytes);
                               j->outcome = r.ok() ? "ok" : r.error();
                               return nullptr;
                             },
                             &job),
              0);
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    EXPECT_EQ(job.outcome, expected) << job.bytes.size() << " bytes";
  }
}

TEST(PlistRead, ModeratelyDeepBinaryIsRead) {
  auto r = read_plist_bytes(deep_binary(100));
  ASSERT_TRUE(r.ok()) << r.error();
}

TEST(PlistFile, EmptyFileFails) {
  TempTree tree;
  write_file(tree / "empty.plist");
  auto r = read_plist_file(tree / "empty.plist");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "empty property list");
}

TEST(PlistFile, BrokenFileFails) {
  TempTree tree;
  write_file(tree / "broken.plist", xml_doc("<dict><key>Label</key><string>x</string>"));
  auto r = read_plist_file(tree / "broken.plist");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "not a property list");
}

TEST(PlistFile, MissingFileGivesTheSystemsText) {
  TempTree tree;
  const std::string path = tree / "n\xC3\xB6pe.plist";
  auto r = read_plist_file(path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), path + ": No such file or directory (os error 2)");
}

TEST(PlistFile, APathHoldingNulNamesNoFile) {
  TempTree tree;
  write_file(tree / "a.plist", xml_doc("<dict/>"));
  auto r = read_plist_file(tree / std::string("a.plist\0.txt", 12));
  EXPECT_FALSE(r.ok());
}

TEST(PlistFile, OnlyRegularFilesAreRead) {
  TempTree tree;
  make_dirs(tree / "folder.plist");
  ASSERT_EQ(::mkfifo((tree / "fifo.plist").c_str(), 0600), 0);
  make_link(tree / "fifo.plist", tree / "link-to-fifo.plist");
  for (const char* name : {"folder.plist", "fifo.plist", "link-to-fifo.plist"}) {
    // A FIFO opened for reading would wait for a writer; the test would hang here.
    auto r = read_plist_file(tree / name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), (tree / name) + ": not a regular file") << name;
  }
  auto dev = read_plist_file("/dev/zero");
  ASSERT_FALSE(dev.ok());
  EXPECT_EQ(dev.error(), "/dev/zero: not a regular file");
}

TEST(PlistFile, SymbolicLinksAreFollowed) {
  TempTree tree;
  write_file(tree / "real/target.plist", testing::binary_of_xml(xml_doc("<dict><key>Label</key><string>linked</string></dict>")));
  make_link(tree / "real/target.plist", tree / "link.plist");
  auto r = read_plist_file(tree / "link.plist");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"Label":"linked"})");
}

// Below a folder handle: the entry itself, never what a link names, and only a regular file.
TEST(PlistFile, ReadBelowAFolderHandleFollowsNoLink) {
  TempTree tree;
  write_file(tree / "real.plist", xml_doc("<dict><key>Label</key><string>real</string></dict>"));
  make_link(tree / "real.plist", tree / "link.plist");
  make_dirs(tree / "folder.plist");
  ASSERT_EQ(::mkfifo((tree / "fifo.plist").c_str(), 0600), 0);
  write_file(tree / "big.plist", std::string(kMaxPlistBytes + 1, ' '));
  UniqueFd dir(::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dir);
  auto read = [&](const std::string& name) {
    auto r = read_plist_at(dir.get(), name, "shown/" + name);
    return r.ok() ? r->dump() : r.error();
  };
  EXPECT_EQ(read("real.plist"), R"({"Label":"real"})");
  // A FIFO opened for reading would wait for a writer; the test would hang here.
  for (const char* name : {"link.plist", "folder.plist", "fifo.plist"})
    EXPECT_EQ(read(name), std::string("shown/") + name + ": not a regular file");
  EXPECT_EQ(read("missing.plist"), "shown/missing.plist: No such file or directory (os error 2)");
  EXPECT_EQ(read("folder.plist/../real.plist"), "shown/folder.plist/../real.plist: No such file or directory (os error 2)");
  EXPECT_EQ(read("big.plist"), "property list too large");
}

TEST(PlistFile, AFileOverTheLimitIsNotParsed) {
  TempTree tree;
  std::string big = xml_doc("<dict><key>pad</key><string>" + std::string(kMaxPlistBytes, 'x') + "</string></dict>");
  write_file(tree / "big.plist", big);
  auto r = read_plist_file(tree / "big.plist");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "property list too large");
}

TEST(PlistFile, UnreadableFileGivesTheSystemsText) {
  TempTree tree;
  write_file(tree / "secret.plist", xml_doc("<dict/>"));
  ::chmod((tree / "secret.plist").c_str(), 0);
  tree.give_to_unprivileged();
  const std::string text = run_unprivileged([&] {
    auto r = read_plist_file(tree / "secret.plist");
    return r.ok() ? std::string("read") : r.error();
  });
  EXPECT_EQ(text, (tree / "secret.plist") + ": Permission denied (os error 13)");
}

}  // namespace
}  // namespace vond::tools
