#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/msg.hpp"

namespace vond {
namespace {

struct ParseCase {
  const char* text;
  const char* error;  // nullptr: parses; then `dump` is the compact form
  const char* dump;
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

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

TEST(Json, KeepsDuplicatesWhenAsked) {
  auto r = parse_json("{\"b\":1,\"a\":2,\"b\":3}", JsonDuplicates::Keep);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->as_object().size(), 3u);
  EXPECT_EQ(r->find("b")->as_uint(), 3u);  // the last one wins for lookups
}

TEST(Json, PrettyFormUsesTwoSpacesAndNoFinalLineFeed) {
  Json doc = Json::object({{"theme", "dark"}, {"lang", "ro"}, {"list", Json::array({1, Json::array()})},
                           {"o", Json::object()}});
  EXPECT_EQ(doc.dump_pretty(),
            "{\n  \"theme\": \"dark\",\n  \"lang\": \"ro\",\n  \"list\": [\n    1,\n    []\n  ],\n  \"o\": {}\n}");
}

TEST(Json, NestingIsLimited) {
  std::string deep(200, '[');
  auto r = parse_json(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
}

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
  auto text = [](const char* j, bool by_index) {
    auto r = read_unit_variant(*parse_json(j), names, by_index);
    return r.ok() ? std::to_string(*r) : r.error().message;
  };
  EXPECT_EQ(text("\"keep\"", false), "2");
  EXPECT_EQ(text("{\"delete\":null}", false), "1");
  EXPECT_EQ(text("\"Keep\"", false), "unknown variant `Keep`, expected one of `allow`, `delete`, `keep`");
  EXPECT_EQ(text("1", true), "1");
  EXPECT_EQ(text("3", true), "invalid value: integer `3`, expected variant index 0 <= i < 3");
  EXPECT_EQ(text("1", false), "invalid type: integer `1`, expected string or map");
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

TEST(Msg, ArgumentsIterateInByteOrder) {
  auto m = msg_from_json(*parse_json("{\"code\":\"c\",\"args\":{\"path\":\"p\",\"b\":\"1\",\"\xc3\xa9\":\"e\",\"Z\":\"z\"}}"));
  ASSERT_TRUE(m.ok());
  std::string order;
  for (const auto& [k, v] : m->args) order += k + ",";
  EXPECT_EQ(order, "Z,b,path,\xc3\xa9,");
}

}  // namespace
}  // namespace vond
