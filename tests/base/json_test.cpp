/*
 * Tests the JSON reader and writer and the typed readers built on them. parse_json either yields a
 * value, whose compact dump is compared, or an error whose text ends with a 1-based line and
 * column. Repeated object keys are merged by default, where the member keeps its first place and
 * the last value wins. With JsonDuplicates::Keep every occurrence stays. The output side covers
 * dump_within, dump_pretty, format_json_float and describe_value, while read_u64,
 * read_unit_variant and msg_from_json turn parsed values into typed results or messages built from
 * describe_value.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/msg.hpp"

namespace vond {
namespace {

// One row of the parse table: when error is null the text must parse and dump to exactly dump,
// otherwise it must fail with exactly that error text.
struct ParseCase {
  const char* text;
  const char* error;  // nullptr: parses; then `dump` is the compact form
  const char* dump;
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// The message after ASSERT_TRUE is streamed only when the assertion fails, so r.error() is read
// only when r holds an error.
TEST_P(ParseTable, ReadsOrFailsWithPositionedText) {
  const auto& c = GetParam();
  auto r = parse_json(c.text);
  if (c.error) {
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  } else {
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
    EXPECT_EQ(r->dump(), c.dump);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Json, ParseTable,
    ::testing::Values(
        ParseCase{"", "EOF while parsing a value at line 1 column 0", nullptr},
        ParseCase{"   ", "EOF while parsing a value at line 1 column 3", nullptr},
        ParseCase{"{}x", "trailing characters at line 1 column 3", nullptr},
        ParseCase{"{\"ok\":true}\r\n", nullptr, "{\"ok\":true}"},
        ParseCase{"{\"ok\":true}{\"ok\":true}", "trailing characters at line 1 column 12", nullptr},
        ParseCase{"{\"a\":1,}", "trailing comma at line 1 column 8", nullptr},
        ParseCase{"{\"a\" 1}", "expected `:` at line 1 column 6", nullptr},
        ParseCase{"[1 2]", "expected `,` or `]` at line 1 column 4", nullptr},
        ParseCase{"{\"a\":1 2}", "expected `,` or `}` at line 1 column 8", nullptr},
        ParseCase{"{1:2}", "key must be a string at line 1 column 2", nullptr},
        ParseCase{"\n\nnul", "EOF while parsing a value at line 3 column 3", nullptr},
        ParseCase{"nulx", "expected ident at line 1 column 4", nullptr},
        ParseCase{"x", "expected value at line 1 column 1", nullptr},
        ParseCase{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3",
                  nullptr},
        ParseCase{"\"\\q\"", "invalid escape at line 1 column 3", nullptr},
        ParseCase{"01", "invalid number at line 1 column 2", nullptr},
        ParseCase{"1e400", "number out of range at line 1 column 5", nullptr},
        ParseCase{"[1.0,-5,18446744073709551615,18446744073709551616,1e2]", nullptr,
                  "[1.0,-5,18446744073709551615,1.8446744073709552e19,100.0]"},
        ParseCase{"\"\\u00e9\\ud83d\\ude00/\\/\"", nullptr, "\"é😀//\""},
        ParseCase{"{\"b\":1,\"a\":2,\"b\":3}", nullptr, "{\"b\":3,\"a\":2}"},
        ParseCase{"\"\\t\\\"\\n\\u0001\\u007f\"", nullptr, "\"\\t\\\"\\n\\u0001\x7f\""}));

// Keep stores all three members in order, yet find still returns the later "b".
TEST(Json, KeepsDuplicatesWhenAsked) {
  auto r = parse_json("{\"b\":1,\"a\":2,\"b\":3}", JsonDuplicates::Keep);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->as_object().size(), 3u);
  EXPECT_EQ(r->find("b")->as_uint(), 3u);  // the last one wins for lookups
}

// Repeated keys when merging: the member keeps its first place, the last value wins whole (objects
// are replaced, not combined), and each object merges only its own keys.
struct MergeCase {
  const char* text;
  const char* dump;
};
// Lets gtest name a failing row by its JSON text.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.text; }

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTable, KeepsTheFirstPlaceAndTheLastValue) {
  auto r = parse_json(GetParam().text);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->dump(), GetParam().dump);
}

INSTANTIATE_TEST_SUITE_P(
    Json, MergeTable,
    ::testing::Values(
        MergeCase{R"({"a":1,"a":2,"a":3})", R"({"a":3})"},
        MergeCase{R"({"b":1,"a":2,"c":3,"a":null,"b":[4]})", R"({"b":[4],"a":null,"c":3})"},
        MergeCase{R"({"a":{"x":1,"y":2},"a":{"z":3}})", R"({"a":{"z":3}})"},
        MergeCase{R"({"o":{"k":1,"k":2},"k":3,"o2":[{"k":4,"k":5}]})", R"({"o":{"k":2},"k":3,"o2":[{"k":5}]})"},
        MergeCase{R"({"a":1,"A":2,"\u0061":3})", R"({"a":3,"A":2})"},
        MergeCase{R"({"":1,"a\u0000b":2,"a":3,"":4,"a\u0000b":5})", R"({"":4,"a\u0000b":5,"a":3})"},
        // Past the size where the reader indexes the names: repeats of the first, a middle and
        // the last member, before and after the index exists.
        MergeCase{R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k0":10,"k7":7,"k6":16,"k8":8,"k0":20})",
                  R"({"k0":20,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":16,"k7":7,"k8":8})"},
        MergeCase{R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k7":17,"k3":13,"k8":8,"k8":18})",
                  R"({"k0":0,"k1":1,"k2":2,"k3":13,"k4":4,"k5":5,"k6":6,"k7":17,"k8":18})"}));

TEST(Json, AMergedMemberHasItsLastValuesPosition) {
  auto r = parse_json("{\"a\":1,\"b\":2,\n\"a\":333}");
  ASSERT_TRUE(r.ok());
  const Json* a = r->find("a");
  EXPECT_EQ(a->as_uint(), 333u);
  EXPECT_EQ(a->line(), 2u);
  EXPECT_EQ(a->column(), 7u);
}

TEST(Json, ErrorsAfterAMergedKeyKeepTheirTextAndPlace) {
  std::string text = "{";
  // Twenty members cycle k0 to k9, so every key repeats once before the broken member is read.
  for (int i = 0; i < 20; ++i) text += "\"k" + std::to_string(i % 10) + "\":1,";
  std::string bad = text + "\"k3\" 1}";
  auto r = parse_json(bad);
  ASSERT_FALSE(r.ok());
  // The column of the 1 that stands where the colon should.
  EXPECT_EQ(r.error().text(), "expected `:` at line 1 column " + std::to_string(bad.size() - 1));
  auto eof = parse_json(text + "\"k3\":");
  ASSERT_FALSE(eof.ok());
  // Appending `"k3":` adds five characters, so EOF falls at text.size() + 5, the full length of
  // the input.
  EXPECT_EQ(eof.error().text(), "EOF while parsing a value at line 1 column " + std::to_string(text.size() + 5));
}

// Objects of n distinct keys followed by a repeat of every third key with a new value, up to the
// 80,000 keys a page command may carry: merging keeps n members in their order, keeping keeps all.
TEST(Json, ManyKeysMergeInPlace) {
  // Each size runs the same checks, up to 80,000 distinct keys.
  for (size_t n : {1, 7, 8, 9, 64, 80000}) {
    std::string text = "{";
    for (size_t i = 0; i < n; ++i) text += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    size_t repeats = 0;
    // Repeats keys 0, 3, 6 and so on; for n = 7 that is three repeats.
    for (size_t i = 0; i < n; i += 3, ++repeats) text += "\"key" + std::to_string(i) + "\":\"again\",";
    // Every member written ends with a comma, so the last one is turned into the closing brace.
    text.back() = '}';

    auto merged = parse_json(text);
    ASSERT_TRUE(merged.ok()) << n << ": " << merged.error().text();
    const auto& members = merged->as_object();
    ASSERT_EQ(members.size(), n);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(members[i].first, "key" + std::to_string(i)) << n;
      // Merged keys keep their first position but take the later "again" value; the other keys
      // keep their number.
      if (i % 3 == 0)
        ASSERT_EQ(members[i].second, Json("again")) << n << " " << i;
      else
        ASSERT_EQ(members[i].second, Json(i)) << n << " " << i;
    }

    auto kept = parse_json(text, JsonDuplicates::Keep);
    ASSERT_TRUE(kept.ok());
    // Keep retains every occurrence, e.g. 7 + 3 = 10 members for n = 7.
    EXPECT_EQ(kept->as_object().size(), n + repeats);
  }
}

// The compact text when it fits, at every bound around its size; none past it.
TEST(Json, DumpWithinGivesTheTextOnlyWhenItFits) {
  // The values cover escaped quotes and backslashes, control characters, raw UTF-8, mixed numbers
  // and nested empty containers.
  const Json values[] = {
      Json(nullptr),
      Json("a\"b\\c\n\x01\xC3\xA9"),
      Json::array({1, -2, 2.5, true, Json::object({{"k\x1f", "v"}})}),
      Json::object({{"a", Json::array({"x", Json::array()})}, {"b", Json::object()}}),
  };
  for (const Json& v : values) {
    const std::string text = v.dump();
    SCOPED_TRACE(text);
    // The limit runs from 0 to two past the compact size. Every limit at or above the size must
    // give the full text, and every smaller one must give an empty result.
    for (size_t limit = 0; limit <= text.size() + 2; ++limit) {
      const auto within = v.dump_within(limit);
      if (limit >= text.size())
        EXPECT_EQ(within, text);
      else
        EXPECT_FALSE(within) << limit;
    }
  }
}

// The expected text indents two spaces per level, puts ": " after keys, keeps empty containers as
// [] and {}, and keeps insertion order rather than sorting keys.
TEST(Json, PrettyFormUsesTwoSpacesAndNoFinalLineFeed) {
  Json doc = Json::object({{"theme", "dark"}, {"lang", "ro"}, {"list", Json::array({1, Json::array()})},
                           {"o", Json::object()}});
  EXPECT_EQ(doc.dump_pretty(),
            "{\n  \"theme\": \"dark\",\n  \"lang\": \"ro\",\n  \"list\": [\n    1,\n    []\n  ],\n  \"o\": {}\n}");
}

TEST(Json, NestingIsLimited) {
  // Two hundred unclosed brackets fail on depth before the input runs out, so the error is the
  // recursion limit, not EOF.
  std::string deep(200, '[');
  auto r = parse_json(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
}

// A whole-number float gains ".0", and 1e20 keeps its exponent form with no fraction added.
TEST(Json, FloatsAlwaysShowAFraction) {
  EXPECT_EQ(format_json_float(16.0), "16.0");
  EXPECT_EQ(format_json_float(0.5), "0.5");
  EXPECT_EQ(format_json_float(1e20), "1e20");
}

struct DescribeCase {
  const char* json;
  const char* described;
};

class DescribeTable : public ::testing::TestWithParam<DescribeCase> {};

// Numbers are quoted in backticks and strings in escaped double quotes. 1e20 is described in full
// decimal with ".0", unlike format_json_float.
TEST_P(DescribeTable, NamesTheValueFound) {
  auto v = parse_json(GetParam().json);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(describe_value(*v), GetParam().described);
}

INSTANTIATE_TEST_SUITE_P(Json, DescribeTable,
                         ::testing::Values(DescribeCase{"null", "null"}, DescribeCase{"true", "boolean `true`"},
                                           DescribeCase{"5", "integer `5`"}, DescribeCase{"-5", "integer `-5`"},
                                           DescribeCase{"1.0", "floating point `1.0`"},
                                           DescribeCase{"1.5", "floating point `1.5`"},
                                           DescribeCase{"1e20", "floating point `100000000000000000000.0`"},
                                           DescribeCase{"\"30\"", "string \"30\""},
                                           DescribeCase{"\"a\\\"b\"", "string \"a\\\"b\""},
                                           DescribeCase{"[]", "sequence"}, DescribeCase{"{}", "map"}));

// Strings and floats are type errors while a negative integer is a value error. 2^64 has already
// become a float, so it fails as a type.
TEST(JsonRead, IntegersFollowTheU64Rules) {
  auto text = [](const char* j) {
    auto r = read_u64(*parse_json(j));
    return r.ok() ? std::to_string(*r) : r.error().message;
  };
  EXPECT_EQ(text("30"), "30");
  EXPECT_EQ(text("\"30\""), "invalid type: string \"30\", expected u64");
  EXPECT_EQ(text("1.0"), "invalid type: floating point `1.0`, expected u64");
  EXPECT_EQ(text("-5"), "invalid value: integer `-5`, expected u64");
  EXPECT_EQ(text("18446744073709551616"), "invalid type: floating point `18446744073709552000.0`, expected u64");
}

TEST(JsonRead, UnitVariants) {
  static constexpr std::string_view names[] = {"allow", "delete", "keep"};
  // A variant is named by a string, by a single-key map, or, when by_index is set, by an integer
  // index into names. The result is the index in names.
  auto text = [](const char* j, bool by_index) {
    auto r = read_unit_variant(*parse_json(j), names, by_index);
    return r.ok() ? std::to_string(*r) : r.error().message;
  };
  EXPECT_EQ(text("\"keep\"", false), "2");
  EXPECT_EQ(text("{\"delete\":null}", false), "1");
  EXPECT_EQ(text("\"Keep\"", false), "unknown variant `Keep`, expected one of `allow`, `delete`, `keep`");
  EXPECT_EQ(text("1", true), "1");
  // With three names only 0 to 2 are valid indexes.
  EXPECT_EQ(text("3", true), "invalid value: integer `3`, expected variant index 0 <= i < 3");
  EXPECT_EQ(text("1", false), "invalid type: integer `1`, expected string or map");
  // The map form needs exactly one key, so an empty map is rejected as a value.
  EXPECT_EQ(text("{}", false), "invalid value: map, expected map with a single key");
  EXPECT_EQ(text("true", false), "invalid type: boolean `true`, expected string or map");
}

TEST(JsonRead, ErrorsFromTextCarryThePosition) {
  auto v = parse_json("{\"code\": 5}", JsonDuplicates::Keep);
  auto r = msg_from_json(*v);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "invalid type: integer `5`, expected a string at line 1 column 10");
}

struct MsgCase {
  const char* json;
  const char* error;  // nullptr: reads
};

class MsgTable : public ::testing::TestWithParam<MsgCase> {};

// Parsing with Keep leaves repeated fields in place, so msg_from_json can report a duplicate
// `code`.
TEST_P(MsgTable, ReadsBothForms) {
  auto v = parse_json(GetParam().json, JsonDuplicates::Keep);
  ASSERT_TRUE(v.ok());
  auto r = msg_from_json(*v);
  if (GetParam().error) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, GetParam().error);
  } else {
    EXPECT_TRUE(r.ok()) << r.error().message;
  }
}

// A message is an object with `code` and an optional string-to-string `args` map, where extra
// fields are ignored. It can also be an array of the code and an optional args map, with at most
// two elements.
INSTANTIATE_TEST_SUITE_P(
    Msg, MsgTable,
    ::testing::Values(MsgCase{"{\"code\":\"err.scan_busy\"}", nullptr}, MsgCase{"{\"code\":\"x\",\"extra\":1}", nullptr},
                      MsgCase{"[\"ev.paused\",{\"n\":\"5\"}]", nullptr}, MsgCase{"[\"ev.paused\"]", nullptr},
                      MsgCase{"{\"code\":\"x\",\"args\":{\"n\":5}}", "invalid type: integer `5`, expected a string"},
                      MsgCase{"{\"code\":\"x\",\"args\":null}", "invalid type: null, expected a map"},
                      MsgCase{"[\"a\",{},1]", "invalid length 3, expected fewer elements in array"},
                      MsgCase{"[]", "invalid length 0, expected struct Msg with 2 elements"},
                      MsgCase{"{\"args\":{}}", "missing field `code`"},
                      MsgCase{"{\"code\":\"a\",\"code\":\"b\"}", "duplicate field `code`"},
                      MsgCase{"\"x\"", "invalid type: string \"x\", expected struct Msg"}));

// Args come back sorted by bytes: 'Z' (0x5A) before 'b' and 'p', and the UTF-8 lead byte 0xC3
// last.
TEST(Msg, ArgumentsIterateInByteOrder) {
  auto m = msg_from_json(*parse_json("{\"code\":\"c\",\"args\":{\"path\":\"p\",\"b\":\"1\",\"\xc3\xa9\":\"e\",\"Z\":\"z\"}}"));
  ASSERT_TRUE(m.ok());
  std::string order;
  for (const auto& [k, v] : m->args) order += k + ",";
  EXPECT_EQ(order, "Z,b,path,\xc3\xa9,");
}

}  // namespace
}  // namespace vond
