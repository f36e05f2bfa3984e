#include <gtest/gtest.h>
#include <plist/plist.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <functional>
#include <type_traits>

#include "base/file_io.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "tests/tools/support/app_fixture.hpp"
#include "tests/tools/support/binary_plist.hpp"
#include "tests/tools/support/memory_limit.hpp"
#include "tests/tools/support/plist_json.hpp"
#include "support/tool_fixture.hpp"
#include "tools/plist.hpp"

namespace vond::tools {
namespace {

using namespace testing;
using test::append_be;
using test::marker;
using test::shared_levels;
using test::wide_binary;

// A value is made from its own kind only: a string literal is no bool, and nothing becomes a value
// without being named one.
static_assert(!std::is_constructible_v<Plist, const char*>);
static_assert(!std::is_convertible_v<bool, Plist> && !std::is_convertible_v<int64_t, Plist> &&
              !std::is_convertible_v<PlistText, Plist> && !std::is_convertible_v<Plist::Dict, Plist>);

// Reads as the JSON form, so that expected values are written as JSON.
Result<Json, std::string> read_json(std::string_view bytes) { return test::plist_json(read_plist_bytes(bytes)); }
Result<Json, std::string> read_json_file(const std::string& path) { return test::plist_json(read_plist_file(path)); }
Result<Json, std::string> read_json_at(int dir_fd, const std::string& name, const std::string& path) {
  return test::plist_json(read_plist_at(dir_fd, name, path));
}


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
  auto r = read_json(bytes);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), every_kind_expected().dump());
  EXPECT_EQ(*r, every_kind_expected());
}

TEST_P(PlistForms, TheSameFromAFileWithANonAsciiName) {
  TempTree tree;
  const std::string path = tree / "d\xC3\xA9j\xC3\xA0 vu.plist";
  write_file(path, GetParam().encode(kEveryKind));
  auto r = read_json_file(path);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, every_kind_expected());
}

TEST_P(PlistForms, RootNeedNotBeADictionary) {
  auto r = read_json(GetParam().encode(xml_doc("<array><string>x</string><true/></array>")));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json::array({"x", true}));
  auto s = read_json(GetParam().encode(xml_doc("<string>only</string>")));
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(*s, Json("only"));
}

INSTANTIATE_TEST_SUITE_P(Forms, PlistForms,
                         ::testing::Values(FormCase{"xml", [](const std::string& x) { return x; }},
                                           FormCase{"binary", testing::binary_of_xml}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlistRead, ARepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
  auto r = read_json(xml_doc(
      "<dict><key>a</key><string>first</string><key>b</key><true/><key>a</key><string>second</string></dict>"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"a":"second","b":true})");
}

TEST(PlistRead, ARepeatedKeyOfABinaryListKeepsItsFirstPlaceAndItsLastValue) {
  // Keys a, b, a holding 1, 2, 3.
  auto r = read_json(binary_of({"\xD3\x01\x02\x03\x04\x05\x06", "\x51" "a", "\x51" "b", "\x51" "a",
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
    auto r = read_json(c.bytes);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.name << ": " << r->dump();
  }
}

// A string value as the consumers see it: "exact <text>", "inexact <lossy text>" or "none".
std::string text_at(const Plist& root, std::string_view key) {
  auto t = plist_string(root.find(key));
  if (!t) return "none";
  return (t->name ? "exact " : "inexact ") + t->shown;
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
      // XML reads a carriage return in the file as a line feed, where other readers keep it; a
      // reference to one is a carriage return.
      {"xml_carriage_return_line_feed", xml_l("a\r\nb"), "inexact a\nb"},
      {"xml_lone_carriage_return", xml_l("a\rb"), "inexact a\nb"},
      {"xml_carriage_return_in_cdata", xml_l("<![CDATA[a\rb]]>"), "inexact a\nb"},
      {"xml_carriage_return_reference", xml_l("a&#13;b"), "inexact a\rb"},
      {"xml_line_feed", xml_l("a\nb"), "exact a\nb"},
      {"xml_line_feed_reference", xml_l("a&#10;b"), "exact a\nb"},
      {"xml_references", xml_l("&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x1F600;"), "exact &<>\"'AB\xF0\x9F\x98\x80"},
      {"xml_cdata", xml_l("<![CDATA[a&b]]>"), "exact a&b"},
      {"xml_utf8", xml_l("\xC3\xA9"), "exact \xC3\xA9"},
      // A string no name comes near is shown cut, and names nothing.
      {"name_at_the_limit", xml_l(std::string(kMaxPlistNameBytes, 'x')), "exact " + std::string(kMaxPlistNameBytes, 'x')},
      {"name_past_the_limit", xml_l(std::string(kMaxPlistNameBytes + 1, 'x')),
       "inexact " + std::string(kMaxPlistNameBytes, 'x') + "\xE2\x80\xA6"},
      {"name_past_the_limit_cut_before_a_character", xml_l(std::string(kMaxPlistNameBytes - 1, 'x') + "\xC3\xA9"),
       "inexact " + std::string(kMaxPlistNameBytes - 1, 'x') + "\xE2\x80\xA6"},
      {"binary_name_past_the_limit", binary_l(marker(0x5, 5000) + std::string(5000, 'y')),
       "inexact " + std::string(kMaxPlistNameBytes, 'y') + "\xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    auto r = read_plist_bytes(c.bytes);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(text_at(*r, "L"), c.expected) << c.name;
    // Whatever the file holds, its JSON form is valid JSON text.
    const std::string dumped = test::plist_json(*r).dump();
    EXPECT_TRUE(is_valid_utf8(dumped)) << c.name;
    EXPECT_TRUE(parse_json(dumped).ok()) << c.name;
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
      {"xml_carriage_return_alias", xml_doc("<dict><key>Label\r</key><string>evil</string></dict>"), "{}"},
      {"xml_carriage_return_reference_alias",
       xml_doc("<dict><key>Label</key><string>good</string><key>Label&#13;</key><string>evil</string></dict>"),
       R"({"Label":"good"})"},
  };
  for (const auto& c : cases) {
    auto r = read_json(c.bytes);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->dump(), c.expected) << c.name;
  }
}

// The library reads "&ampx;" as "&" and "&#+65;" as "A": text that is no XML is not read at all.
TEST(PlistText, XmlReferencesMustBeExactlyXmls) {
  for (const char* text : {"&ampx;", "&ltfoo;", "&quot", "&#+65;", "&# 65;", "&#X41;", "&#x;", "&#;", "&#x4G;",
                           "&#65x;", "&;"}) {
    auto r = read_json(xml_l(std::string("a") + text + "b"));
    ASSERT_FALSE(r.ok()) << text << " read as " << r->dump();
    EXPECT_EQ(r.error(), "not a property list") << text;
  }
  // Outside text, references are not looked at.
  auto r = read_plist_bytes(xml_doc("<!-- & &ampx; --><dict><key>L</key><string><![CDATA[&ampx;]]></string></dict>"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(text_at(*r, "L"), "exact &ampx;");
}

// XML lists are read in the encodings XML names, with the same values and the same rules for text.
TEST(PlistXml, ReadsEveryEncodingXmlNames) {
  const std::string body = "<plist version=\"1.0\">\n<dict>\n\t<key>CFBundleIdentifier</key>\n\t<string>org.\xC3\xA9t\xC3\xA9</string>"
                           "\n\t<key>L</key><string>a\r\nb</string>\n\t<key>E</key><string>\xF0\x9F\x98\x80</string>\n</dict>\n</plist>\n";
  const std::string expected = "{\"CFBundleIdentifier\":\"org.\xC3\xA9t\xC3\xA9\",\"L\":{\"\\u0000\":\"a\\nb\"},\"E\":\"\xF0\x9F\x98\x80\"}";
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body;
  const std::string utf16 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" + body;
  std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + body;
  // In Latin-1 "é" is one byte, and the emoji cannot be written but as a reference.
  for (std::string from : {"\xC3\xA9"}) {
    for (size_t at; (at = latin1.find(from)) != std::string::npos;) latin1.replace(at, from.size(), "\xE9");
  }
  latin1.replace(latin1.find("\xF0\x9F\x98\x80"), 4, "&#x1F600;");
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"utf8", utf8},
      {"utf8_with_a_byte_order_mark", "\xEF\xBB\xBF" + utf8},
      {"utf8_without_a_declaration", body},
      {"utf16_little_endian", "\xFF\xFE" + utf16_bytes(utf16, false)},
      {"utf16_big_endian", "\xFE\xFF" + utf16_bytes(utf16, true)},
      {"utf16_little_endian_without_a_mark", utf16_bytes(utf16, false)},
      {"latin1", latin1},
  };
  for (const auto& c : cases) {
    auto r = read_json(c.bytes);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->dump(), expected) << c.name;
  }
  // A label of the file in UTF-16 is as exact as in UTF-8: the same cases of text, either order.
  for (bool big_endian : {false, true}) {
    auto r = read_plist_bytes((big_endian ? "\xFE\xFF" : "\xFF\xFE") +
                              utf16_bytes("<plist><dict><key>A</key><string>x\ry</string><key>B</key><string>x\ny</string>"
                                          "<key>C</key><string>x&#13;y</string></dict></plist>",
                                          big_endian));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(text_at(*r, "A"), "inexact x\ny");
    EXPECT_EQ(text_at(*r, "B"), "exact x\ny");
    EXPECT_EQ(text_at(*r, "C"), "inexact x\ry");
  }
}

// A byte-order mark and a declared encoding that contradict each other are refused, whichever
// mark it is: the same bytes would read as other text in the other encoding ("café" in UTF-8 as
// "cafÃ©" in Latin-1).
TEST(PlistXml, AByteOrderMarkAndADeclarationThatContradictItAreRefused) {
  auto doc = [](const std::string& encoding) {
    return "<?xml version=\"1.0\"" + (encoding.empty() ? std::string() : " encoding=\"" + encoding + "\"") +
           "?><plist version=\"1.0\"><dict><key>L</key><string>caf\xC3\xA9</string></dict></plist>";
  };
  const std::string utf8_mark = "\xEF\xBB\xBF";
  const std::string cafe = "{\"L\":\"caf\xC3\xA9\"}";
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;  // JSON, or the failure
  };
  const std::string refused = "not a property list";
  const Case cases[] = {
      {"utf8_mark_declared_latin1", utf8_mark + doc("ISO-8859-1"), refused},
      {"utf8_mark_declared_ascii", utf8_mark + doc("US-ASCII"), refused},
      {"utf8_mark_declared_utf16", utf8_mark + doc("UTF-16"), refused},
      {"utf16_mark_declared_latin1", "\xFF\xFE" + utf16_bytes(doc("ISO-8859-1"), false), refused},
      {"utf8_mark_declared_utf8", utf8_mark + doc("UTF-8"), cafe},
      {"utf8_mark_declared_utf8_in_lower_case", utf8_mark + doc("utf-8"), cafe},
      {"utf8_mark_without_an_encoding", utf8_mark + doc(""), cafe},
      {"utf16_mark_declared_utf16", "\xFF\xFE" + utf16_bytes(doc("UTF-16"), false), cafe},
      {"latin1_without_a_mark", [&] {
         std::string latin1 = doc("ISO-8859-1");
         latin1.replace(latin1.find("\xC3\xA9"), 2, "\xE9");
         return latin1;
       }(), cafe},
  };
  TempTree tree;
  for (const auto& c : cases) {
    const std::string file = tree / c.name;
    write_file(file, c.bytes);
    auto r = read_json_file(file);
    EXPECT_EQ(r.ok() ? r->dump() : r.error(), c.expected) << c.name;
  }
}

// What is no XML, or no property list, is not read at all: never a part of it, never text
// repaired into other text.
TEST(PlistXml, WhatIsNoPropertyListIsNotRead) {
  const std::string billion_laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
      "<plist><string>&b;</string></plist>";
  const std::pair<const char*, std::string> cases[] = {
      {"a byte that is no UTF-8", xml_l("a\xFF")},
      {"a reference to a surrogate", xml_l("a&#xDC00;")},
      {"a reference to NUL", xml_l("a&#0;")},
      {"a declared entity", billion_laughs},
      {"an entity named but not declared, beside an outside DTD", xml_l("&unknown;")},
      {"trailing text", xml_doc("<true/>") + "x"},
      {"two roots", xml_doc("<true/>") + "<plist><true/></plist>"},
      {"an unclosed element", xml_doc("<dict><key>a</key><string>b</string>")},
      {"an element of no list", xml_doc("<dict><key>a</key><foo/></dict>")},
      {"a capitalised element", xml_doc("<String>a</String>")},
      {"two values in a plist", xml_doc("<string>a</string><string>b</string>")},
      {"an empty plist", xml_doc("")},
      {"a plist in a plist", xml_doc("<plist><true/></plist>")},
      {"a key as the value", xml_doc("<key>a</key>")},
      {"a key in an array", xml_doc("<array><key>a</key></array>")},
      {"a key without its value", xml_doc("<dict><key>a</key></dict>")},
      {"a value without its key", xml_doc("<dict><string>x</string></dict>")},
      {"two keys in a row", xml_doc("<dict><key>a</key><key>b</key><string>x</string></dict>")},
      {"text in a dictionary", xml_doc("<dict>x<key>a</key><string>b</string></dict>")},
      {"text in an array", xml_doc("<array><true/>x</array>")},
      {"an element in a string", xml_doc("<string>a<b/>c</string>")},
      {"text in true", xml_doc("<true>x</true>")},
      {"a root of no list", "<?xml version=\"1.0\"?><html/>"},
      {"an encoding XML does not know here", "<?xml version=\"1.0\" encoding=\"x-unknown\"?><plist><true/></plist>"},
      {"UTF-16 declared as UTF-8", "\xFF\xFE" + utf16_bytes(xml_doc("<true/>"), false)},
      {"only white space", "  \n"},
  };
  for (const auto& [name, bytes] : cases) {
    auto r = read_json(bytes);
    ASSERT_FALSE(r.ok()) << name << " read as " << r->dump();
    EXPECT_EQ(r.error(), "not a property list") << name;
  }
}

// Values of each kind are read from their text exactly, or the list is not read.
TEST(PlistXml, ValuesAreReadFromTheirTextOrNotAtAll) {
  const std::pair<std::string, const char*> read[] = {
      {"<integer>42</integer>", "42"},
      {"<integer> \n-5\t</integer>", "-5"},
      {"<integer>+7</integer>", "7"},
      {"<integer>-0</integer>", "0"},
      {"<integer>0x1F</integer>", "31"},
      {"<integer>-0X10</integer>", "-16"},
      {"<integer>010</integer>", "10"},
      {"<integer>-9223372036854775808</integer>", "-9223372036854775808"},
      {"<integer>18446744073709551615</integer>", "-1"},
      {"<real>1.5</real>", "1.5"},
      {"<real> -2.5e3 </real>", "-2500.0"},
      {"<real>+1</real>", "1.0"},
      {"<real>nan</real>", "null"},
      {"<real>-Infinity</real>", "null"},
      {"<date>2001-01-02T03:04:05Z</date>", "\"2001-01-02T03:04:05Z\""},
      {"<date>1999-12-31T23:59:59Z</date>", "\"1999-12-31T23:59:59Z\""},
      {"<date>2100-02-28T00:00:00Z</date>", "\"2100-02-28T00:00:00Z\""},
      {"<date>2024-02-29T12:00:00Z</date>", "\"2024-02-29T12:00:00Z\""},
      {"<data>AAEC/w==</data>", "\"AAEC/w==\""},
      {"<data>\n\tAA EC\n\t/w==\n</data>", "\"AAEC/w==\""},
      {"<data></data>", "\"\""},
      {"<data/>", "\"\""},
      {"<string/>", "\"\""},
      {"<true></true>", "true"},
      {"<false> </false>", "false"},
      {"<dict><key/><string>x</string></dict>", "{\"\":\"x\"}"},
  };
  for (const auto& [value, expected] : read) {
    auto r = read_json(xml_doc(value));
    ASSERT_TRUE(r.ok()) << value << ": " << r.error();
    EXPECT_EQ(r->dump(), expected) << value;
  }
  const char* refused[] = {
      "<integer></integer>", "<integer>12abc</integer>", "<integer>1 2</integer>", "<integer>--5</integer>",
      "<integer>0x</integer>", "<integer>18446744073709551616</integer>", "<integer>-9223372036854775809</integer>",
      "<integer>1.5</integer>", "<real></real>", "<real>1,5</real>", "<real>0x1p3</real>", "<real>1e400</real>",
      "<real>1.5x</real>", "<real>+-1</real>", "<date></date>", "<date>2001-01-02</date>",
      "<date>2001-01-02T03:04:05</date>", "<date>2001-13-01T00:00:00Z</date>", "<date>2023-02-29T00:00:00Z</date>",
      "<date>2001-01-01T24:00:00Z</date>", "<date>garbage</date>", "<data>YQ</data>", "<data>Y===</data>",
      "<data>!!!!</data>", "<data>YQ==YQ==</data>",
  };
  for (const char* value : refused) {
    auto r = read_json(xml_doc(value));
    ASSERT_FALSE(r.ok()) << value << " read as " << r->dump();
    EXPECT_EQ(r.error(), "not a property list") << value;
  }
}

// Integers and UIDs of more than 8 bytes are read when their value fits in 64 bits, as the XML
// form's integers are (a positive one past INT64_MAX keeping its bits), and refused otherwise:
// their low 64 bits alone would read 2^64 and -2^64 as 0.
TEST(PlistBinary, WideIntegersAndUidsAreReadExactlyOrNotAtAll) {
  auto bytes = [](uint64_t high, uint64_t low, int high_bytes) {
    std::string b;
    append_be(b, high, high_bytes);
    append_be(b, low, 8);
    return b;
  };
  struct Case {
    const char* name;
    std::string object;
    std::string expected;  // JSON, or the failure
  };
  const std::string refused = "not a property list";
  const uint64_t ones = UINT64_MAX, top = uint64_t{1} << 63;
  // Each integer as the XML reader reads the same number.
  auto xml_integer = [](const char* text) {
    auto r = read_json(xml_doc(std::string("<integer>") + text + "</integer>"));
    return r.ok() ? r->dump() : r.error();
  };
  const Case cases[] = {
      {"int_2^64", "\x14" + bytes(1, 0, 8), xml_integer("18446744073709551616")},
      {"int_-2^64", "\x14" + bytes(ones, 0, 8), xml_integer("-18446744073709551616")},
      {"int_2^64-1", "\x14" + bytes(0, ones, 8), xml_integer("18446744073709551615")},
      {"int_2^63", "\x14" + bytes(0, top, 8), xml_integer("9223372036854775808")},
      {"int_-1", "\x14" + bytes(ones, ones, 8), xml_integer("-1")},
      {"int_-2^63", "\x14" + bytes(ones, top, 8), xml_integer("-9223372036854775808")},
      {"int_-2^63-1", "\x14" + bytes(ones, top - 1, 8), xml_integer("-9223372036854775809")},
      {"int_2^127-1", "\x14" + bytes(ones >> 1, ones, 8), refused},
      {"int_42", "\x14" + bytes(0, 42, 8), xml_integer("42")},
      {"uid_of_9_bytes", "\x88" + bytes(0, 5, 1), "5"},
      {"uid_of_9_bytes_past_64_bits", "\x88" + bytes(1, 5, 1), refused},
      {"uid_of_16_bytes", "\x8F" + bytes(0, ones, 8), "18446744073709551615"},
      {"uid_of_16_bytes_past_64_bits", "\x8F" + bytes(top, 0, 8), refused},
      {"uid_of_8_bytes", "\x87" + bytes(0, ones, 0), "18446744073709551615"},
  };
  TempTree tree;
  for (const auto& c : cases) {
    // In an array, beside a value that is read either way.
    const std::string file = tree / c.name;
    write_file(file, binary_of({"\xA2\x01\x02", c.object, "\x09"}));
    auto r = read_json_file(file);
    const std::string seen = r.ok() ? r->dump() : r.error();
    EXPECT_EQ(seen, c.expected == refused ? refused : "[" + c.expected + ",true]") << c.name;
  }
  EXPECT_EQ(xml_integer("18446744073709551616"), refused);
  EXPECT_EQ(xml_integer("-9223372036854775809"), refused);
}

TEST(PlistRead, NumbersJsonCannotHoldBecomeNull) {
  auto r = read_json(xml_doc("<array><real>nan</real><real>1.0</real></array>"));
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
  auto r = read_json(GetParam().bytes);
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

// "é" in UTF-8, `count` times.
std::string utf8_e_acute(uint64_t count) {
  std::string out;
  for (uint64_t i = 0; i < count; ++i) out += "\xC3\xA9";
  return out;
}

// What a binary list makes is bounded in values and in bytes, every reference counted, and decided
// before anything is built: while the read cannot get memory, a list past a limit is still refused
// for its size, and one within them gets as far as building (the file read aside, which these
// failures leave alone).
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
      // 8-bit text that is not ASCII at what it makes: three bytes a byte that is no UTF-8, and
      // UTF-8 as it is.
      {"8bit_not_ascii_at_the_limit",
       references_to(4, marker(0x5, text_at_limit / 3) + std::string(text_at_limit / 3, '\xFF')), kNoMemory},
      {"8bit_not_ascii_past_the_limit",
       references_to(4, marker(0x5, text_at_limit / 3 + 1) + std::string(text_at_limit / 3 + 1, '\xFF')), too_large},
      {"8bit_utf8_at_the_limit", references_to(4, marker(0x5, text_at_limit) + utf8_e_acute(text_at_limit / 2)),
       kNoMemory},
      {"8bit_utf8_past_the_limit",
       references_to(4, marker(0x5, text_at_limit + 1) + utf8_e_acute(text_at_limit / 2) + "\xFF"), too_large},
  };
  TempTree tree;
  for (const auto& c : cases) {
    ASSERT_LE(c.bytes.size(), kMaxPlistBytes) << c.name;
    const std::string file = tree / c.name;
    write_file(file, c.bytes);
    {
      ScopedPlistAllocationFailure no_memory(ScopedPlistAllocationFailure::Stage::Parse);
      auto r = read_json_file(file);
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.expected) << c.name;
    }
    auto r = read_json_file(file);
    EXPECT_EQ(r.ok(), c.expected != too_large) << c.name << ": " << (r.ok() ? r->dump().substr(0, 80) : r.error());
  }
}

// The XML form has no shared references: it makes no more text than it holds, and its values,
// keys and the plist element around them are counted as the parser meets them.
TEST(PlistCost, XmlValuesAreCountedAsTheyAreMet) {
  auto at_limit = read_json(xml_trues(kMaxPlistValues - 2));  // with plist and array
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  EXPECT_EQ(at_limit->as_array().size(), kMaxPlistValues - 2);
  auto past = read_json(xml_trues(kMaxPlistValues - 1));
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error(), "property list too large");
  ScopedPlistAllocationFailure no_memory(ScopedPlistAllocationFailure::Stage::Parse);
  auto no_parser = read_json(xml_trues(1));
  ASSERT_FALSE(no_parser.ok());
  EXPECT_EQ(no_parser.error(), kNoMemory);
}

// Every accepted list gives its value or the out-of-memory error under any limit of memory: the
// readers check every allocation, theirs and the XML parser's, so running out at any point ends the
// read and never the program. Swept from no room at all to room for the whole read.
TEST(PlistCost, AnyMemoryLimitGivesTheValueOrTheError) {
  if (testing::kSanitized) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  std::string dict = "<dict>";
  for (int i = 0; i < 16383; ++i) dict += "<key>" + std::to_string(i) + "</key><true/>";
  std::string binary_dict = marker(0xD, 16382);
  for (uint64_t k = 1; k <= 2 * 16382; ++k) append_be(binary_dict, k <= 16382 ? k : 16383, 2);
  std::vector<std::string> dict_objects{binary_dict};
  for (int i = 0; i < 16382; ++i) dict_objects.push_back(text_object("k" + std::to_string(i)));
  dict_objects.push_back("\x09");
  struct List {
    const char* name;
    std::string bytes;
  };
  const List lists[] = {
      {"xml_32766_true", xml_trues(kMaxPlistValues - 2)},
      {"xml_dictionary_of_16383_keys", xml_doc(dict + "</dict>")},
      {"binary_shared_values", shared_levels(2, 14, std::string("\x10\x00", 2))},
      {"binary_dictionary_of_16382_keys", wide_binary(dict_objects)},
      {"binary_four_references_to_a_megabyte", references_to(4, marker(0x5, 1000000) + std::string(1000000, 'x'))},
  };
  TempTree tree;
  for (const List& list : lists) {
    SCOPED_TRACE(list.name);
    ASSERT_TRUE(read_plist_bytes(list.bytes).ok());
    const std::string file = tree / list.name;
    write_file(file, list.bytes);
    int read = 0, refused = 0;
    for (uint64_t room = 0; room <= 24 * 1024 * 1024; room += 512 * 1024) {
      const int outcome = testing::under_address_limit(room, {"read", file});
      ASSERT_TRUE(outcome == 0 || outcome == 1) << "with " << room << " bytes of room: " << outcome;
      (outcome == 0 ? read : refused) += 1;
    }
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
  }
}

// A list read from its file under any limit of memory: the bytes of the file that cannot get
// memory fail the read as the parse's memory does, and never end the program. Swept from no room
// at all to room for the whole read.
TEST(PlistCost, AFileReadUnderAnyMemoryLimitGivesTheValueOrTheError) {
  if (testing::kSanitized) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  std::string dict = "<dict>";
  for (int i = 0; dict.size() < 900 * 1024; ++i)
    dict += "<key>" + std::to_string(i) + "</key><string>" + std::string(400, 'v') + "</string>";
  const std::pair<const char*, std::string> lists[] = {
      {"xml_of_900_kib", xml_doc(dict + "</dict>")},
      {"binary_of_a_megabyte", references_to(1, marker(0x5, 1000000) + std::string(1000000, 'x'))},
  };
  TempTree tree;
  for (const auto& [name, bytes] : lists) {
    SCOPED_TRACE(name);
    ASSERT_LE(bytes.size(), kMaxPlistBytes);
    const std::string file = tree / name;
    write_file(file, bytes);
    ASSERT_TRUE(read_plist_file(file).ok());
    int read = 0, refused = 0;
    for (uint64_t room = 0; room <= 8 * 1024 * 1024; room += 512 * 1024) {
      const int outcome = testing::under_address_limit(room, {"file", file});
      ASSERT_TRUE(outcome == 0 || outcome == 1) << "with " << room << " bytes of room: " << outcome;
      (outcome == 0 ? read : refused) += 1;
    }
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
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
  auto r = read_json(found);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "property list too large");
}

// A read that runs out of memory while it builds its value fails as that read.
TEST(PlistCost, ARunOutOfMemoryFailsTheReadOnly) {
  const std::string list = xml_doc("<dict><key>Label</key><string>com.example.agent</string></dict>");
  {
    ScopedPlistAllocationFailure no_memory(ScopedPlistAllocationFailure::Stage::Building);
    auto r = read_json(list);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kNoMemory);
  }
  auto r = read_json(list);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"Label":"com.example.agent"})");
}

// Writers share equal objects; each reference still gives its own value.
TEST(PlistRead, SharedReferencesAreReadOncePerReference) {
  ASSERT_LT(shared_chain(24).size(), 150u);
  auto r = read_json(shared_chain(10));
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
  auto r = read_json(nested_arrays(128));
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
                               auto r = read_json(j->bytes);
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
  auto r = read_json(deep_binary(100));
  ASSERT_TRUE(r.ok()) << r.error();
}

// Every list of the fuzz corpora reads as recorded in tests/tools/plist_corpus_reads.txt: the JSON
// form or the failure text, by its FNV-1a hash. The record was made when the reader changed from
// the library's to this one, after every difference was looked at: what both read, both read alike
// (but dates the library wrapped past 2038, and the lossy text shown for a carriage return); what
// only the library read is XML that is not well formed or holds a value of another kind than its
// element says, and binary lists whose objects lie in the header or the offset table; what only
// this reader reads is well-formed XML the library refused, and binary lists whose unreachable
// objects it refused. Lists added to the corpora later are not in it. After a
// change meant to read a list otherwise, VOND_RECORD_PLIST_READS=1 writes the record anew.
TEST(PlistCorpora, ReadAsRecorded) {
  const std::string record_path = std::string(VOND_SOURCE_DIR) + "/tests/tools/plist_corpus_reads.txt";
  std::map<std::string, std::string> recorded;
  {
    std::ifstream in(record_path);
    for (std::string name, hash; in >> name >> hash;) recorded[name] = hash;
  }
  std::map<std::string, std::string> seen;
  for (const char* corpus : {"plist_xml", "plist_binary"}) {
    const std::filesystem::path dir = std::filesystem::path(VOND_SOURCE_DIR) / "tests/fuzz/corpus" / corpus;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // As the harness reads it.
      if (std::string_view(corpus) == "plist_binary" && !bytes.starts_with("bplist00")) bytes.insert(0, "bplist00");
      auto r = read_json(bytes);
      seen[std::string(corpus) + "/" + entry.path().filename().string()] =
          hex16(fnv1a64(r.ok() ? "OK " + r->dump() : "ERR " + r.error()));
    }
  }
  if (std::getenv("VOND_RECORD_PLIST_READS")) {
    std::ofstream out(record_path);
    for (const auto& [name, hash] : seen) out << name << ' ' << hash << '\n';
    GTEST_SKIP() << "recorded " << seen.size() << " reads";
  }
  ASSERT_GT(recorded.size(), 900u);
  size_t compared = 0;
  for (const auto& [name, hash] : recorded) {
    auto it = seen.find(name);
    if (it == seen.end()) continue;
    EXPECT_EQ(it->second, hash) << name;
    ++compared;
  }
  EXPECT_EQ(compared, recorded.size());
}

TEST(PlistFile, EmptyFileFails) {
  TempTree tree;
  write_file(tree / "empty.plist");
  auto r = read_json_file(tree / "empty.plist");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "empty property list");
}

TEST(PlistFile, BrokenFileFails) {
  TempTree tree;
  write_file(tree / "broken.plist", xml_doc("<dict><key>Label</key><string>x</string>"));
  auto r = read_json_file(tree / "broken.plist");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "not a property list");
}

TEST(PlistFile, MissingFileGivesTheSystemsText) {
  TempTree tree;
  const std::string path = tree / "n\xC3\xB6pe.plist";
  auto r = read_json_file(path);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), path + ": No such file or directory (os error 2)");
}

TEST(PlistFile, APathHoldingNulNamesNoFile) {
  TempTree tree;
  write_file(tree / "a.plist", xml_doc("<dict/>"));
  auto r = read_json_file(tree / std::string("a.plist\0.txt", 12));
  EXPECT_FALSE(r.ok());
}

TEST(PlistFile, OnlyRegularFilesAreRead) {
  TempTree tree;
  make_dirs(tree / "folder.plist");
  ASSERT_EQ(::mkfifo((tree / "fifo.plist").c_str(), 0600), 0);
  make_link(tree / "fifo.plist", tree / "link-to-fifo.plist");
  for (const char* name : {"folder.plist", "fifo.plist", "link-to-fifo.plist"}) {
    // A FIFO opened for reading would wait for a writer; the test would hang here.
    auto r = read_json_file(tree / name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error(), (tree / name) + ": not a regular file") << name;
  }
  auto dev = read_json_file("/dev/zero");
  ASSERT_FALSE(dev.ok());
  EXPECT_EQ(dev.error(), "/dev/zero: not a regular file");
}

TEST(PlistFile, SymbolicLinksAreFollowed) {
  TempTree tree;
  write_file(tree / "real/target.plist", testing::binary_of_xml(xml_doc("<dict><key>Label</key><string>linked</string></dict>")));
  make_link(tree / "real/target.plist", tree / "link.plist");
  auto r = read_json_file(tree / "link.plist");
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
    auto r = read_json_at(dir.get(), name, "shown/" + name);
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
  auto r = read_json_file(tree / "big.plist");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "property list too large");
}

TEST(PlistFile, UnreadableFileGivesTheSystemsText) {
  TempTree tree;
  write_file(tree / "secret.plist", xml_doc("<dict/>"));
  ::chmod((tree / "secret.plist").c_str(), 0);
  tree.give_to_unprivileged();
  const std::string text = run_unprivileged([&] {
    auto r = read_json_file(tree / "secret.plist");
    return r.ok() ? std::string("read") : r.error();
  });
  EXPECT_EQ(text, (tree / "secret.plist") + ": Permission denied (os error 13)");
}

}  // namespace
}  // namespace vond::tools
