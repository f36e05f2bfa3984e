#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/json.hpp"
#include "platform/gtk/bridge_script.hpp"

namespace vond::platform::gtk {
namespace {

using namespace std::string_literals;

// The reply text crosses into the page as a C string, so it must hold no NUL byte, and reading it
// back must give the answer whole: the value's JSON text, or the error text byte for byte.
struct ReplyCase {
  bool ok;
  std::string content;  // the value's JSON text, or the error text
  const char* text;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.text; }

class BridgeReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(BridgeReply, CarriesTheWholeAnswerWithoutNul) {
  const ReplyCase& c = GetParam();
  CommandAnswer answer = c.ok ? CommandAnswer(parse_json(c.content).value()) : CommandAnswer(err(c.content));
  std::string reply = bridge_reply(answer);
  EXPECT_EQ(reply, c.text);
  EXPECT_EQ(reply.find('\0'), std::string::npos);

  auto read = parse_json(reply, JsonDuplicates::Keep);
  ASSERT_TRUE(read.ok()) << read.error().text();
  ASSERT_EQ(read->as_object().size(), 2u);
  EXPECT_EQ(read->as_object()[0].first, "ok");
  EXPECT_EQ(read->find("ok")->as_bool(), c.ok);
  EXPECT_EQ(read->find(c.ok ? "value" : "error")->as_string(), c.content);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, BridgeReply,
    ::testing::Values(
        ReplyCase{false, "unknown cleaner item: x\0y"s, R"({"ok":false,"error":"unknown cleaner item: x\u0000y"})"},
        ReplyCase{false, "refused: /home/u/a\0.mov\0"s, R"({"ok":false,"error":"refused: /home/u/a\u0000.mov\u0000"})"},
        ReplyCase{false, "\0"s, R"({"ok":false,"error":"\u0000"})"},
        ReplyCase{false, ""s, R"({"ok":false,"error":""})"},
        ReplyCase{false, "say \"no\"\n\\"s, R"({"ok":false,"error":"say \"no\"\n\\"})"},
        ReplyCase{true, "null", R"({"ok":true,"value":"null"})"},
        ReplyCase{true, R"({"b":"x\u0000y","a":1})", R"({"ok":true,"value":"{\"b\":\"x\\u0000y\",\"a\":1}"})"}));

}  // namespace
}  // namespace vond::platform::gtk
