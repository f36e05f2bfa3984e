/*
 * A Unix-socket peer for tests that serves one connection at a time on its own thread. The
 * constructor binds and starts serve(), which takes the next queued Answer (or a default success
 * reply) under mu_, hands the socket to handle(), and then counts the connection as closed. Tests
 * queue answers before connecting and read requests and counters under the same mutex. wait_closed
 * sleeps on cv_ until closed_ reaches the count asked for.
 */
#include "tests/support/line_server.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace vond::test {

LineServer::LineServer(std::string path) : path_(std::move(path)) {
  ::unlink(path_.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The check leaves at least one zero byte of the zeroed addr after the copied path as its
  // terminator.
  if (path_.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + path_);
  std::memcpy(addr.sun_path, path_.data(), path_.size());
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("cannot listen at " + path_ + ": " + std::strerror(errno));
  thread_ = std::thread([this] { serve(); });
}

LineServer::~LineServer() {
  ::shutdown(listen_fd_, SHUT_RDWR);  // wakes accept()
  // The thread is joined before listen_fd_ is closed, so accept4 never runs on a closed
  // descriptor.
  thread_.join();
  ::close(listen_fd_);
  ::unlink(path_.c_str());
}

void LineServer::answer(Answer a) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(a));
}

std::vector<std::string> LineServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

int LineServer::connections() const {
  std::lock_guard lock(mu_);
  return connections_;
}

void LineServer::wait_closed(int count) const {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return closed_ >= count; });
}

void LineServer::serve() {
  for (;;) {
    // Any failure other than EINTR ends the thread, including the one caused by the destructor's
    // shutdown.
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Each connection takes one queued Answer in arrival order; with the queue empty it gets this
    // reply.
    Answer a{Mode::Reply, "{\"ok\":true,\"data\":null}\n"};
    {
      std::lock_guard lock(mu_);
      ++connections_;
      if (!queue_.empty()) {
        a = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    handle(fd, a);
    {
      std::lock_guard lock(mu_);
      ++closed_;
    }
    // The predicate in wait_closed rechecks closed_, so notifying after the lock is released loses
    // no wake-up.
    cv_.notify_all();
  }
}

void LineServer::handle(int fd, const Answer& a) {
  std::string got;
  if (a.mode == Mode::CloseAtOnce) {
    record(got);
    ::close(fd);
    return;
  }
  char buf[4096];
  if (a.mode == Mode::ResetAfterRequest) {
    // Leave the line unread: closing with unread bytes resets the client's connection.
    for (;;) {
      // Peeking leaves the bytes queued, and got is replaced with everything peeked so far,
      // checking about once a millisecond until a newline shows.
      ssize_t n = ::recv(fd, buf, sizeof buf, MSG_PEEK);
      if (n <= 0) break;
      got.assign(buf, static_cast<size_t>(n));
      if (got.find('\n') != std::string::npos) break;
      usleep(1000);
    }
    record(got);
    ::close(fd);
    return;
  }
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
    // Reading stops at the first newline, and any bytes after it in the same receive stay in got.
    if (got.find('\n') != std::string::npos) break;
  }
  record(got);  // before answering, so the client never sees a reply before the record
  std::string_view rest = a.reply;
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns a write to a peer that already closed into an error instead of SIGPIPE.
    ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
}

void LineServer::record(const std::string& request) {
  std::lock_guard lock(mu_);
  requests_.push_back(request);
}


}  // namespace vond::test
