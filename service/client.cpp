#include "service/client.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/file_io.hpp"
#include "base/paths.hpp"
#include "base/text.hpp"
#include "service/records.hpp"

namespace vond::service {

namespace {

constexpr std::string_view kSocketName = "vond.sock";
constexpr std::string_view kSystemFolder = "/Library/Application Support/Vond";
constexpr size_t kShortPathLimit = 100;
// The address size of the platform the socket paths were laid out for, not this one's.
constexpr size_t kAddressLimit = 104;
constexpr size_t kChunk = 8192;
constexpr size_t kGrowAtOnce = size_t{1} << 20;

bool default_peer_check(unsigned uid) { return uid == 0 || uid == static_cast<unsigned>(getuid()); }

// Replaced only by tests, before any request runs.
PeerCheck g_peer_check = default_peer_check;

std::string socket_path_for(std::string_view folder) {
  std::string joined = path_join(folder, kSocketName);
  if (joined.size() < kShortPathLimit) return joined;
  return "/tmp/vond-" + hex16(fnv1a64(folder)) + ".sock";
}

bool peer_allowed(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return g_peer_check(static_cast<unsigned>(cred.uid));
}

// One attempt at one candidate; any failure just means "not this one".
UniqueFd connect_to(const std::string& path) {
  UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock) return {};
  const int fd = sock.get();
  if (path.size() >= kAddressLimit || path.find('\0') != std::string::npos) return {};
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0) return {};
  // Anyone may listen in /tmp: only root or this user may speak for the service.
  if (!peer_allowed(fd)) return {};
  return sock;
}

// Sends all of it; a send that takes no byte has its own fixed text.
std::optional<Error> send_request_bytes(int fd, std::string_view bytes) {
  auto sent = send_all(fd, bytes);
  if (sent) return std::nullopt;
  if (sent.error().took_nothing) return Error::io("failed to write whole buffer");
  return Error::os(sent.error().os_code);
}

// Reads until a chunk holds a line feed or the peer closes; keeps the line up to its first line
// feed. A receive failure other than an interruption ends reading and is returned, and so does a
// line longer than kMaxReply: a broken or hostile peer could otherwise fill memory without end.
Result<std::string, Error> receive_line(int fd) {
  std::string line;
  auto buf = std::make_unique<char[]>(kChunk);
  for (;;) {
    ssize_t n = ::recv(fd, buf.get(), kChunk, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(Error::os(errno));
    }
    if (n == 0) break;
    std::string_view chunk(buf.get(), static_cast<size_t>(n));
    auto nl = chunk.find('\n');
    size_t body = nl == std::string_view::npos ? chunk.size() : nl;
    if (body > kMaxReply - line.size()) return err(Error::io(std::string(kReplyTooLong)));
    // Past a size no real reply reaches, room for the longest line is taken at once: growing by
    // doubling would hold two copies at every step, and keep freed ones in the allocator's arenas.
    if (line.size() + chunk.size() > kGrowAtOnce && line.capacity() < kMaxReply + 1) line.reserve(kMaxReply + 1);
    if (nl != std::string_view::npos) {
      line.append(chunk.substr(0, nl + 1));
      break;
    }
    line.append(chunk);
  }
  return line;
}

// Values in a JSON text: the outermost one, each member's value and each array element; keys and
// whatever strings hold are not counted. Stops counting past limit. Malformed text gets some
// count; the reader tells what is wrong with it afterwards.
size_t count_values(std::string_view text, size_t limit) {
  size_t n = 0;
  std::vector<bool> in_array;  // one entry per open container
  bool in_string = false, escaped = false, first_element = false, top = true;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (top || (first_element && c != ']')) ++n;
    top = first_element = false;
    switch (c) {
      case '"': in_string = true; break;
      case '[': in_array.push_back(true); first_element = true; break;
      case '{': in_array.push_back(false); break;
      case ']':
      case '}':
        if (!in_array.empty()) in_array.pop_back();
        break;
      case ',':
        if (!in_array.empty() && in_array.back()) ++n;
        break;
      case ':': ++n; break;
      default: break;
    }
    if (n > limit) break;
  }
  return n;
}

}  // namespace

std::vector<std::string> socket_candidates() {
  std::vector<std::string> out;
  if (auto home = env_bytes("VOND_HOME")) out.push_back(socket_path_for(*home));
  out.push_back(socket_path_for(user_data_dir()));
  out.push_back(socket_path_for(kSystemFolder));
  return out;
}

ScopedPeerCheck::ScopedPeerCheck(PeerCheck check) : previous_(std::move(g_peer_check)) {
  g_peer_check = check ? std::move(check) : PeerCheck(default_peer_check);
}

ScopedPeerCheck::~ScopedPeerCheck() { g_peer_check = std::move(previous_); }

Result<Json, DaemonError> daemon_request(const Request& request) {
  UniqueFd sock;
  for (const auto& path : socket_candidates()) {
    sock = connect_to(path);
    if (sock) break;
  }
  if (!sock) return err(Error::from_msg(Msg{"err.daemon_down", {}}));

  auto text = write_request(request);
  if (!text) return err(Error::text(std::move(text).error()));
  if (auto e = send_request_bytes(sock.get(), *text)) return err(std::move(*e));
  if (auto e = send_request_bytes(sock.get(), "\n")) return err(std::move(*e));

  auto line = receive_line(sock.get());
  sock.reset();
  if (!line) return err(std::move(line).error());
  if (!is_valid_utf8(*line)) return err(Error::io("stream did not contain valid UTF-8"));
  // Read, each value costs some fifty bytes whatever its text: small ones would make a reply
  // below the length limit cost thirty times its size.
  if (count_values(*line, kMaxReplyValues) > kMaxReplyValues) return err(Error::io(std::string(kTooManyValues)));

  auto response = response_from_text(*line);
  if (!response)
    return err(Error::context("invalid response from the daemon", Error::text(response.error().text())));
  if (response->ok) return std::move(response->data);
  if (response->error_msg) return err(Error::from_msg(std::move(*response->error_msg)));
  return err(Error::text(response->error.value_or("")));
}

}  // namespace vond::service
