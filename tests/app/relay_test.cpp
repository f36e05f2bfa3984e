// The `daemon` command's job: refused requests, forwarded ones, and failures rendered in the
// current UI language, against a scripted peer and against the simulated service.
#include <gtest/gtest.h>

#include <ostream>
#include <cerrno>
#include <functional>

#include "app/relay.hpp"
#include "base/error.hpp"
#include "i18n/i18n.hpp"
#include "tests/support/doubling_args.hpp"
#include "tests/support/line_server.hpp"
#include "tests/support/printable.hpp"
#include "tests/sim/sim_control.hpp"

namespace vond::app {
namespace {

using test::LineServer;
using test::ScopedEnv;
using test::TempDir;

// Keeps duplicate keys. value() assumes the literal parses, which every caller here passes.
Json parse(std::string_view text) { return parse_json(text, JsonDuplicates::Keep).value(); }

// Gives each test a fresh temporary folder as VOND_HOME and English through VOND_LANG. Members
// initialise in declaration order, so socket_path can use dir. TearDown forces English and
// re-applies it after the test's own ScopedEnv overrides are gone, so no test leaves German
// current for the next.
class Relay : public ::testing::Test {
 protected:
  void SetUp() override { i18n::apply_lang({}); }
  void TearDown() override {
    ScopedEnv en("VOND_LANG", "en");
    i18n::apply_lang({});
  }

  TempDir dir;
  // The tests show daemon_worker connects to vond.sock under this folder, where each LineServer
  // listens.
  ScopedEnv vond_home{"VOND_HOME", dir.path()};
  ScopedEnv home{"HOME", dir.path() + "/home"};  // no ui.json: VOND_LANG decides
  ScopedEnv lang{"VOND_LANG", "en"};
  std::string socket_path = dir.path() + "/vond.sock";
};

// Requests that are refused before any connection is made, with the reader's text unchanged.
struct BadRequest {
  // The request as JSON text and the exact error text expected back.
  const char* json;
  const char* text;
};
// Printed through printable, because one case's JSON holds newlines.
void PrintTo(const BadRequest& c, std::ostream* os) { *os << test::printable(c.json); }

class RelayRefuses : public Relay, public ::testing::WithParamInterface<BadRequest> {};

// A server is listening, yet it sees no connection: the request is checked before any connection
// is made.
TEST_P(RelayRefuses, WithTheReadersTextAndNoConnection) {
  LineServer server(socket_path);
  auto r = daemon_worker(parse(GetParam().json));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), GetParam().text);
  EXPECT_EQ(server.connections(), 0);
}

// The cases are a missing cmd, an unknown variant (the error lists every accepted one), a field of
// the wrong type, and a JSON string instead of an object.
INSTANTIATE_TEST_SUITE_P(
    Relay, RelayRefuses,
    ::testing::Values(
        BadRequest{R"({"limit":5})", "missing field `cmd`"},
        BadRequest{R"({"cmd":"format_disk"})",
                   "unknown variant `format_disk`, expected one of `status`, `events`, `pending`, `quarantine_list`, "
                   "`decide`, `scan`, `update_now`, `pause`, `resume`, `scan_start`, `scan_cancel`, `mail_alerts`, "
                   "`mail_dismiss`, `set_option`"},
        // Parsed from text, yet the failure names no position.
        BadRequest{"{\n\"cmd\": \"pause\",\n\"minutes\": \"30\"}", "invalid type: string \"30\", expected u64"},
        BadRequest{R"("status")", "invalid type: string \"status\", expected internally tagged enum Request"}));

TEST_F(Relay, ForwardsEveryCommandAndReturnsDataUnchanged) {
  LineServer server(socket_path);
  // The data keys are deliberately unsorted, so an unchanged dump proves their order is kept.
  server.reply("{\"ok\":true,\"data\":{\"zeta\":1,\"alpha\":{\"y\":2,\"b\":[3]},\"mid\":null}}\n");
  auto r = daemon_worker(parse(R"({"path":"/Users/ana/x.pdf","cmd":"scan"})"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->dump(), R"({"zeta":1,"alpha":{"y":2,"b":[3]},"mid":null})");
  // The forwarded request puts cmd first whatever order the input had, and ends with a newline.
  EXPECT_EQ(server.requests(), std::vector<std::string>{"{\"cmd\":\"scan\",\"path\":\"/Users/ana/x.pdf\"}\n"});

  // An ok reply without data gives a null success.
  server.reply("{\"ok\":true}\n");
  auto none = daemon_worker(parse(R"({"cmd":"resume"})"));
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->is_null());
}

TEST_F(Relay, NoServiceInTheCurrentLanguage) {
  // With no server at the socket the error is the err.daemon_down catalog text. Changing VOND_LANG
  // only takes effect after apply_lang.
  auto en = daemon_worker(parse(R"({"cmd":"status"})"));
  ASSERT_FALSE(en.ok());
  EXPECT_EQ(en.error(), i18n::t("en", "err.daemon_down"));

  ScopedEnv german("VOND_LANG", "de");
  i18n::apply_lang({});
  auto de = daemon_worker(parse(R"({"cmd":"status"})"));
  ASSERT_FALSE(de.ok());
  EXPECT_EQ(de.error(), i18n::t("de", "err.daemon_down"));
  EXPECT_NE(de.error(), en.error());
}

struct FailureCase {
  const char* name;
  std::string reply;
  // A function rather than a string, so the catalog lookup runs inside the test after German is
  // applied, not when the cases are built.
  std::function<std::string()> expected;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class RelayFailures : public Relay, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RelayFailures, RenderedForTheUser) {
  ScopedEnv german("VOND_LANG", "de");
  i18n::apply_lang({});
  LineServer server(socket_path);
  server.reply(GetParam().reply);
  auto r = daemon_worker(parse(R"({"cmd":"update_now"})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), GetParam().expected());
}

INSTANTIATE_TEST_SUITE_P(
    Relay, RelayFailures,
    ::testing::Values(
        FailureCase{"error_msg_translated",
                    "{\"ok\":false,\"error_msg\":{\"code\":\"err.path_missing\",\"args\":{\"path\":\"/x\"}}}\n",
                    [] {
                      // Checks that the argument was substituted and that the text really differs
                      // from English.
                      std::string text = i18n::t("de", "err.path_missing", {{"path", "/x"}});
                      EXPECT_NE(text.find("/x"), std::string::npos);
                      EXPECT_NE(text, i18n::t("en", "err.path_missing", {{"path", "/x"}}));
                      return text;
                    }},
        FailureCase{"unknown_code_shows_itself", "{\"ok\":false,\"error_msg\":[\"err.not_in_any_catalog\"]}\n",
                    [] { return std::string("err.not_in_any_catalog"); }},
        FailureCase{"error_text", "{\"ok\":false,\"error\":\"disk full\"}\n", [] { return std::string("disk full"); }},
        FailureCase{"empty_text", "{\"ok\":false}\n", [] { return std::string(); }},
        FailureCase{"unreadable", "{\"ok\":tru}\n",
                    [] { return std::string("invalid response from the daemon: expected ident at line 1 column 10"); }},
        FailureCase{"closed", "",
                    [] {
                      return std::string(
                          "invalid response from the daemon: EOF while parsing a value at line 1 column 0");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Relay, ArgumentsNamingOtherArgumentsStayAsSent) {
  // Each of 28 arguments names the next one twice; the error text keeps them as they came.
  Json args = Json::object();
  // If substitution repeated, 28 levels that each double would yield 2^27 copies of the last
  // value, hence the size check below.
  for (const auto& [name, value] : test_support::doubling_args(28)) args.set(name, value);
  LineServer server(socket_path);
  server.reply(Json::object({{"ok", false}, {"error_msg", Json::object({{"code", "{a01}"}, {"args", args}})}}).dump() +
               "\n");
  auto r = daemon_worker(parse(R"({"cmd":"update_now"})"));
  ASSERT_FALSE(r.ok());
  // The size first: a failure must not print a text of hundreds of megabytes.
  ASSERT_LE(r.error().size(), 1000u);
  // Only the top code is substituted: {a01} becomes its value, and the placeholders inside that
  // value stay literal.
  EXPECT_EQ(r.error(), "{a02}{a02}");

  // Argument values that look like placeholders are inserted as written and not substituted again.
  server.reply(R"({"ok":false,"error_msg":["ev.detection",{"path":"{threat}","threat":"{path}"}]})" "\n");
  auto swapped = daemon_worker(parse(R"({"cmd":"update_now"})"));
  ASSERT_FALSE(swapped.ok());
  EXPECT_EQ(swapped.error(), "{path} in {threat}");
}

TEST_F(Relay, InputOutputFailureGivesTheSystemsText) {
  LineServer server(socket_path);
  // The server resets the connection after reading the request, and the untranslated system text
  // for ECONNRESET is the answer.
  server.answer({LineServer::Mode::ResetAfterRequest, ""});
  auto r = daemon_worker(parse(R"({"cmd":"status"})"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), os_error_text(ECONNRESET));
}

TEST_F(Relay, AgainstTheSimulatedServiceForwardsScanAndTranslatesFailures) {
  sim::SimService sim;
  auto started = sim.start(dir.path() + "/svc");
  ASSERT_TRUE(started.ok()) << started.error();
  // Points the relay at the simulated service's folder instead of the fixture's.
  ScopedEnv svc_home("VOND_HOME", dir.path() + "/svc");
  ScopedEnv german("VOND_LANG", "de");
  i18n::apply_lang({});
  auto scan = daemon_worker(parse_json(R"({"cmd":"scan","path":"/tmp"})").value());
  EXPECT_TRUE(scan.ok()) << (scan.ok() ? "" : scan.error());

  const std::string missing = dir.path() + "/nowhere";
  auto r = daemon_worker(
      Json::object({{"cmd", "scan_start"}, {"target", Json::object({{"kind", "path"}, {"path", missing}})}}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), i18n::t("de", "err.path_missing", {{"path", missing}}));
  EXPECT_NE(r.error(), i18n::t("en", "err.path_missing", {{"path", missing}}));

  // The missing minutes field is refused locally, in untranslated parser text, before anything
  // reaches the service.
  auto bad = daemon_worker(Json::object({{"cmd", "pause"}}));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "missing field `minutes`");

  sim.stop();
  // Once the service stops, the answer is the German daemon-down text.
  auto down = daemon_worker(Json::object({{"cmd", "status"}}));
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error(), i18n::t("de", "err.daemon_down"));

  auto log = sim.requests();
  ASSERT_EQ(log.size(), 2u);  // the refused request never reached the service
  EXPECT_EQ(log[0], R"({"cmd":"scan","path":"/tmp"})");
  // The target object is forwarded with its key order and the path exactly as sent.
  EXPECT_EQ(log[1], R"({"cmd":"scan_start","target":{"kind":"path","path":")" + missing + R"("}})");
}

}  // namespace
}  // namespace vond::app
