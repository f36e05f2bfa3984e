// The reply length cap: a reply line up to kMaxReply bytes (line feed not counted) is read, one
// byte more is refused as soon as it arrives, however much more the peer would send.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/error.hpp"
#include "service/client.hpp"
#include "tests/support/line_server.hpp"

namespace vond::service {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Answers one connection: after the request line, `head`, then `fill` bytes of 'x' made on the
// fly, then `tail`, then closes. Counts what the client took before it went away.
class StreamPeer {
 public:
  StreamPeer(const std::string& path, std::string head, uint64_t fill, std::string tail)
      : head_(std::move(head)), tail_(std::move(tail)), fill_(fill) {
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 4) != 0)
      throw std::runtime_error("cannot listen at " + path);
    thread_ = std::thread([this] { serve(); });
  }
  ~StreamPeer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
  }
  StreamPeer(const StreamPeer&) = delete;
  StreamPeer& operator=(const StreamPeer&) = delete;

  // Valid once the client has returned: the peer ends when the client closes.
  uint64_t sent() {
    if (thread_.joinable()) thread_.join();
    return sent_;
  }

 private:
  bool send_bytes(int fd, const char* p, size_t n) {
    while (n) {
      ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      sent_ += static_cast<uint64_t>(k);
      p += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  }

  void serve() {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    char c;
    while (::recv(fd, &c, 1, 0) == 1 && c != '\n') {
    }
    std::string piece(64 << 10, 'x');
    bool open = send_bytes(fd, head_.data(), head_.size());
    for (uint64_t left = fill_; open && left;) {
      size_t n = left < piece.size() ? static_cast<size_t>(left) : piece.size();
      open = send_bytes(fd, piece.data(), n);
      left -= n;
    }
    if (open) send_bytes(fd, tail_.data(), tail_.size());
    ::close(fd);
  }

  std::string head_, tail_;
  uint64_t fill_;
  int listen_fd_ = -1;
  std::thread thread_;
  uint64_t sent_ = 0;
};

class ReplyCap : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv vond_home{"VOND_HOME", dir.path()};
  ScopedEnv home{"HOME", dir.path() + "/home"};
  std::string socket_path = dir.path() + "/vond.sock";
};

const std::string kHead = "{\"ok\":true,\"data\":\"";
const std::string kTail = "\"}";

struct CapCase {
  const char* name;
  uint64_t line;        // bytes before the ending (the whole reply when it has none)
  const char* ending;   // what follows the line: a line feed, CR LF, or nothing (peer closes)
  bool accepted;
};
void PrintTo(const CapCase& c, std::ostream* os) { *os << c.name; }

class ReplyCapBoundary : public ReplyCap, public ::testing::WithParamInterface<CapCase> {};

TEST_P(ReplyCapBoundary, AcceptsUpToTheCapAndRefusesOneByteMore) {
  const auto& c = GetParam();
  const uint64_t fill = c.line - kHead.size() - kTail.size();
  StreamPeer peer(socket_path, kHead, fill, kTail + c.ending);
  auto r = daemon_request(req::Status{});
  if (c.accepted) {
    ASSERT_TRUE(r.ok()) << chain_text(r.error());
    ASSERT_TRUE(r->is_string());
    EXPECT_EQ(r->as_string().size(), fill);
  } else {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), Error::Kind::Io);
    EXPECT_EQ(chain_text(r.error()), "response from the daemon is longer than 64 MiB");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Client, ReplyCapBoundary,
    ::testing::Values(CapCase{"exactly_the_cap", kMaxReply, "\n", true},
                      CapCase{"exactly_the_cap_closed_without_line_feed", kMaxReply, "", true},
                      CapCase{"one_byte_over", kMaxReply + 1, "\n", false},
                      CapCase{"one_byte_over_closed_without_line_feed", kMaxReply + 1, "", false},
                      // The carriage return is part of the line; only the line feed is not.
                      CapCase{"exactly_the_cap_then_crlf", kMaxReply, "\r\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplyCap, EndlessReplyIsCutOffNearTheCap) {
  // 1 GiB with no line feed: read to its end, it would hold the whole of it in memory.
  const uint64_t endless = uint64_t{1} << 30;
  StreamPeer peer(socket_path, kHead, endless, "");
  auto r = daemon_request(req::Status{});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(chain_text(r.error()), std::string(kReplyTooLong));
  // The peer stops when the client closes; what it got out is the cap plus the socket buffers.
  EXPECT_LT(peer.sent(), kMaxReply + (uint64_t{16} << 20));
}

// A reply below the length limit can still hold millions of small values, each far larger read
// than written; past kMaxReplyValues the reply is refused before it is read.
std::string zeros_reply(uint64_t elements) {
  std::string out = "{\"ok\":true,\"data\":[";
  for (uint64_t i = 1; i < elements; ++i) out += "0,";
  return out + "0]}\n";
}

TEST_F(ReplyCap, ValuesUpToTheLimitAreReadAndOneMoreIsRefused) {
  // The outer object, true and the array are three values.
  const uint64_t at_limit = kMaxReplyValues - 3;
  test::LineServer server(socket_path);
  server.reply(zeros_reply(at_limit));
  server.reply(zeros_reply(at_limit + 1));
  auto r = daemon_request(req::Status{});
  ASSERT_TRUE(r.ok()) << chain_text(r.error());
  EXPECT_EQ(r->as_array().size(), at_limit);
  auto over = daemon_request(req::Status{});
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().kind(), Error::Kind::Io);
  EXPECT_EQ(chain_text(over.error()), "response from the daemon holds more than 1048576 values");
}

TEST_F(ReplyCap, WhatStringsHoldIsNotCountedAsValues) {
  test::LineServer server(socket_path);
  // Commas, brackets, colons and escaped quotes inside strings, keys and values alike.
  std::string text;
  for (int i = 0; i < 600000; ++i) text += "[,:{\\\"";
  server.reply("{\"ok\":true,\"data\":{\"" + text + "\":\"" + text + "\"}}\n");
  auto r = daemon_request(req::Status{});
  ASSERT_TRUE(r.ok()) << chain_text(r.error());
  ASSERT_TRUE(r->is_object());
  EXPECT_EQ(r->as_object().size(), 1u);
}

}  // namespace
}  // namespace vond::service
