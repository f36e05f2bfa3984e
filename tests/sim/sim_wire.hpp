#pragma once
// What the vond-sim program and its control library share: where a simulated service keeps its
// sockets and its request log, and the one-line exchange both sides speak on the control socket.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/paths.hpp"
#include "base/result.hpp"

namespace vond::sim {

// Unix socket paths must stay below this many bytes; longer ones move to /tmp under a hash of the
// folder, the same rule the application's client follows for vond.sock.
inline constexpr size_t kShortPathLimit = 100;

// folder/vond.sock, or "/tmp/vond-<fnv1a64 of folder>.sock" when that is too long.
inline std::string service_socket_path(std::string_view folder) {
  std::string joined = path_join(folder, "vond.sock");
  if (joined.size() < kShortPathLimit) return joined;
  return "/tmp/vond-" + hex16(fnv1a64(folder)) + ".sock";
}

// folder/control.sock, or "/tmp/vond-sim-<fnv1a64 of folder>.ctl" when that is too long.
inline std::string control_socket_path(std::string_view folder) {
  std::string joined = path_join(folder, "control.sock");
  if (joined.size() < kShortPathLimit) return joined;
  return "/tmp/vond-sim-" + hex16(fnv1a64(folder)) + ".ctl";
}

// Every request line received, exact bytes, one per line.
inline std::string requests_log_path(std::string_view folder) { return path_join(folder, "requests.log"); }

// Connects to the Unix socket at path; -1 with errno set on failure.
inline int connect_unix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path) || path.find('\0') != std::string::npos) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

// Writes all of bytes; false on failure (never raises SIGPIPE).
inline bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads until the peer closes; the bytes received, or the error.
inline Result<std::string, std::string> receive_all(int fd) {
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(os_error_text(errno));
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// One exchange: connect to path, send line and a line feed, read everything the peer sends
// until it closes. Fails with a text naming the path.
inline Result<std::string, std::string> exchange(const std::string& path, std::string_view line) {
  int fd = connect_unix(path);
  if (fd < 0) return err("cannot connect to " + path + ": " + os_error_text(errno));
  std::string out = std::string(line) + "\n";
  if (!send_all(fd, out)) {
    std::string e = os_error_text(errno);
    ::close(fd);
    return err("cannot send to " + path + ": " + e);
  }
  auto r = receive_all(fd);
  ::close(fd);
  if (!r) return err("cannot read from " + path + ": " + r.error());
  return r;
}

}  // namespace vond::sim
