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
  CommandAnswer answer;
  const char* text;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.text; }

class BridgeReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(BridgeReply, CarriesTheWholeAnswerWithoutNul) {
  const ReplyCase& c = GetParam();
  std::string reply = bridge_reply(c.answer);
  EXPECT_EQ(reply, c.text);
  EXPECT_EQ(reply.find('\0'), std::string::npos);

  auto read = parse_json(reply, JsonDuplicates::Keep);
  ASSERT_TRUE(read.ok()) << read.error().text();
  ASSERT_EQ(read->as_object().size(), 2u);
  EXPECT_EQ(read->as_object()[0].first, "ok");
  EXPECT_EQ(read->find("ok")->as_bool(), c.answer.ok());
  if (c.answer) {
    EXPECT_EQ(read->find("value")->as_string(), c.answer->dump());
  } else {
    EXPECT_EQ(read->find("error")->as_string(), c.answer.error());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, BridgeReply,
    ::testing::Values(
        ReplyCase{CommandAnswer(err("unknown cleaner item: x\0y"s)),
                  R"({"ok":false,"error":"unknown cleaner item: x\u0000y"})"},
        ReplyCase{CommandAnswer(err("refused: /home/u/a\0.mov\0"s)),
                  R"({"ok":false,"error":"refused: /home/u/a\u0000.mov\u0000"})"},
        ReplyCase{CommandAnswer(err("\0"s)), R"({"ok":false,"error":"\u0000"})"},
        ReplyCase{CommandAnswer(err(""s)), R"({"ok":false,"error":""})"},
        ReplyCase{CommandAnswer(err("say \"no\"\n\\"s)), R"({"ok":false,"error":"say \"no\"\n\\"})"},
        ReplyCase{CommandAnswer(Json()), R"({"ok":true,"value":"null"})"},
        ReplyCase{CommandAnswer(Json::object({{"b", "x\0y"s}, {"a", 1}})),
                  R"({"ok":true,"value":"{\"b\":\"x\\u0000y\",\"a\":1}"})"}));

}  // namespace
}  // namespace vond::platform::gtk
