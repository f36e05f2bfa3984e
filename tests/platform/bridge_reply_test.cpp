#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/json.hpp"
#include "platform/gtk/bridge_script.hpp"

namespace vond::platform::gtk {
namespace {

using namespace std::string_literals;

// The reply text crosses into the page as a C string, so it must hold no NUL byte, and reading it
// back must give the answer whole: the value's JSON text as it was written, or "!" and the error
// text as a JSON string, byte for byte.
struct ReplyCase {
  bool ok;
  std::string content;  // the value's JSON text, or the error text
  const char* text;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.text; }

class BridgeReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(BridgeReply, CarriesTheWholeAnswerWithoutNul) {
  const ReplyCase& c = GetParam();
  CommandAnswer answer = c.ok ? CommandAnswer(ReplyText{c.content}) : CommandAnswer(err(c.content));
  std::string reply = bridge_reply(std::move(answer));
  EXPECT_EQ(reply, c.text);
  EXPECT_EQ(reply.find('\0'), std::string::npos);

  if (c.ok) {
    ASSERT_FALSE(reply.starts_with('!'));
    EXPECT_EQ(reply, c.content);
    EXPECT_TRUE(parse_json(reply).ok());
    return;
  }
  ASSERT_TRUE(reply.starts_with('!'));
  auto read = parse_json(std::string_view(reply).substr(1));
  ASSERT_TRUE(read.ok()) << read.error().text();
  EXPECT_EQ(read->as_string(), c.content);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, BridgeReply,
    ::testing::Values(
        ReplyCase{false, "unknown cleaner item: x\0y"s, R"(!"unknown cleaner item: x\u0000y")"},
        ReplyCase{false, "refused: /home/u/a\0.mov\0"s, R"(!"refused: /home/u/a\u0000.mov\u0000")"},
        ReplyCase{false, "\0"s, R"(!"\u0000")"},
        ReplyCase{false, ""s, R"(!"")"},
        ReplyCase{false, "say \"no\"\n\\"s, R"(!"say \"no\"\n\\")"},
        ReplyCase{false, "!"s, R"(!"!")"},
        ReplyCase{true, "null", "null"},
        ReplyCase{true, R"("!")", R"("!")"},
        ReplyCase{true, R"({"b":"x\u0000y","a":1})", R"({"b":"x\u0000y","a":1})"}));

// The value's text is handed on, not written again: the reply owns the very bytes the answer held.
TEST(BridgeReply, TakesTheValueTextOverWithoutACopy) {
  ReplyText value{std::string(1 << 16, ' ') + "null"};
  const char* bytes = value.json.data();
  EXPECT_EQ(bridge_reply(CommandAnswer(std::move(value))).data(), bytes);
}

}  // namespace
}  // namespace vond::platform::gtk
