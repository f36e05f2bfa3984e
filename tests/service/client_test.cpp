/*
 * Tests the service client. socket_candidates builds an ordered list of socket paths from
 * VOND_HOME and HOME, and daemon_request tries those paths in order. It sends one JSON request
 * line to the first peer that connects and passes the peer check, then turns the first reply line
 * into data or an error. A LineServer listens on a chosen path, answers with queued bytes or a
 * failure mode, and records what each connection sent. ScopedPeerCheck swaps in the rule that
 * judges the peer's user id for the guard's lifetime, and every failure to reach an accepted peer
 * becomes the one err.daemon_down message.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "base/error.hpp"
#include "base/paths.hpp"
#include "service/client.hpp"
#include "tests/support/line_server.hpp"

namespace vond::service {
namespace {

using test::LineServer;
using test::ScopedEnv;
using test::TempDir;

// ---------------------------------------------------------------------------------------------
// Where the socket is looked for.

struct CandidateCase {
  const char* name;
  // std::nullopt stands for an unset VOND_HOME, while an empty string is set but empty; the two
  // give different lists.
  std::optional<std::string> vond_home;
  std::string home;
  // The exact list in the order daemon_request tries it, with duplicates left in.
  std::vector<std::string> expected;
};
void PrintTo(const CandidateCase& c, std::ostream* os) { *os << c.name; }

class SocketCandidates : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(SocketCandidates, FollowTheEnvironment) {
  const auto& c = GetParam();
  ScopedEnv vond_home("VOND_HOME", c.vond_home);
  ScopedEnv home("HOME", c.home);
  EXPECT_EQ(socket_candidates(), c.expected);
}

// The system-wide socket comes last in every expected list.
const std::string kSystem = "/Library/Application Support/Vond/vond.sock";
// 89 bytes plus the 10 of "/vond.sock" is 99, so this path is used as it stands.
const std::string kFolder89(89, 'd');  // + "/vond.sock" = 99 bytes
const std::string kFolder90(90, 'd');  // + "/vond.sock" = 100 bytes
// "/Users/" plus 60 letters is 67 bytes, and the data folder adds 33 more to make 100. With
// "/vond.sock" that is 110, so the data folder's candidate becomes the hashed /tmp name.
const std::string kDeepHome = "/Users/" + std::string(60, 'x');
const std::string kDeepData = kDeepHome + "/Library/Application Support/Vond";

// The hashed name is taken over the folder alone, not the folder plus "/vond.sock". A trailing
// slash on either variable does not produce a doubled slash.
INSTANTIATE_TEST_SUITE_P(
    Client, SocketCandidates,
    ::testing::Values(
        CandidateCase{"unset", std::nullopt, "/Users/ana",
                      {"/Users/ana/Library/Application Support/Vond/vond.sock", kSystem}},
        CandidateCase{"empty_means_working_folder", std::string(), "/Users/ana",
                      {"vond.sock", "/Users/ana/Library/Application Support/Vond/vond.sock", kSystem}},
        CandidateCase{"set_and_trailing_slash", std::string("/opt/vond/"), "/Users/ana/",
                      {"/opt/vond/vond.sock", "/Users/ana/Library/Application Support/Vond/vond.sock", kSystem}},
        CandidateCase{"duplicates_kept", std::string("/Users/ana/Library/Application Support/Vond"), "/Users/ana",
                      {"/Users/ana/Library/Application Support/Vond/vond.sock",
                       "/Users/ana/Library/Application Support/Vond/vond.sock", kSystem}},
        CandidateCase{"99_bytes_kept", kFolder89, "/Users/ana",
                      {kFolder89 + "/vond.sock", "/Users/ana/Library/Application Support/Vond/vond.sock", kSystem}},
        CandidateCase{"100_bytes_hashed", kFolder90, "/Users/ana",
                      {"/tmp/vond-" + hex16(fnv1a64(kFolder90)) + ".sock",
                       "/Users/ana/Library/Application Support/Vond/vond.sock", kSystem}},
        CandidateCase{"deep_home_hashes_the_data_folder", std::nullopt, kDeepHome,
                      {"/tmp/vond-" + hex16(fnv1a64(kDeepData)) + ".sock", kSystem}}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder is 43 bytes plus 70 slashes, which is far over the limit. The hash covers the folder
// string as given, trailing slashes included.
TEST(SocketCandidate, ShortNameHashesTheFolderBytes) {
  // FNV-1a 64 of "/Users/ana/Library/Application Support/Vond", computed independently.
  const std::string folder = "/Users/ana/Library/Application Support/Vond" + std::string(70, '/');
  ScopedEnv vond_home("VOND_HOME", folder);
  auto c = socket_candidates();
  ASSERT_FALSE(c.empty());
  // "/tmp/vond-" is 10 bytes, the hex digest 16 and ".sock" 5, so every hashed name is 31 bytes
  // long.
  EXPECT_EQ(c[0].size(), 31u);
  EXPECT_EQ(c[0], "/tmp/vond-" + hex16(fnv1a64(folder)) + ".sock");
  // Other tests compute their expectations with the same fnv1a64 and hex16 calls. This fixed
  // digest checks the functions themselves.
  EXPECT_EQ(hex16(fnv1a64("/Users/ana/Library/Application Support/Vond")), "316049be50ecf303");
  EXPECT_EQ(hex16(fnv1a64("")), "cbf29ce484222325");
}

// ---------------------------------------------------------------------------------------------
// One exchange with a peer that answers exact bytes.

class ClientExchange : public ::testing::Test {
 protected:
  TempDir dir;
  // VOND_HOME points at the temporary folder, so the first candidate is socket_path. HOME sits
  // below that folder, so the user-data candidate stays inside it too.
  ScopedEnv vond_home{"VOND_HOME", dir.path()};
  ScopedEnv home{"HOME", dir.path() + "/home"};
  std::string socket_path = dir.path() + "/vond.sock";
};

struct ReplyCase {
  const char* name;
  std::string reply;
  // A successful result is compared to the data's compact dump, and a failure to the error chain's
  // text.
  std::string result;  // the data written compactly, or the error chain's text
  bool ok;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyHandling : public ClientExchange, public ::testing::WithParamInterface<ReplyCase> {};

// Every case sends the same status request, so the recorded request is also checked to be one
// exact line on one connection.
TEST_P(ReplyHandling, GivesDataOrError) {
  const auto& c = GetParam();
  LineServer server(socket_path);
  server.reply(c.reply);
  auto r = daemon_request(req::Status{});
  if (c.ok) {
    ASSERT_TRUE(r.ok()) << chain_text(r.error());
    // The dump keeps the peer's key order, which is why "b" comes before "a" in the first case.
    EXPECT_EQ(r->dump(), c.result);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(chain_text(r.error()), c.result);
  }
  EXPECT_EQ(server.requests(), std::vector<std::string>{"{\"cmd\":\"status\"}\n"});
}

// Only the first line of the reply is parsed. CRLF and a reply closed without a line feed are
// accepted, and bytes after the line feed are ignored. A second value on the same line, an empty
// or blank reply, non-JSON and a missing ok field are all wrapped as an invalid response. Invalid
// UTF-8 fails before parsing, with no wrapper. When ok is false, error_msg wins over error, and
// with neither the message is empty. When ok is true, error_msg is ignored.
INSTANTIATE_TEST_SUITE_P(
    Client, ReplyHandling,
    ::testing::Values(
        ReplyCase{"data_in_order", "{\"ok\":true,\"data\":{\"b\":1,\"a\":[1,2]}}\n", R"({"b":1,"a":[1,2]})", true},
        ReplyCase{"no_data", "{\"ok\":true}\n", "null", true},
        ReplyCase{"crlf", "{\"ok\":true,\"data\":3}\r\n", "3", true},
        ReplyCase{"after_line_feed_ignored", "{\"ok\":true,\"data\":1}\n{\"garbage\xff", "1", true},
        ReplyCase{"closed_without_line_feed", "{\"ok\":true,\"data\":2}", "2", true},
        ReplyCase{"ok_with_error_msg_gives_data", "{\"ok\":true,\"data\":4,\"error_msg\":{\"code\":\"x\"}}\n", "4", true},
        ReplyCase{"trailing", "{\"ok\":true}{\"ok\":true}\n",
                  "invalid response from the daemon: trailing characters at line 1 column 12", false},
        ReplyCase{"closed_without_answer", "",
                  "invalid response from the daemon: EOF while parsing a value at line 1 column 0", false},
        ReplyCase{"blank_line", "  \n",
                  "invalid response from the daemon: EOF while parsing a value at line 2 column 0", false},
        ReplyCase{"not_json", "hello\n", "invalid response from the daemon: expected value at line 1 column 1", false},
        ReplyCase{"missing_ok", "{\"data\":1}\n",
                  "invalid response from the daemon: missing field `ok` at line 1 column 10", false},
        ReplyCase{"not_utf8", "{\"ok\":true,\"data\":\"\xff\"}\n", "stream did not contain valid UTF-8", false},
        ReplyCase{"error_text", "{\"ok\":false,\"error\":\"disk full\",\"data\":1}\n", "disk full", false},
        ReplyCase{"neither_error", "{\"ok\":false}\n", "", false},
        ReplyCase{"error_msg_wins", "{\"ok\":false,\"error\":\"plain\",\"error_msg\":[\"err.scan_busy\"]}\n",
                  "err.scan_busy", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The four queued replies are consumed in order, one per request, so each block below sees the
// next reply.
TEST_F(ClientExchange, ErrorKindsOfEachFailure) {
  LineServer server(socket_path);
  server.reply("{\"ok\":false,\"error_msg\":{\"code\":\"err.path_missing\",\"args\":{\"path\":\"/x\"}}}\n");
  server.reply("{\"ok\":false}\n");
  server.reply("\n");
  server.reply("\xc3\n");

  auto msg = daemon_request(req::Status{});
  ASSERT_FALSE(msg.ok());
  ASSERT_EQ(msg.error().kind(), Error::Kind::Msg);
  // An error_msg object keeps its code and its string arguments, and has no cause behind it.
  EXPECT_EQ(*msg.error().msg(), (Msg{"err.path_missing", {{"path", "/x"}}}));
  EXPECT_EQ(msg.error().cause(), nullptr);

  auto text = daemon_request(req::Status{});
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().kind(), Error::Kind::Text);
  EXPECT_EQ(text.error().display(), "");

  auto unreadable = daemon_request(req::Status{});
  ASSERT_FALSE(unreadable.ok());
  // A parse failure is a context error whose cause carries the parser's own text.
  EXPECT_EQ(unreadable.error().kind(), Error::Kind::Context);
  EXPECT_EQ(unreadable.error().display(), "invalid response from the daemon");
  ASSERT_NE(unreadable.error().cause(), nullptr);
  EXPECT_EQ(unreadable.error().cause()->display(), "EOF while parsing a value at line 2 column 0");

  auto not_utf8 = daemon_request(req::Status{});
  ASSERT_FALSE(not_utf8.ok());
  EXPECT_EQ(not_utf8.error().kind(), Error::Kind::Io);
}

// requests() has one entry per connection, so two entries show each call opened its own
// connection. The fields appear in the order shown, with the label kept verbatim.
TEST_F(ClientExchange, SendsOneLineWithTheExactRequest) {
  LineServer server(socket_path);
  ASSERT_TRUE(daemon_request(req::Pause{30}).ok());
  ASSERT_TRUE(daemon_request(req::ScanStart{target::Path{"/Users/ana/Downloads", "@target.downloads"}}).ok());
  EXPECT_EQ(server.requests(),
            (std::vector<std::string>{
                "{\"cmd\":\"pause\",\"minutes\":30}\n",
                "{\"cmd\":\"scan_start\",\"target\":{\"kind\":\"path\",\"path\":\"/Users/ana/Downloads\","
                "\"label\":\"@target.downloads\"}}\n"}));
}

TEST_F(ClientExchange, ReadsAReplyLargerThanOneChunk) {
  LineServer server(socket_path);
  // A 100000-byte string cannot arrive in one read, so the client must keep reading until the line
  // feed. The text after it is then left unread.
  std::string big(100000, 'a');
  server.reply("{\"ok\":true,\"data\":\"" + big + "\"}\n{\"more\":1}");
  auto r = daemon_request(req::Events{100});
  ASSERT_TRUE(r.ok()) << chain_text(r.error());
  EXPECT_EQ(r->as_string(), big);
}

TEST_F(ClientExchange, NonUtf8PathFailsAfterConnectingAndSendsNothing) {
  LineServer server(socket_path);
  // The path check runs only after a peer has accepted, so the server sees a connection that sends
  // nothing.
  auto r = daemon_request(req::Scan{"/Users/ana/\xff"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(chain_text(r.error()), "path contains invalid UTF-8 characters");
  // Waits for that first connection to close before reading requests(), so the empty entry is
  // final and not a race.
  server.wait_closed(1);
  EXPECT_EQ(server.requests(), std::vector<std::string>{""});
}

TEST_F(ClientExchange, SendToAClosedPeerIsAnErrorNotASignal) {
  LineServer server(socket_path);
  server.answer({LineServer::Mode::CloseAtOnce, ""});
  // The check runs between connecting and sending: use it to wait until the peer has gone.
  ScopedPeerCheck after_close([&](unsigned) {
    server.wait_closed(1);
    return true;
  });
  auto r = daemon_request(req::Status{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Error::Kind::Io);
  // EPIPE comes back as an Io error with no context added, and the test process is not ended by a
  // signal.
  EXPECT_EQ(r.error().os_code(), EPIPE);
  EXPECT_EQ(chain_text(r.error()), os_error_text(EPIPE));
}

TEST_F(ClientExchange, ReceiveFailureIsReported) {
  LineServer server(socket_path);
  // The peer takes the request and then resets the connection, so the failure happens while the
  // reply is being received.
  server.answer({LineServer::Mode::ResetAfterRequest, ""});
  auto r = daemon_request(req::Status{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().os_code(), ECONNRESET);
  EXPECT_EQ(chain_text(r.error()), "Connection reset by peer (os error 104)");
}

// ---------------------------------------------------------------------------------------------
// Finding the service.

bool is_daemon_down(const Result<Json, DaemonError>& r) {
  // Being down has one exact shape: the err.daemon_down code, no arguments and no cause, so no
  // underlying connect error is attached.
  return !r.ok() && r.error().kind() == Error::Kind::Msg && r.error().msg()->code == "err.daemon_down" &&
         r.error().msg()->args.empty() && r.error().cause() == nullptr;
}

TEST_F(ClientExchange, NoServiceIsDaemonDown) {
  // Nothing listens on any candidate. The non-UTF-8 path that follows never reaches the path
  // check, because no peer accepted.
  EXPECT_TRUE(is_daemon_down(daemon_request(req::Status{})));
  // A non-UTF-8 path is not even written when nothing listens.
  EXPECT_TRUE(is_daemon_down(daemon_request(req::Scan{"\xff"})));
}

TEST_F(ClientExchange, StaleSocketFileIsDaemonDown) {
  // Nothing there, then a plain file where the socket should be.
  EXPECT_TRUE(is_daemon_down(daemon_request(req::Status{})));
  FILE* f = std::fopen(socket_path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // A plain file in the socket's place is treated like no socket at all.
  EXPECT_TRUE(is_daemon_down(daemon_request(req::Status{})));
  // A socket file whose listener has gone (a service that died).
  std::remove(socket_path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  // Binding creates the socket file. Closing it without listen leaves a file that nothing accepts
  // on, as a stopped service would.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  EXPECT_TRUE(is_daemon_down(daemon_request(req::Status{})));
}

TEST_F(ClientExchange, FallsBackToTheUserDataFolder) {
  std::string data = user_data_dir();
  // The user-data folder follows HOME, so it lies inside the temporary folder.
  ASSERT_EQ(data, dir.path() + "/home/Library/Application Support/Vond");
  std::error_code ec;
  // The error code is passed so an existing folder does not throw.
  std::filesystem::create_directories(data, ec);
  LineServer server(data + "/vond.sock");
  server.reply("{\"ok\":true,\"data\":\"second\"}\n");
  auto r = daemon_request(req::Status{});
  ASSERT_TRUE(r.ok()) << chain_text(r.error());
  EXPECT_EQ(r->as_string(), "second");
}

TEST_F(ClientExchange, FirstCandidateThatConnectsWins) {
  std::string data = dir.path() + "/home/Library/Application Support/Vond";
  std::filesystem::create_directories(data);
  LineServer first(socket_path);
  LineServer second(data + "/vond.sock");
  first.reply("{\"ok\":true,\"data\":\"first\"}\n");
  auto r = daemon_request(req::Status{});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->as_string(), "first");
  // Zero connections on the second server show that candidates after the first successful one are
  // never dialed.
  EXPECT_EQ(second.connections(), 0);
}

TEST(ClientFolders, EmptyVondHomeMeansTheWorkingFolder) {
  TempDir dir;
  ScopedEnv vond_home("VOND_HOME", std::string());
  ScopedEnv home("HOME", dir.path() + "/home");
  char old_cwd[4096];
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  // The candidate for an empty VOND_HOME is the relative "vond.sock", so the test moves into the
  // temporary folder for the exchange and moves back afterwards.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  {
    // The server lives in an inner block, so it is gone before the working folder changes back.
    LineServer server(dir.path() + "/vond.sock");
    server.reply("{\"ok\":true,\"data\":\"here\"}\n");
    auto r = daemon_request(req::Status{});
    ASSERT_TRUE(r.ok()) << chain_text(r.error());
    EXPECT_EQ(r->as_string(), "here");
  }
  ASSERT_EQ(chdir(old_cwd), 0);
}

TEST(ClientFolders, DeepHomeUsesTheHashedTmpName) {
  TempDir dir;
  std::string home = dir.path() + "/" + std::string(70, 'h');
  std::string data = home + "/Library/Application Support/Vond";
  // The data folder plus "/vond.sock" must reach 100 bytes for the hashed name to be chosen.
  ASSERT_GE(data.size() + 10, 100u);
  ScopedEnv vond_home("VOND_HOME", std::nullopt);
  ScopedEnv home_env("HOME", home);
  const std::string hashed = "/tmp/vond-" + hex16(fnv1a64(data)) + ".sock";
  ASSERT_EQ(socket_candidates().front(), hashed);
  // This socket is created under the real /tmp, because that is where the client looks.
  LineServer server(hashed);
  server.reply("{\"ok\":true,\"data\":\"short\"}\n");
  auto r = daemon_request(req::Status{});
  ASSERT_TRUE(r.ok()) << chain_text(r.error());
  EXPECT_EQ(r->as_string(), "short");
}

// ---------------------------------------------------------------------------------------------
// Who may be the service.

using PeerChecking = ClientExchange;

TEST_F(PeerChecking, OwnUserIsAcceptedByDefault) {
  LineServer server(socket_path);
  // Starting at ~0u means the check fails unless the callback actually ran and stored the peer's
  // uid.
  std::atomic<unsigned> seen{~0u};
  {
    ScopedPeerCheck recording([&](unsigned uid) {
      seen = uid;
      return true;
    });
    ASSERT_TRUE(daemon_request(req::Status{}).ok());
    EXPECT_EQ(seen.load(), static_cast<unsigned>(getuid()));
  }
  // The guard's end restores the default rule, which accepts the own user.
  EXPECT_TRUE(daemon_request(req::Status{}).ok());
}

TEST_F(PeerChecking, RefusedPeerCountsAsNotConnected) {
  LineServer server(socket_path);
  ScopedPeerCheck refuse_all([](unsigned) { return false; });
  // A refused peer is reported exactly like no service, not as a separate refusal.
  EXPECT_TRUE(is_daemon_down(daemon_request(req::Status{})));
  server.wait_closed(1);
  // The refused peer was never sent the request.
  EXPECT_EQ(server.requests(), std::vector<std::string>{""});
}

TEST_F(PeerChecking, GuardsNestAndEachRestoresTheRuleBeforeIt) {
  LineServer server(socket_path);
  // The outer guard refuses every peer. The inner one accepts all, and once it ends the refusing
  // rule is back in force.
  ScopedPeerCheck refuse_all([](unsigned) { return false; });
  {
    ScopedPeerCheck accept_all([](unsigned) { return true; });
    EXPECT_TRUE(daemon_request(req::Status{}).ok());
  }
  EXPECT_TRUE(is_daemon_down(daemon_request(req::Status{})));
}

TEST_F(PeerChecking, RefusedPeerFallsThroughToTheNextCandidate) {
  std::string data = dir.path() + "/home/Library/Application Support/Vond";
  std::filesystem::create_directories(data);
  LineServer impostor(socket_path);
  LineServer genuine(data + "/vond.sock");
  genuine.reply("{\"ok\":true,\"data\":\"genuine\"}\n");
  std::atomic<int> calls{0};
  // The first call sees calls at 0 and refuses; every later call accepts. So the peer on
  // socket_path is turned away and the user-data peer is accepted.
  ScopedPeerCheck first_refused([&](unsigned) { return calls++ > 0; });  // the first peer belongs to someone else
  auto r = daemon_request(req::Status{});
  ASSERT_TRUE(r.ok()) << chain_text(r.error());
  EXPECT_EQ(r->as_string(), "genuine");
  impostor.wait_closed(1);
  // The refused peer's connection closed without receiving the request.
  EXPECT_EQ(impostor.requests(), std::vector<std::string>{""});
}

}  // namespace
}  // namespace vond::service
