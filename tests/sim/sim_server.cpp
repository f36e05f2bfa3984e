/*
 * Runs the simulated service on a Unix socket, plus a control socket through which tests give
 * orders. `open` makes the folders, truncates the request log and binds both sockets; `start` then
 * runs one detached accept loop per socket. Each service connection peeks its first line, logs it,
 * takes the first queued `Behaviour` matching the line's cmd, and either answers from the `Model`
 * or misbehaves on purpose (garbage, reset, silence, flood, slow pieces). Each control connection
 * carries one order that `handle_order` applies to the behaviour queue, the log or the model.
 * Separate mutexes guard the queue, the log, the model and the `held_` set that `release` shuts
 * down.
 */
#include "tests/sim/sim_server.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/error.hpp"
#include "base/json_read.hpp"
#include "base/paths.hpp"
#include "tests/sim/sim_wire.hpp"

namespace vond::sim {
namespace {

// The behaviour kinds `behaviour_from_json` accepts and lists in its complaint; `serve_connection`
// branches on them, and "close" and "reset" have no branch, so they send nothing. Adding a kind
// means raising 14 as well, since more initializers than that fail to compile.
constexpr std::array<std::string_view, 14> kKinds = {"normal", "raw",      "garbage", "not_utf8", "close",
                                                     "reset",  "silent",   "huge",    "trailing", "crlf",
                                                     "no_newline", "reply", "fail", "flood"};
// A request line longer than this is cut off; the client never sends one.
constexpr size_t kMaxRequest = 64u << 20;
// `serve_control` stops reading once an order grows past this, and handles what it has even
// without a line feed.
constexpr size_t kMaxOrder = 64u << 20;

// A zero wait skips the call entirely.
void sleep_ms(uint64_t ms) {
  if (ms) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Spaces, tabs and line feeds are dropped first, so "0a 0b" reads as two bytes; an odd digit count
// or any non-hex character gives nothing. For example "0a": hi 0, lo 10, so one byte of value 10.
std::optional<std::string> from_hex(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  std::string digits;
  for (char c : hex)
    if (c != ' ' && c != '\n' && c != '\t') digits += c;
  if (digits.size() % 2) return std::nullopt;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int hi = nibble(digits[i]), lo = nibble(digits[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// The cmd of a request line, when it is an object with a string cmd.
std::string cmd_of(std::string_view line) {
  // A line that is not JSON, or not an object, yields an empty cmd, which `take_behaviour` matches
  // only against behaviours that name no cmd.
  auto parsed = parse_json(line);
  if (!parsed || !parsed->is_object()) return {};
  const Json* cmd = parsed->find("cmd");
  return cmd && cmd->is_string() ? cmd->as_string() : std::string();
}

// Order replies carry a plain string `error`, unlike the service's Response objects.
Json order_ok(Json data = {}) { return Json::object({{"ok", true}, {"data", std::move(data)}}); }
Json order_failed(std::string why) { return Json::object({{"ok", false}, {"error", std::move(why)}}); }

// Binds a listening-to-be socket at path, replacing a stale socket file.
Result<int, std::string> bind_unix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // `sun_path` must also hold the terminating NUL, hence `>=`; `addr` is zeroed, so the copy below
  // leaves that NUL in place.
  if (path.size() >= sizeof(addr.sun_path)) return err("socket path too long: " + path);
  struct stat st{};
  // Only an existing socket is replaced, and only when a test connect fails, meaning no one
  // listens; ENOENT is tolerated in case the file vanished in between.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return err(path + " exists and is not a socket");
    int probe = connect_unix(path);
    if (probe >= 0) {
      ::close(probe);
      return err("another process listens at " + path);
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return err("cannot remove stale socket " + path + ": " + os_error_text(errno));
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err("socket: " + os_error_text(errno));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    std::string e = os_error_text(errno);
    ::close(fd);
    return err("cannot bind " + path + ": " + e);
  }
  return fd;
}

Result<void, std::string> make_folder(std::string_view folder) {
  // An empty folder means there is nothing to make, which is what a socket path without a parent
  // produces here.
  if (folder.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(std::string(folder), ec);
  if (ec) return err("cannot create " + std::string(folder) + ": " + ec.message());
  return {};
}

// Reads the first line of a connection without consuming it, so that a reset can leave it
// unread. Returns the bytes before the line feed; *complete tells whether a line feed came.
// Gives up at EOF (partial line) or on a receive error.
std::string peek_line(int fd, bool* complete) {
  *complete = false;
  // Starts at 8 KiB and doubles whenever a peek fills the buffer (8192, 16384, ... up to
  // `kMaxRequest`); at the cap the cut-off bytes are returned with *complete left false.
  std::string buf(8192, '\0');
  ssize_t last = -1;
  for (;;) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_PEEK);
    if (n < 0 && errno == EINTR) continue;
    // A peek of 0 means the peer closed with nothing buffered.
    if (n <= 0) return std::string();  // nothing came, or the connection failed
    auto got = std::string_view(buf.data(), static_cast<size_t>(n));
    if (size_t lf = got.find('\n'); lf != std::string_view::npos) {
      *complete = true;
      return std::string(got.substr(0, lf));
    }
    if (static_cast<size_t>(n) == buf.size()) {
      if (buf.size() >= kMaxRequest) return std::string(got);
      buf.resize(buf.size() * 2);
      continue;
    }
    // A peek returns the same bytes each time, so progress shows only as a larger count. When the
    // count has not grown, a zero-timeout poll checks for a hangup; if one came and a second peek
    // still shows the same count, the partial line is final. Otherwise the loop waits 2 ms,
    // because a peek with data buffered does not block.
    if (n == last) {
      // Nothing new: the peer may have stopped sending for good.
      pollfd p{fd, POLLRDHUP, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        ssize_t again = ::recv(fd, buf.data(), buf.size(), MSG_PEEK);
        if (again == n) return std::string(got);
        continue;
      }
      sleep_ms(2);
    }
    last = n;
  }
}

// Consumes exactly n bytes already waiting on fd.
void consume(int fd, size_t n) {
  // The sink is capped at 64 KiB and reused; the loop stops early on EOF or an error.
  std::string sink(std::min<size_t>(n, 65536), '\0');
  while (n > 0) {
    ssize_t r = ::recv(fd, sink.data(), std::min(n, sink.size()), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    n -= static_cast<size_t>(r);
  }
}

// With chunk 0 the bytes go out in one send; otherwise in chunk-sized pieces with gap_ms between
// them. For example, 10 bytes with chunk 4 go as 4, 4 and 2, with two gaps. The gap is capped at
// INT32_MAX because poll takes an int timeout.
void send_pieces(int fd, std::string_view bytes, uint64_t chunk, uint64_t gap_ms) {
  if (chunk == 0) {
    send_all(fd, bytes);
    return;
  }
  while (!bytes.empty()) {
    size_t n = std::min<size_t>(chunk, bytes.size());
    if (!send_all(fd, bytes.substr(0, n))) return;
    bytes.remove_prefix(n);
    if (bytes.empty()) break;
    // The gap ends early when the client leaves or release shuts the connection down.
    pollfd p{fd, POLLRDHUP, 0};
    // Only hangup-type events are asked for, so bytes the client sends do not cut a gap short.
    if (::poll(&p, 1, static_cast<int>(std::min<uint64_t>(gap_ms, INT32_MAX))) > 0 &&
        (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
      return;
  }
}

// An absent key succeeds and leaves `out` unchanged; a failed read writes "key: message" into
// *why, returns false and also leaves `out` untouched.
template <class T>
bool read_opt(const Json& o, std::string_view key, T& out, std::string* why,
              ReadResult<T> (*read)(const Json&)) {
  const Json* v = o.find(key);
  if (!v) return true;
  auto r = read(*v);
  if (!r) {
    *why = std::string(key) + ": " + r.error().message;
    return false;
  }
  out = *r;
  return true;
}

}  // namespace

// Wall-clock milliseconds since 1970, the time base the Model expects.
int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The kind is required and must be one of `kKinds`; the other members are optional, and `data`,
// `error` and `error_msg` are copied as given.
Result<Behaviour, std::string> behaviour_from_json(const Json& order) {
  Behaviour b;
  std::string why;
  const Json* kind = order.find("kind");
  if (!kind || !kind->is_string()) return err(std::string("behave needs a kind"));
  b.kind = kind->as_string();
  if (std::find(kKinds.begin(), kKinds.end(), b.kind) == kKinds.end()) {
    std::string all;
    for (auto k : kKinds) all += (all.empty() ? "" : ", ") + std::string(k);
    return err("unknown kind " + b.kind + ", expected one of " + all);
  }
  // The chain stops at the first malformed member, so only that member's complaint is returned.
  if (!read_opt(order, "cmd", b.cmd, &why, read_string) || !read_opt(order, "times", b.times, &why, read_u64) ||
      !read_opt(order, "size", b.size, &why, read_u64) ||
      !read_opt(order, "delay_ms", b.delay_ms, &why, read_u64) ||
      !read_opt(order, "chunk", b.chunk, &why, read_u64) || !read_opt(order, "gap_ms", b.gap_ms, &why, read_u64) ||
      !read_opt(order, "text", b.bytes, &why, read_string))
    return err(why);
  // Read after `text`, so `hex` wins when both are given.
  if (const Json* hex = order.find("hex")) {
    if (!hex->is_string()) return err(std::string("hex: expected a string"));
    auto bytes = from_hex(hex->as_string());
    if (!bytes) return err(std::string("hex: expected pairs of hexadecimal digits"));
    b.bytes = *bytes;
  }
  if (b.kind == "raw" && !order.find("text") && !order.find("hex"))
    return err(std::string("raw needs text or hex"));
  // A "trailing" answer without its own bytes gets `kTrailingDefault` after its line.
  if (b.kind == "trailing" && !order.find("text") && !order.find("hex")) b.bytes = std::string(kTrailingDefault);
  if (const Json* d = order.find("data")) b.data = *d;
  if (const Json* e = order.find("error")) b.error = *e;
  if (const Json* e = order.find("error_msg")) b.error_msg = *e;
  return b;
}

Server::Server(ServerOptions options, Model model) : options_(std::move(options)), model_(std::move(model)) {}

std::string Server::control_path() const { return control_socket_path(options_.folder); }

// Order matters: folders, then the log (truncated on each open), then the control socket
// listening, then the service socket. The control socket is set up while still running as the
// starting user. A failure returns with the descriptors already opened left as they are; the
// `bound_` flags record what `remove_sockets` may unlink.
Result<void, std::string> Server::open() {
  if (auto r = make_folder(options_.folder); !r) return r;
  if (auto r = make_folder(path_parent(options_.socket).value_or("")); !r) return r;
  std::string log = requests_log_path(options_.folder);
  log_fd_ = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (log_fd_ < 0) return err("cannot open " + log + ": " + os_error_text(errno));

  auto control = bind_unix(control_path());
  if (!control) return err(control.error());
  control_fd_ = *control;
  bound_control_ = true;
  if (::listen(control_fd_, 64) != 0) return err("listen: " + os_error_text(errno));

  auto service = bind_unix(options_.socket);
  if (!service) return err(service.error());
  service_fd_ = *service;
  bound_service_ = true;
  // The peer credentials a client sees are taken when the socket starts listening.
  if (options_.peer_uid) {
    uid_t uid = *options_.peer_uid;
    // Groups are dropped before setuid because that call needs privileges setuid gives up; the uid
    // number is also used as the gid.
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
      return err("cannot become user " + std::to_string(uid) + ": " + os_error_text(errno));
  }
  if (::listen(service_fd_, 128) != 0) return err("listen: " + os_error_text(errno));
  return {};
}

// Both threads are detached and use `this`, so the Server must outlive them, and `open` must have
// succeeded first.
void Server::start() {
  std::thread([this] { accept_loop(control_fd_, true); }).detach();
  std::thread([this] { accept_loop(service_fd_, false); }).detach();
}

void Server::remove_sockets() {
  // Only paths this server bound are unlinked, so a socket another process still listens on is
  // left alone.
  if (bound_service_) ::unlink(options_.socket.c_str());
  if (bound_control_) ::unlink(control_path().c_str());
}

// Interrupted or aborted accepts are retried, and descriptor exhaustion backs off 10 ms; any other
// error ends the loop. Only service connections are counted in `connections_`.
void Server::accept_loop(int listen_fd, bool control) {
  for (;;) {
    int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
        if (errno == EMFILE || errno == ENFILE) sleep_ms(10);
        continue;
      }
      return;
    }
    if (control) {
      std::thread([this, fd] { serve_control(fd); }).detach();
    } else {
      ++connections_;
      std::thread([this, fd] { serve_connection(fd); }).detach();
    }
  }
}

// One line per request; `log_mu_` keeps concurrent connections from interleaving and keeps the
// "requests" clear from truncating mid-write. A write error drops the rest silently.
void Server::log_request(std::string_view line) {
  std::lock_guard lock(log_mu_);
  std::string out(line);
  out += '\n';
  std::string_view rest = out;
  while (!rest.empty()) {
    ssize_t n = ::write(log_fd_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

// The first queued entry whose cmd is empty or equal wins. With times 1 it is erased, with more it
// is decremented (times 3 serves three requests), and with times 0 it stays forever. A copy is
// returned, so the queue can change afterwards.
std::optional<Behaviour> Server::take_behaviour(const std::string& cmd) {
  std::lock_guard lock(queue_mu_);
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (!it->cmd.empty() && it->cmd != cmd) continue;
    Behaviour b = *it;
    if (it->times == 1) queue_.erase(it);
    else if (it->times > 1) --it->times;
    return b;
  }
  return std::nullopt;
}

// Model calls are serialized by `model_mu_` and use the current clock.
Json Server::answer(std::string_view line) {
  std::lock_guard lock(model_mu_);
  return model_.answer(line, now_ms());
}

// Keeps the connection open without answering until the peer hangs up or `release` shuts it down;
// registering in `held_` is what lets `release` reach it.
void Server::hold(int fd) {
  {
    std::lock_guard lock(held_mu_);
    held_.insert(fd);
  }
  for (;;) {
    pollfd p{fd, POLLRDHUP, 0};
    int r = ::poll(&p, 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) break;
    // The client sent more: read it away and keep waiting.
    char sink[4096];
    // MSG_DONTWAIT keeps a wakeup without data from blocking; a receive of 0 means the peer
    // closed.
    if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) == 0) break;
  }
  std::lock_guard lock(held_mu_);
  held_.erase(fd);
}

// Shutting down both directions wakes the polls in `hold` and `send_pieces`; the count returned is
// the number of held connections. Each serving thread removes its own descriptor.
size_t Server::release() {
  std::lock_guard lock(held_mu_);
  for (int fd : held_) ::shutdown(fd, SHUT_RDWR);
  return held_.size();
}

void Server::serve_connection(int fd) {
  bool complete = false;
  std::string line = peek_line(fd, &complete);
  // A peek that found neither bytes nor a line feed counts as a probe.
  if (!complete && line.empty()) {
    // Connected and left without a word (a probe): no answer, and no scripted behaviour used up.
    ::close(fd);
    return;
  }
  log_request(line);
  // Without a queued behaviour for this cmd the request gets a plain answer.
  std::optional<Behaviour> b = take_behaviour(cmd_of(line));
  Behaviour plain;
  plain.kind = "normal";
  const Behaviour& how = b ? *b : plain;
  // The request is consumed, line feed included, so the close below is orderly; for "reset" it
  // stays unread, and closing a socket with unread data makes the kernel send a reset.
  if (how.kind != "reset") consume(fd, line.size() + (complete ? 1 : 0));
  // The delay comes before the model sees the request, so its state changes only after the wait.
  sleep_ms(how.delay_ms);

  std::string out;
  const std::string& k = how.kind;
  // All four kinds answer from the model and differ only in framing; "trailing" adds its bytes
  // after the line feed.
  if (k == "normal" || k == "crlf" || k == "no_newline" || k == "trailing") {
    out = answer(line).dump();
    if (k == "crlf") out += "\r\n";
    else if (k != "no_newline") out += '\n';
    if (k == "trailing") out += how.bytes;
  } else if (k == "huge") {
    Json reply = answer(line);
    // The pad member makes the reply `size` bytes larger while keeping it valid JSON.
    reply.set("pad", std::string(how.size, 'x'));
    out = reply.dump() + "\n";
  } else if (k == "raw") {
    out = how.bytes;
  } else if (k == "garbage") {
    out = kGarbageLine;
  } else if (k == "not_utf8") {
    out = kNotUtf8Line;
  } else if (k == "reply") {
    // The model is not consulted: the scripted data is sent as the reply.
    out = Json::object({{"ok", true}, {"data", how.data}}).dump() + "\n";
  } else if (k == "fail") {
    // `error` and `error_msg` appear only when the behaviour gave them.
    Json reply = Json::object({{"ok", false}});
    if (how.error) reply.set("error", *how.error);
    if (how.error_msg) reply.set("error_msg", *how.error_msg);
    out = reply.dump() + "\n";
  } else if (k == "silent") {
    hold(fd);
  } else if (k == "flood") {
    // Made piece by piece: the sim never holds more than one piece of it.
    Releasable guard(*this, fd);
    flood(fd, how.size);
  }
  // close and reset send nothing; reset leaves the request unread, so the client's receive fails
  // with "connection reset". An answer in pieces can be cut short by release, like a silent one.
  if (!out.empty()) {
    // Only chunked answers register as releasable; -1 makes the guard do nothing.
    Releasable guard(*this, how.chunk ? fd : -1);
    send_pieces(fd, out, how.chunk, how.gap_ms);
  }
  ::close(fd);
}

// Puts fd in `held_` for the guard's lifetime, so `release` can shut down a flood or a chunked
// answer.
Server::Releasable::Releasable(Server& server, int fd) : server_(server), fd_(fd) {
  if (fd_ < 0) return;
  std::lock_guard lock(server_.held_mu_);
  server_.held_.insert(fd_);
}

Server::Releasable::~Releasable() {
  if (fd_ < 0) return;
  std::lock_guard lock(server_.held_mu_);
  server_.held_.erase(fd_);
}

// The piece is 64 KiB of "0," pairs, built once and sent as many times as needed. For example,
// size 5 rounds down to 4 and sends "0,0,", which the closing "0]}" turns into [0,0,0]. Any failed
// send stops the flood.
void Server::flood(int fd, uint64_t size) {
  constexpr std::string_view kOpen = "{\"ok\":true,\"data\":[";
  constexpr std::string_view kClose = "0]}\n";
  std::string piece;
  for (size_t i = 0; i < (64u << 10) / 2; ++i) piece += "0,";
  if (!send_all(fd, kOpen)) return;
  // Whole "0," pairs only, so that the closing "0]}" makes the array well formed.
  for (uint64_t left = size & ~uint64_t{1}; left;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
    if (!send_all(fd, std::string_view(piece).substr(0, n))) return;
    left -= n;
  }
  send_all(fd, kClose);
}

// One order per connection: it reads until a line feed, EOF or more than `kMaxOrder` bytes, then
// strips a trailing CR, sends one reply line and closes.
void Server::serve_control(int fd) {
  std::string line;
  char buf[8192];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
    if (line.find('\n') != std::string::npos || line.size() > kMaxOrder) break;
  }
  if (size_t lf = line.find('\n'); lf != std::string::npos) line.resize(lf);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::string out = handle_order(line).dump() + "\n";
  send_all(fd, out);
  ::close(fd);
}

// ping, behave, release and clear are handled without advancing the model. Every other order first
// advances the model to now, under `model_mu_`, so scan progress and the end of a pause are
// current when the order applies.
Json Server::handle_order(std::string_view line) {
  auto parsed = parse_json(line);
  if (!parsed) return order_failed("order is not JSON: " + parsed.error().text());
  const Json& o = *parsed;
  const Json* name_v = o.find("order");
  if (!o.is_object() || !name_v || !name_v->is_string())
    return order_failed("an order is an object with a string member \"order\"");
  const std::string& name = name_v->as_string();
  int64_t now = now_ms();

  if (name == "ping") {
    // Each lock is taken separately, never both at once.
    size_t held, queued;
    {
      std::lock_guard lock(held_mu_);
      held = held_.size();
    }
    {
      std::lock_guard lock(queue_mu_);
      queued = queue_.size();
    }
    return order_ok(Json::object({{"pid", static_cast<uint64_t>(::getpid())},
                                  {"socket", options_.socket},
                                  {"control", control_path()},
                                  {"log", requests_log_path(options_.folder)},
                                  {"connections", connections_.load()},
                                  {"held", static_cast<uint64_t>(held)},
                                  {"queued", static_cast<uint64_t>(queued)}}));
  }
  if (name == "behave") {
    auto b = behaviour_from_json(o);
    if (!b) return order_failed(b.error());
    std::lock_guard lock(queue_mu_);
    queue_.push_back(std::move(b).value());
    return order_ok();
  }
  if (name == "release") return order_ok(Json::object({{"released", static_cast<uint64_t>(release())}}));
  if (name == "clear") {
    // Without `what`, clearing empties the behaviour queue and the status overrides.
    std::vector<std::string> what = {"behaviours", "status"};
    if (const Json* w = o.find("what")) {
      auto r = read_string_list(*w);
      if (!r) return order_failed("what: " + r.error().message);
      what = *r;
    }
    // Items are cleared in order; an unknown item fails only when it is reached, with the earlier
    // ones already cleared.
    for (const auto& item : what) {
      if (item == "behaviours") {
        std::lock_guard lock(queue_mu_);
        queue_.clear();
      } else if (item == "requests") {
        std::lock_guard lock(log_mu_);
        // Because the log is opened with O_APPEND, later writes start again at the new end, offset
        // 0.
        if (::ftruncate(log_fd_, 0) != 0) return order_failed("cannot empty the log: " + os_error_text(errno));
      } else {
        std::lock_guard lock(model_mu_);
        if (item == "status") model_.clear_status_overrides();
        else if (item == "events") model_.clear_events();
        else if (item == "pending") model_.clear_pending();
        else if (item == "quarantine") model_.clear_quarantine();
        else if (item == "alerts") model_.clear_alerts();
        else return order_failed("cannot clear " + item);
      }
    }
    return order_ok();
  }

  std::lock_guard lock(model_mu_);
  model_.advance(now);
  if (name == "status_set") {
    Json::Object set;
    std::vector<std::string> drop;
    if (const Json* s = o.find("set")) {
      if (!s->is_object()) return order_failed("set: expected an object");
      set = s->as_object();
    }
    if (const Json* d = o.find("drop")) {
      auto r = read_string_list(*d);
      if (!r) return order_failed("drop: " + r.error().message);
      drop = *r;
    }
    model_.set_status(set, drop);
    return order_ok();
  }
  if (name == "state_set") {
    const Json* s = o.find("set");
    if (!s || !s->is_object()) return order_failed("set: expected an object");
    if (auto why = model_.set_fields(s->as_object())) return order_failed(*why);
    return order_ok();
  }
  if (name == "event_add") return order_ok(Json::object({{"id", model_.add_event(o, now)}}));
  if (name == "pending_add") return order_ok(Json::object({{"id", model_.add_pending(o)}}));
  if (name == "quarantine_add") return order_ok(Json::object({{"id", model_.add_quarantine(o, now)}}));
  if (name == "alert_add") return order_ok(Json::object({{"id", model_.add_alert(o, now)}}));
  if (name == "update_reply") {
    const Json* r = o.find("reply");
    if (!r) return order_failed("update_reply needs a reply");
    model_.set_update_reply(*r);
    return order_ok();
  }
  if (name == "scan_config") {
    // Starts from the current config, so omitted members keep their values; a null `files` returns
    // to the per-target default counts.
    ScanConfig c = model_.scan_config();
    std::string why;
    if (const Json* f = o.find("files")) {
      if (f->is_null()) {
        c.files.reset();
      } else {
        auto r = read_u64(*f);
        if (!r) return order_failed("files: " + r.error().message);
        c.files = *r;
      }
    }
    if (const Json* r = o.find("rate")) {
      if (!r->is_number()) return order_failed("rate: expected a number");
      // Integer and float rates are both accepted, each converted to double.
      c.rate = r->kind() == Json::Kind::Float  ? r->as_float()
               : r->kind() == Json::Kind::Uint ? static_cast<double>(r->as_uint())
                                               : static_cast<double>(r->as_int());
    }
    if (!read_opt(o, "count_ms", c.count_ms, &why, read_u64) || !read_opt(o, "threats", c.threats, &why, read_u64))
      return order_failed(why);
    model_.set_scan_config(c);
    return order_ok();
  }
  return order_failed("unknown order " + name);
}

}  // namespace vond::sim
