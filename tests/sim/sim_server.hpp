#pragma once
// The listening side of vond-sim: the service socket (one thread per connection, one request
// line, one reply), the control socket (one order line, one answer line), the queue of scripted
// misbehaviour and the request log.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "tests/sim/sim_model.hpp"

namespace vond::sim {

// How the sim treats one connection instead of (or on top of) its plain answer.
struct Behaviour {
  // normal, raw, garbage, not_utf8, close, reset, silent, huge, trailing, crlf, no_newline,
  // reply, fail, flood (see README.md).
  std::string kind;
  std::string cmd;        // applies to requests with this cmd only; empty: any request
  uint64_t times = 1;     // connections it serves; 0: every matching one until cleared
  std::string bytes;      // raw: the whole answer; trailing: what follows the line feed
  uint64_t size = 2u << 20;  // huge: length of the padding member; flood: bytes of elements
  uint64_t delay_ms = 0;  // wait before answering (or closing)
  uint64_t chunk = 0;     // send the answer in pieces of this many bytes
  uint64_t gap_ms = 10;   // pause between pieces
  Json data;              // reply: the data member
  std::optional<Json> error;      // fail: the error member, when given
  std::optional<Json> error_msg;  // fail: the error_msg member, when given
};

inline constexpr std::string_view kGarbageLine = "garbage\n";
inline constexpr std::string_view kNotUtf8Line = "{\"ok\":true,\"data\":\"\xff\xfe\"}\n";
inline constexpr std::string_view kTrailingDefault = "{\"ok\":false,\"error\":\"after the line feed\"}\n";

// Reads a behave order ({"order":"behave","kind":...}); the complaint on failure.
Result<Behaviour, std::string> behaviour_from_json(const Json& order);

struct ServerOptions {
  std::string folder;          // holds the control socket and requests.log
  std::string socket;          // the service socket
  std::optional<uid_t> peer_uid;  // run as this user from before the service socket listens
};

class Server {
 public:
  Server(ServerOptions options, Model model);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Creates the folders, truncates the log and binds both sockets (a stale socket file is
  // replaced; a live one or another kind of file is an error). Both accept once this returns.
  Result<void, std::string> open();
  // Starts the accept threads; returns at once. Connections are served until the process ends.
  void start();
  // Removes the socket files this server created.
  void remove_sockets();

  const ServerOptions& options() const { return options_; }
  std::string control_path() const;

  // Handles one control line; the answer object ({"ok":true,"data":...} or ok false + error).
  Json handle_order(std::string_view line);

 private:
  void accept_loop(int listen_fd, bool control);
  void serve_connection(int fd);
  void serve_control(int fd);
  std::optional<Behaviour> take_behaviour(const std::string& cmd);
  void log_request(std::string_view line);
  void hold(int fd);
  size_t release();
  void flood(int fd, uint64_t size);

  // Counts a connection as held (ping, release) while it is answered bit by bit; -1: not at all.
  class Releasable {
   public:
    Releasable(Server& server, int fd);
    ~Releasable();
    Releasable(const Releasable&) = delete;
    Releasable& operator=(const Releasable&) = delete;

   private:
    Server& server_;
    int fd_;
  };
  Json answer(std::string_view line);

  ServerOptions options_;
  std::mutex model_mu_;
  Model model_;

  std::mutex queue_mu_;
  std::vector<Behaviour> queue_;

  std::mutex log_mu_;
  int log_fd_ = -1;

  std::mutex held_mu_;
  std::set<int> held_;

  int service_fd_ = -1;
  int control_fd_ = -1;
  bool bound_service_ = false;
  bool bound_control_ = false;
  std::atomic<uint64_t> connections_{0};
};

// Wall-clock milliseconds since 1970.
int64_t now_ms();

}  // namespace vond::sim
