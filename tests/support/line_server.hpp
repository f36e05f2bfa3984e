#pragma once
// Test helpers for the service link: a Unix-socket peer that answers each connection from a
// script with exact bytes, a temporary folder, and scoped environment variables.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_env.hpp"

namespace vond::test {

class LineServer {
 public:
  enum class Mode {
    Reply,               // read the request line, write `reply`, close
    CloseAtOnce,         // close right after accepting, reading nothing
    ResetAfterRequest,   // wait for the request line, then close without reading it
  };
  struct Answer {
    Mode mode = Mode::Reply;
    std::string reply;
  };

  // Binds and listens at path (removing a stale file first) and serves in a thread.
  explicit LineServer(std::string path);
  ~LineServer();
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

  // Queues the answer for the next connection; with the queue empty a connection is answered
  // with {"ok":true,"data":null}.
  void answer(Answer a);
  void reply(std::string bytes) { answer({Mode::Reply, std::move(bytes)}); }

  // Request bytes received, one entry per connection served (empty when nothing was sent).
  std::vector<std::string> requests() const;
  int connections() const;
  // Blocks until `count` connections have been closed by this side.
  void wait_closed(int count) const;
  const std::string& path() const { return path_; }

 private:
  void serve();
  void handle(int fd, const Answer& a);
  void record(const std::string& request);

  std::string path_;
  int listen_fd_ = -1;
  std::thread thread_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::deque<Answer> queue_;
  std::vector<std::string> requests_;
  int connections_ = 0;
  int closed_ = 0;
};

using test_support::ScopedEnv;
using test_support::TempDir;

}  // namespace vond::test
