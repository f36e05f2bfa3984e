// The client against the simulated service over a real socket.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <ostream>

#include "base/error.hpp"
#include "base/paths.hpp"
#include "service/client.hpp"
#include "service/records.hpp"
#include "tests/support/line_server.hpp"
#include "tests/sim/sim_control.hpp"

namespace vond::service {
namespace {

using sim::Match;
using sim::SimService;
using test::ScopedEnv;
using test::TempDir;

// Renders a result for assertion messages: the reply JSON when it succeeded, otherwise the full
// error chain text.
std::string text_of(const Result<Json, DaemonError>& r) { return r.ok() ? r->dump() : chain_text(r.error()); }

// True only for the bare daemon-down message, code "err.daemon_down" with no args; the tests use
// it both for a missing service and for a refused peer.
bool is_daemon_down(const Result<Json, DaemonError>& r) {
  return !r.ok() && r.error().msg() && r.error().msg()->code == "err.daemon_down" && r.error().msg()->args.empty();
}

// Members are built in declaration order, so dir exists before the ScopedEnv values use its path,
// and destroyed in reverse, so the sim stops before the environment is restored and the folder
// goes.
class WithSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // VOND_HOME names this same folder, so the client looks for the socket where the sim listens.
    auto started = sim.start(dir.path() + "/svc");
    ASSERT_TRUE(started.ok()) << started.error();
  }

  TempDir dir;
  ScopedEnv home{"HOME", dir.path() + "/home"};
  ScopedEnv vond_home{"VOND_HOME", dir.path() + "/svc"};
  SimService sim;
};

TEST_F(WithSim, StatusRoundTrip) {
  auto r = daemon_request(req::Status{});
  ASSERT_TRUE(r.ok()) << text_of(r);
  ASSERT_TRUE(r->is_object());
  // Pins the status reply to exactly 20 top-level keys with "version" first; the check relies on
  // the object keeping key order.
  EXPECT_EQ(r->as_object().size(), 20u);
  EXPECT_EQ(r->as_object().front().first, "version");
  auto status = status_from_json(*r);
  ASSERT_TRUE(status.ok()) << status.error().text();
  EXPECT_FALSE(status->version.empty());
  EXPECT_FALSE(status->watched.empty());
  // The sim logs one line per request received, so this also proves the client sent a single
  // request in this exact compact form.
  EXPECT_EQ(sim.requests(), std::vector<std::string>{R"({"cmd":"status"})"});
}

TEST_F(WithSim, EventsRoundTrip) {
  // add_event returns the id the sim assigned; the loop below looks for that id rather than
  // assuming where the event sits in the list.
  auto added = sim.add_event(Json::object({{"kind", "detection"},
                                           {"code", "ev.detection"},
                                           {"args", Json::object({{"threat", "EICAR"}, {"path", "/tmp/e"}})},
                                           {"path", "/tmp/e"},
                                           {"threat", "EICAR"},
                                           {"action", "quarantined"}}));
  ASSERT_TRUE(added.ok()) << added.error();
  auto r = daemon_request(req::Events{20});
  ASSERT_TRUE(r.ok()) << text_of(r);
  ASSERT_TRUE(r->is_array());
  ASSERT_FALSE(r->as_array().empty());
  // The limit of 20 sent in the request bounds the array.
  EXPECT_LE(r->as_array().size(), 20u);
  bool found = false;
  for (const auto& item : r->as_array()) {
    auto e = event_from_json(item);
    ASSERT_TRUE(e.ok()) << e.error().text() << " in " << item.dump();
    if (e->id == *added) {
      found = true;
      EXPECT_EQ(e->code, "ev.detection");
      EXPECT_EQ(e->args.at("threat"), "EICAR");
      EXPECT_EQ(e->action, "quarantined");
    }
  }
  EXPECT_TRUE(found);
  // The limit travels as a JSON number, not a string.
  EXPECT_EQ(sim.requests(), std::vector<std::string>{R"({"cmd":"events","limit":20})"});
}

// Replies the sim is scripted to send, and what daemon_request makes of them.
struct ScriptCase {
  // Used as the test name suffix and by PrintTo.
  const char* name;
  // Scripts the sim before the request is sent.
  std::function<sim::SimResult(const SimService&)> script;
  // Inspects what daemon_request returned.
  std::function<void(const Result<Json, DaemonError>&)> check;
};
// gtest calls PrintTo to show a parameter; printing only the name keeps it from dumping the
// std::function members.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class SimReplies : public WithSim, public ::testing::WithParamInterface<ScriptCase> {};

// Each case scripts the sim, then sends one Pending request and hands its result to the case's
// check.
TEST_P(SimReplies, Handled) {
  auto scripted = GetParam().script(sim);
  ASSERT_TRUE(scripted.ok()) << scripted.error();
  GetParam().check(daemon_request(req::Pending{}));
}

// ASSERT inside a void helper returns only from the helper, so the caller's test goes on after a
// failure here.
void expect_text(const Result<Json, DaemonError>& r, const std::string& text) {
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(chain_text(r.error()), text);
}

// The last argument names each instance from ScriptCase::name, giving names such as
// Sim/SimReplies.Handled/crlf.
INSTANTIATE_TEST_SUITE_P(
    Sim, SimReplies,
    ::testing::Values(
        ScriptCase{"larger_than_one_chunk", [](const SimService& s) { return s.reply_huge(100000); },
                   // The pad sits beside data in the reply line: cut short, the line would not parse.
                   [](const auto& r) {
                     ASSERT_TRUE(r.ok()) << text_of(r);
                     EXPECT_TRUE(r->is_array());
                   }},
        ScriptCase{"crlf", [](const SimService& s) { return s.reply_crlf(); },
                   [](const auto& r) {
                     // A CR before the LF still yields a parsed array.
                     ASSERT_TRUE(r.ok()) << text_of(r);
                     EXPECT_TRUE(r->is_array());
                   }},
        ScriptCase{"no_line_feed_then_close", [](const SimService& s) { return s.reply_without_newline(); },
                   [](const auto& r) { EXPECT_TRUE(r.ok()) << text_of(r); }},
        ScriptCase{"more_after_the_line_feed", [](const SimService& s) { return s.reply_then("{\"ok\":false}\xff"); },
                   [](const auto& r) { EXPECT_TRUE(r.ok()) << text_of(r); }},
        ScriptCase{"more_json_on_the_line",
                   [](const SimService& s) { return s.reply_raw("{\"ok\":true,\"data\":1}{\"ok\":true}\n"); },
                   [](const auto& r) {
                     // The first object fills columns 1 to 20, so the second object on the same
                     // line starts at column 21 and is rejected rather than ignored.
                     expect_text(r, "invalid response from the daemon: trailing characters at line 1 column 21");
                   }},
        ScriptCase{"close_without_answer", [](const SimService& s) { return s.close_without_answer(); },
                   [](const auto& r) {
                     expect_text(r, "invalid response from the daemon: EOF while parsing a value at line 1 column 0");
                   }},
        ScriptCase{"garbage", [](const SimService& s) { return s.reply_garbage(); },
                   [](const auto& r) { expect_text(r, "invalid response from the daemon: expected value at line 1 column 1"); }},
        ScriptCase{"not_utf8", [](const SimService& s) { return s.reply_not_utf8(); },
                   [](const auto& r) { expect_text(r, "stream did not contain valid UTF-8"); }},
        ScriptCase{"reset", [](const SimService& s) { return s.reset_connection(); },
                   [](const auto& r) {
                     ASSERT_FALSE(r.ok());
                     // A reset reaches the caller as the OS error itself, with ECONNRESET's system
                     // text and no daemon wording.
                     EXPECT_EQ(r.error().os_code(), ECONNRESET);
                     EXPECT_EQ(chain_text(r.error()), os_error_text(ECONNRESET));
                   }},
        ScriptCase{"ok_false_error_msg",
                   [](const SimService& s) {
                     // The first argument is the Match, left default; error_msg carries a
                     // structured code and args while error carries display text.
                     return s.fail({}, Json::object({{"code", "err.path_missing"}, {"args", Json::object({{"path", "/x"}})}}),
                                   Json("path does not exist: /x"));
                   },
                   [](const auto& r) {
                     ASSERT_FALSE(r.ok());
                     ASSERT_NE(r.error().msg(), nullptr);
                     // When error_msg is present, the structured message is what the client keeps.
                     EXPECT_EQ(*r.error().msg(), (Msg{"err.path_missing", {{"path", "/x"}}}));
                   }},
        ScriptCase{"ok_false_error", [](const SimService& s) { return s.fail({}, std::nullopt, Json("boom")); },
                   [](const auto& r) {
                     ASSERT_FALSE(r.ok());
                     // With only an error string, the result is a plain text error whose display
                     // is exactly that string.
                     EXPECT_EQ(r.error().kind(), Error::Kind::Text);
                     EXPECT_EQ(r.error().display(), "boom");
                   }},
        ScriptCase{"ok_false_neither", [](const SimService& s) { return s.fail({}, std::nullopt); },
                   [](const auto& r) {
                     ASSERT_FALSE(r.ok());
                     EXPECT_EQ(r.error().kind(), Error::Kind::Text);
                     // With neither field the request still fails, with empty text.
                     EXPECT_EQ(r.error().display(), "");
                   }},
        ScriptCase{"slow_and_in_pieces",
                   [](const SimService& s) {
                     // The generic behave order takes the huge fields plus chunk and gap_ms, so
                     // the client must join a reply that arrives in parts.
                     return s.behave(Json::object({{"kind", "huge"}, {"size", 20000}, {"chunk", 3000}, {"gap_ms", 5}}));
                   },
                   [](const auto& r) {
                     ASSERT_TRUE(r.ok()) << text_of(r);
                     EXPECT_TRUE(r->is_array());
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WithSim, NoServiceOnceItStops) {
  // This first request proves the sim answered, so the later failure comes from stop alone.
  ASSERT_TRUE(daemon_request(req::Status{}).ok());
  sim.stop();
  // With no listener left, the client reports daemon down rather than a socket error.
  EXPECT_TRUE(is_daemon_down(daemon_request(req::Status{})));
}

TEST_F(WithSim, InjectedPeerCheckDecides) {
  {
    // ScopedPeerCheck installs the rule for its scope; rejecting the current uid makes the client
    // treat the live sim as down.
    ScopedPeerCheck others_only([](unsigned uid) { return uid != static_cast<unsigned>(getuid()); });
    EXPECT_TRUE(is_daemon_down(daemon_request(req::Status{})));
  }
  {
    // The sim runs as this user, so accepting only the current uid lets it through.
    ScopedPeerCheck own_only([](unsigned uid) { return uid == static_cast<unsigned>(getuid()); });
    EXPECT_TRUE(daemon_request(req::Status{}).ok());
  }
  // Two requests were made but one line is logged: the refused attempt never reached the sim.
  EXPECT_EQ(sim.requests(), std::vector<std::string>{R"({"cmd":"status"})"});
}

// ---------------------------------------------------------------------------------------------
// Where the sim listens.

TEST(SimFolders, EmptyVondHomeFindsTheSocketInTheWorkingFolder) {
  // Built by hand because this case needs VOND_HOME set to an empty string, not the fixture's
  // folder.
  TempDir dir;
  ScopedEnv home("HOME", dir.path() + "/home");
  ScopedEnv vond_home("VOND_HOME", std::string());
  SimService sim;
  auto started = sim.start(dir.path());
  ASSERT_TRUE(started.ok()) << started.error();
  // With VOND_HOME empty, the socket is vond.sock directly inside the given folder.
  ASSERT_EQ(sim.socket_path(), dir.path() + "/vond.sock");
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  // The client finds the socket relative to the working folder here, so the test moves into dir
  // for the request and back before asserting, leaving later tests in the old folder.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  auto r = daemon_request(req::Status{});
  ASSERT_EQ(chdir(old_cwd), 0);
  EXPECT_TRUE(r.ok()) << text_of(r);
}

TEST(SimFolders, DeepHomeMeetsTheSimUnderTmp) {
  TempDir dir;
  // A 64-character path segment makes the socket path long.
  const std::string home = dir.path() + "/" + std::string(64, 'u');
  ScopedEnv home_env("HOME", home);
  // nullopt unsets VOND_HOME, so the client falls back to the per-user data folder under HOME.
  ScopedEnv vond_home("VOND_HOME", std::nullopt);
  const std::string data = user_data_dir();
  ASSERT_EQ(data, home + "/Library/Application Support/Vond");
  // At 100 bytes or more the path is too long for a Unix socket address, so the sim must use a
  // short name instead.
  ASSERT_GE(path_join(data, "vond.sock").size(), 100u);
  SimService sim;
  auto started = sim.start(data);
  ASSERT_TRUE(started.ok()) << started.error();
  // The fnv1a64 hash of the data folder, as 16 hex digits, gives a short /tmp name tied to that
  // folder.
  const std::string hashed = "/tmp/vond-" + hex16(fnv1a64(data)) + ".sock";
  EXPECT_EQ(sim.socket_path(), hashed);
  // The client tries the hashed /tmp path first.
  EXPECT_EQ(socket_candidates().front(), hashed);
  auto r = daemon_request(req::Status{});
  EXPECT_TRUE(r.ok()) << text_of(r);
}

TEST(SimPeers, ServiceOfAnotherUserIsRefused) {
  // The sim is started as uid 65534, which only root can do.
  if (getuid() != 0) GTEST_SKIP() << "running the sim as another user needs root";
  TempDir dir;
  ScopedEnv home("HOME", dir.path() + "/home");
  ScopedEnv vond_home("VOND_HOME", dir.path() + "/svc");
  SimService sim;
  auto started = sim.start(dir.path() + "/svc", {"--peer-uid", "65534"});
  ASSERT_TRUE(started.ok()) << started.error();
  // The default rule: root or the current user only.
  EXPECT_TRUE(is_daemon_down(daemon_request(req::Status{})));
  // The refused connection sent nothing, so the log stays empty.
  EXPECT_TRUE(sim.requests().empty());
  // The same peer, accepted by an injected rule, answers.
  ScopedPeerCheck nobody([](unsigned uid) { return uid == 65534; });
  // The injected rule accepts uid 65534, so the same sim now answers.
  auto r = daemon_request(req::Status{});
  EXPECT_TRUE(r.ok()) << text_of(r);
}

}  // namespace
}  // namespace vond::service
