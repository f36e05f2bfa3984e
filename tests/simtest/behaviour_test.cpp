// Scripted misbehaviour: each order produces exactly the bytes it promises, for the connections
// it names, and the request log keeps every line as received.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/json.hpp"
#include "tests/simtest/support/sim_fixture.hpp"

namespace vond::sim {
namespace {

// Checks that each scripted behaviour sends exactly the bytes it promises, only to connections
// whose request matches its cmd, and only as many times as ordered, while the request log keeps
// every received line byte for byte. Each test gets a fresh sim from the SimTest fixture and sets
// a behaviour through SimService helpers or a raw behave order. It then talks to the service
// socket with raw_exchange and compares the bytes, socket error codes and log. RefusedOrders
// instead sends bad lines straight to the control socket and expects a refusal with a reason.
// kPending is the request most cases send, because its plain answer is short and fixed.
constexpr std::string_view kPending = R"({"cmd":"pending"})";
// The sim's own answer to kPending here, without the line feed; expectations append "\n" or "\r\n"
// to it as each behaviour dictates.
constexpr std::string_view kPendingReply = "{\"ok\":true,\"data\":[]}";

struct BytesCase {
  const char* name;
  std::function<SimResult(const SimService&)> script;
  std::string expected;  // every byte the client receives before the sim closes
};

// Lets gtest print a failing case by its name instead of dumping the struct, which holds a
// std::function.
void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class ExactBytes : public SimTest, public ::testing::WithParamInterface<BytesCase> {};

// The first exchange must see the scripted bytes with no socket error. The second shows that
// times, left at its default of 1, lets a single connection use the behaviour up.
TEST_P(ExactBytes, ClientReceivesExactlyThese) {
  const auto& c = GetParam();
  ASSERT_TRUE(c.script(sim));
  auto x = raw_exchange(sim.socket_path(), kPending);
  EXPECT_EQ(x.error, 0);
  EXPECT_EQ(x.bytes, c.expected);
  // One connection used it up: the next one gets the plain answer.
  auto plain = raw_exchange(sim.socket_path(), kPending);
  EXPECT_EQ(plain.bytes, std::string(kPendingReply) + "\n");
}

// huge keeps the plain answer but drops its closing brace and adds a pad member to the same
// object. With size 10 the line is {"ok":true,"data":[],"pad":"xxxxxxxxxx"}\n.
const std::string kHugeStart = std::string(kPendingReply.substr(0, kPendingReply.size() - 1)) + ",\"pad\":\"";

INSTANTIATE_TEST_SUITE_P(
    Sim, ExactBytes,
    ::testing::Values(
        BytesCase{"raw_without_line_feed", [](const SimService& s) { return s.reply_raw("{\"ok\":true}"); },
                  "{\"ok\":true}"},
        BytesCase{"raw_not_utf8_with_nul",
                  [](const SimService& s) { return s.reply_raw(std::string("\xff\x00\xc3(\n", 5)); },
                  std::string("\xff\x00\xc3(\n", 5)},
        BytesCase{"raw_two_values_one_line",
                  [](const SimService& s) { return s.reply_raw("{\"ok\":true}{\"ok\":true}\n"); },
                  "{\"ok\":true}{\"ok\":true}\n"},
        BytesCase{"raw_empty", [](const SimService& s) { return s.reply_raw(""); }, ""},
        BytesCase{"garbage", [](const SimService& s) { return s.reply_garbage(); }, "garbage\n"},
        BytesCase{"not_utf8", [](const SimService& s) { return s.reply_not_utf8(); },
                  "{\"ok\":true,\"data\":\"\xff\xfe\"}\n"},
        BytesCase{"close", [](const SimService& s) { return s.close_without_answer(); }, ""},
        BytesCase{"crlf", [](const SimService& s) { return s.reply_crlf(); }, std::string(kPendingReply) + "\r\n"},
        BytesCase{"no_newline", [](const SimService& s) { return s.reply_without_newline(); },
                  std::string(kPendingReply)},
        BytesCase{"trailing_given", [](const SimService& s) { return s.reply_then("more\xff"); },
                  std::string(kPendingReply) + "\nmore\xff"},
        BytesCase{"trailing_default",
                  [](const SimService& s) { return s.behave(Json::object({{"kind", "trailing"}})); },
                  std::string(kPendingReply) + "\n{\"ok\":false,\"error\":\"after the line feed\"}\n"},
        BytesCase{"huge", [](const SimService& s) { return s.reply_huge(10); },
                  kHugeStart + std::string(10, 'x') + "\"}\n"},
        BytesCase{"reply_data",
                  [](const SimService& s) { return s.reply_data(Json::object({{"b", 1}, {"a", 2}})); },
                  "{\"ok\":true,\"data\":{\"b\":1,\"a\":2}}\n"},
        BytesCase{"fail_with_msg",
                  [](const SimService& s) {
                    // Only the members that are given appear in a fail answer; fail_with_both
                    // shows that error comes before error_msg in the output.
                    return s.fail({}, Json::object({{"code", "err.scan_busy"}, {"args", Json::object()}}));
                  },
                  "{\"ok\":false,\"error_msg\":{\"code\":\"err.scan_busy\",\"args\":{}}}\n"},
        BytesCase{"fail_with_text", [](const SimService& s) { return s.fail({}, std::nullopt, Json("boom")); },
                  "{\"ok\":false,\"error\":\"boom\"}\n"},
        BytesCase{"fail_with_both",
                  [](const SimService& s) { return s.fail({}, Json::array({"err.scan_busy"}), Json("boom")); },
                  "{\"ok\":false,\"error\":\"boom\",\"error_msg\":[\"err.scan_busy\"]}\n"},
        BytesCase{"fail_with_neither", [](const SimService& s) { return s.fail({}, std::nullopt); },
                  "{\"ok\":false}\n"},
        BytesCase{"delay", [](const SimService& s) { return s.delay(30); }, std::string(kPendingReply) + "\n"},
        BytesCase{"chunked",
                  [](const SimService& s) {
                    // The crlf answer goes out in 3-byte pieces 1 ms apart; the client reassembles
                    // the same bytes, so chunking changes timing but not content.
                    return s.behave(Json::object({{"kind", "crlf"}, {"chunk", 3}, {"gap_ms", 1}}));
                  },
                  std::string(kPendingReply) + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// With no size given, the pad is 2u << 20 bytes (2 MiB), so the line exceeds 1 MiB, and its only
// line feed is the final byte.
TEST_F(SimTest, HugeReplyIsOneValidLineAboveOneMebibyte) {
  ASSERT_TRUE(sim.reply_huge());
  auto x = raw_exchange(sim.socket_path(), R"({"cmd":"status"})");
  ASSERT_GT(x.bytes.size(), 1u << 20);
  EXPECT_EQ(x.bytes.find('\n'), x.bytes.size() - 1);
  auto reply = parse_json(x.bytes);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->find("ok")->as_bool());
  // The padding sits beside data, so data still carries the real status answer.
  EXPECT_EQ(reply->find("data")->find("platform")->as_string(), "macos");
  EXPECT_EQ(reply->find("pad")->as_string().size(), 2u << 20);
}

// The connection is reset rather than closed, so the client's receive fails with ECONNRESET and no
// bytes arrive, but the request line still reaches the log.
TEST_F(SimTest, ResetLeavesTheRequestUnreadSoTheReceiveFails) {
  ASSERT_TRUE(sim.reset_connection());
  auto x = raw_exchange(sim.socket_path(), kPending);
  EXPECT_EQ(x.error, ECONNRESET);
  EXPECT_EQ(x.bytes, "");
  EXPECT_EQ(sim.requests(), std::vector<std::string>{std::string(kPending)});
}

TEST_F(SimTest, SilentHoldsTheConnectionUntilReleased) {
  ASSERT_TRUE(sim.never_answer());
  int fd = connect_unix(sim.socket_path());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(send_all(fd, std::string(kPending) + "\n"));
  pollfd p{fd, POLLIN, 0};
  // A zero from poll after 200 ms means no data and no hangup arrived on the silent connection.
  EXPECT_EQ(::poll(&p, 1, 200), 0) << "the sim answered";
  // Meanwhile other connections are served.
  EXPECT_EQ(raw_exchange(sim.socket_path(), kPending).bytes, std::string(kPendingReply) + "\n");
  // held comes from the ping answer. The loop polls for up to 500 × 5 ms = 2.5 s because the sim's
  // connection thread registers the hold only after it reads the request.
  auto held = [&] { return sim.order(Json::object({{"order", "ping"}}))->find("held")->as_uint(); };
  for (int i = 0; i < 500 && held() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(held(), 1u);
  ASSERT_TRUE(sim.release_held());
  // Releasing closes the held connection, so poll reports it readable and recv returns 0: an
  // orderly close with no byte sent.
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char c;
  EXPECT_EQ(::recv(fd, &c, 1, 0), 0);  // closed without a byte
  ::close(fd);
}

TEST_F(SimTest, SilentConnectionEndsWhenTheClientLeaves) {
  ASSERT_TRUE(sim.never_answer());
  int fd = connect_unix(sim.socket_path());
  ASSERT_TRUE(send_all(fd, std::string(kPending) + "\n"));
  auto held = [&] { return sim.order(Json::object({{"order", "ping"}}))->find("held")->as_uint(); };
  for (int i = 0; i < 200 && held() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(held(), 1u);
  ::close(fd);
  // After the client closes its end, the sim must notice and drop the hold without any release
  // order.
  for (int i = 0; i < 200 && held() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(held(), 0u);
}

TEST_F(SimTest, BehaviourServesOnlyItsCommandAndCount) {
  // The pending request passes untouched, the next two events requests get garbage, and the third
  // gets the plain answer because times = 2 is spent.
  ASSERT_TRUE(sim.reply_garbage({.cmd = "events", .times = 2}));
  EXPECT_EQ(raw_exchange(sim.socket_path(), kPending).bytes, std::string(kPendingReply) + "\n");
  EXPECT_EQ(raw_exchange(sim.socket_path(), R"({"cmd":"events","limit":0})").bytes, "garbage\n");
  EXPECT_EQ(raw_exchange(sim.socket_path(), R"({"cmd":"events","limit":0})").bytes, "garbage\n");
  EXPECT_EQ(raw_exchange(sim.socket_path(), R"({"cmd":"events","limit":0})").bytes, "{\"ok\":true,\"data\":[]}\n");
}

// Behaviours are matched in queue order: the one-shot entry is used first. After that, the times =
// 0 entry serves every connection until clear removes the behaviours.
TEST_F(SimTest, BehavioursApplyInQueueOrderAndForeverUntilCleared) {
  ASSERT_TRUE(sim.reply_raw("first\n"));
  ASSERT_TRUE(sim.reply_raw("always\n", {.cmd = "", .times = 0}));
  EXPECT_EQ(raw_exchange(sim.socket_path(), kPending).bytes, "first\n");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(raw_exchange(sim.socket_path(), kPending).bytes, "always\n");
  ASSERT_TRUE(sim.clear({"behaviours"}));
  EXPECT_EQ(raw_exchange(sim.socket_path(), kPending).bytes, std::string(kPendingReply) + "\n");
}

TEST_F(SimTest, ScriptedRepliesLeaveTheStateAlone) {
  // A request answered by a script is not carried out; one answered by the sim itself is.
  ASSERT_TRUE(sim.close_without_answer({.cmd = "pause"}));
  EXPECT_EQ(raw_exchange(sim.socket_path(), R"({"cmd":"pause","minutes":30})").bytes, "");
  EXPECT_TRUE(status().find("paused_until")->is_null());
  // crlf only reshapes the sim's own answer, so the pause is carried out this time and
  // paused_until gets a value.
  ASSERT_TRUE(sim.reply_crlf({.cmd = "pause"}));
  EXPECT_EQ(raw_exchange(sim.socket_path(), R"({"cmd":"pause","minutes":30})").bytes,
            "{\"ok\":true,\"data\":null}\r\n");
  EXPECT_FALSE(status().find("paused_until")->is_null());
}

TEST_F(SimTest, RequestLogKeepsExactLinesInOrder) {
  // The lines include invalid UTF-8, a trailing carriage return and surrounding spaces. The log
  // must return each one verbatim, split only at the line feed the client appends.
  const std::vector<std::string> lines = {
      R"({"cmd":"status"})",
      R"({"cmd":"events","limit":20})",
      "{\"cmd\":\"scan\",\"path\":\"/tmp/caf\xc3\xa9\"}",
      "not json \xff\xfe",
      "{\"cmd\":\"status\"}\r",
      "  {\"cmd\" : \"pending\"}  ",
  };
  // Answers are ignored; only what the log recorded matters here.
  for (const auto& l : lines) raw_exchange(sim.socket_path(), l);
  EXPECT_EQ(sim.requests(), lines);
}

// The client sends half a line without a line feed, then shuts its write side, so the sim sees end
// of file instead of a line end.
TEST_F(SimTest, RequestLogKeepsALineCutShortByTheClient) {
  int fd = connect_unix(sim.socket_path());
  ASSERT_TRUE(send_all(fd, R"({"cmd":"sta)"));
  ::shutdown(fd, SHUT_WR);
  char buf[256];
  std::string got;
  // Reads until the sim closes, gathering its whole answer to the cut line.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fd);
  // The partial line is logged as received, and the answer still reports err.invalid_request.
  EXPECT_EQ(sim.requests(), std::vector<std::string>{R"({"cmd":"sta)"});
  EXPECT_NE(got.find("err.invalid_request"), std::string::npos) << got;
}

TEST_F(SimTest, ClearingTheLogStartsItAfresh) {
  raw_exchange(sim.socket_path(), kPending);
  // Clearing requests empties the log, and the next request is logged as its first line.
  ASSERT_TRUE(sim.clear({"requests"}));
  EXPECT_TRUE(sim.requests().empty());
  raw_exchange(sim.socket_path(), R"({"cmd":"status"})");
  EXPECT_EQ(sim.requests(), std::vector<std::string>{R"({"cmd":"status"})"});
}

struct BadOrder {
  const char* line;
  const char* complaint;  // part of the error text
};

void PrintTo(const BadOrder& c, std::ostream* os) { *os << c.line; }

class RefusedOrders : public SimTest, public ::testing::WithParamInterface<BadOrder> {};

// A refused order is still a normal exchange, so r succeeds; the refusal shows as ok false with an
// error text containing the complaint.
TEST_P(RefusedOrders, AnswerOkFalseWithAReason) {
  auto r = exchange(sim.control_path(), GetParam().line);
  ASSERT_TRUE(r);
  auto answer = parse_json(*r);
  ASSERT_TRUE(answer) << *r;
  EXPECT_FALSE(answer->find("ok")->as_bool());
  EXPECT_NE(answer->find("error")->as_string().find(GetParam().complaint), std::string::npos) << *r;
}

// The cases cover, in turn: unparsable JSON, a non-object, an unknown order, behave with no kind
// or an unknown kind, raw with no payload or bad hex, negative times, bad state_set values and
// fields, and an unknown clear target.
INSTANTIATE_TEST_SUITE_P(
    Sim, RefusedOrders,
    ::testing::Values(BadOrder{"nonsense", "order is not JSON"}, BadOrder{"[1]", "an order is an object"},
                      BadOrder{R"({"order":"fly"})", "unknown order fly"},
                      BadOrder{R"({"order":"behave"})", "behave needs a kind"},
                      BadOrder{R"({"order":"behave","kind":"explode"})", "unknown kind explode"},
                      BadOrder{R"({"order":"behave","kind":"raw"})", "raw needs text or hex"},
                      BadOrder{R"({"order":"behave","kind":"raw","hex":"f"})", "hex:"},
                      BadOrder{R"({"order":"behave","kind":"close","times":-1})", "times:"},
                      BadOrder{R"({"order":"state_set","set":{"paused_until":"soon"}})", "paused_until:"},
                      BadOrder{R"({"order":"state_set","set":{"colour":1}})", "colour: unknown field"},
                      BadOrder{R"({"order":"clear","what":["everything"]})", "cannot clear everything"}));

}  // namespace
}  // namespace vond::sim
