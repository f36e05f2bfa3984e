/*
 * Keeps one running copy per user and identifier through a Unix socket. A launch locks
 * socket_path.lock, then sends its working folder and arguments, each ended by a NUL byte, to a
 * listener of the same user; a kAck answer ends the launch. Otherwise it binds the socket itself,
 * and a Listener thread accepts later launches, acknowledges each complete message and passes the
 * arguments and folder to the callback.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/error.hpp"
#include "base/file_io.hpp"
#include "base/paths.hpp"

namespace vond::platform {

namespace {

constexpr size_t kMaxMessage = 1 << 20;
constexpr char kAck = 'k';

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // sun_path must keep room for its terminating NUL, so a path of sizeof sun_path bytes or more is
  // refused.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

bool peer_is_me(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}

enum class Contact { HandedOver, NobodyListens };

// Talks to a running copy: true when it took the hand-over.
Contact hand_over(const std::string& path, const std::vector<std::string>& args, const std::string& cwd) {
  sockaddr_un addr;
  if (!fill_address(path, addr)) return Contact::NobodyListens;
  UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return Contact::NobodyListens;
  if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Contact::NobodyListens;
  // A listener of another user is not our running copy.
  if (!peer_is_me(s.get())) return Contact::NobodyListens;
  std::string message = cwd;
  message.push_back('\0');
  for (const auto& a : args) {
    message += a;
    message.push_back('\0');
  }
  // Sending and then half-closing the write side gives the listener the end of file it waits for
  // before answering.
  if (!send_all(s.get(), message)) return Contact::NobodyListens;
  ::shutdown(s.get(), SHUT_WR);
  char ack = 0;
  ssize_t n;
  while ((n = ::recv(s.get(), &ack, 1, 0)) < 0 && errno == EINTR) {
  }
  // An end of file without the ack byte means the listener dropped the message.
  return n == 1 && ack == kAck ? Contact::HandedOver : Contact::NobodyListens;
}

class Listener final : public SingleInstance {
 public:
  Listener(std::string path, UniqueFd sock, HandOver cb)
      : path_(std::move(path)), sock_(std::move(sock)), cb_(std::move(cb)) {
    thread_ = std::thread([this] { loop(); });
  }
  ~Listener() override {
    ::shutdown(sock_.get(), SHUT_RDWR);
    // The shutdown above makes accept fail with an error other than EINTR or ECONNABORTED, so loop
    // returns and join ends; the socket file goes only afterwards.
    thread_.join();
    ::unlink(path_.c_str());
  }

 private:
  void loop() {
    for (;;) {
      int c = ::accept4(sock_.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // shut down
      }
      UniqueFd conn(c);
      if (!peer_is_me(conn.get())) continue;
      timeval tv{2, 0};
      // Each recv waits at most 2 seconds, so a peer that neither sends nor half-closes cannot
      // stall the loop for later launches.
      setsockopt(conn.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string message;
      char buf[4096];
      bool complete = false;
      // Reading stops once more than kMaxMessage (1 MiB) bytes have come; such a message is
      // dropped without an ack.
      while (message.size() <= kMaxMessage) {
        ssize_t n = ::recv(conn.get(), buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (n == 0) {
          complete = true;
          break;
        }
        message.append(buf, static_cast<size_t>(n));
      }
      // The message must be non-empty and end in NUL, so fields holds at least the folder:
      // "/home/u\0a\0b\0" gives cwd "/home/u" and arguments "a" and "b".
      if (!complete || message.empty() || message.back() != '\0') continue;
      std::vector<std::string> fields;
      size_t start = 0;
      for (size_t i = 0; i < message.size(); ++i) {
        if (message[i] != '\0') continue;
        fields.emplace_back(message, start, i - start);
        start = i + 1;
      }
      // The copy that handed over learns it was heard; one that has gone by then needs no answer.
      (void)send_all(conn.get(), std::string_view(&kAck, 1));
      conn.reset();
      std::string cwd = std::move(fields.front());
      fields.erase(fields.begin());
      if (cb_) cb_(std::move(fields), std::move(cwd));
    }
  }

  std::string path_;
  UniqueFd sock_;
  HandOver cb_;
  std::thread thread_;
};

}  // namespace

std::string instance_socket_path(const std::string& identifier) {
  auto xdg = env_bytes("XDG_RUNTIME_DIR");
  std::string uid = std::to_string(getuid());
  struct stat st;
  // XDG_RUNTIME_DIR counts only when it is absolute and an existing folder; otherwise the uid in
  // the name keeps users apart in the shared temporary folder.
  bool usable = xdg && !xdg->empty() && (*xdg)[0] == '/' && ::stat(xdg->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  std::string path = usable ? path_join(*xdg, identifier + ".instance")
                         : path_join(temp_dir(), identifier + "-" + uid + ".instance");
  // Long paths would not fit sun_path (108 bytes on Linux), so they are swapped for a /tmp name
  // carrying a value derived from the long path.
  if (path.size() < 100) return path;
  return path_join("/tmp", identifier + "-" + uid + "-" + hex16(fnv1a64(path)) + ".instance");
}

Result<InstanceClaim, std::string> claim_single_instance(const std::string& socket_path,
                                                         const std::vector<std::string>& args,
                                                         const std::string& cwd, HandOver on_hand_over) {
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) return err("instance socket path too long: " + socket_path);

  // Serialise the check and the claim between launches that start together.
  UniqueFd lock(::open((socket_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  // The flock holds until lock closes when this function returns, so a launch waiting here checks
  // only after the primary listens; without a lock file, launches go unserialised.
  if (lock) {
    while (::flock(lock.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }

  InstanceClaim claim;
  if (hand_over(socket_path, args, cwd) == Contact::HandedOver) {
    claim.handed_over = true;
    return claim;
  }

  UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) return err("cannot make the instance socket: " + os_error_text(errno));
  ::unlink(socket_path.c_str());  // a copy that ended without cleaning up leaves its socket
  // umask 0077 makes the bound socket file reachable only by its owner; bind's errno is saved
  // before umask is restored.
  mode_t old_mask = ::umask(0077);
  int rc = ::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int bind_errno = errno;
  ::umask(old_mask);
  if (rc != 0) return err("cannot listen on " + socket_path + ": " + os_error_text(bind_errno));
  if (::listen(s.get(), 16) != 0) return err("cannot listen on " + socket_path + ": " + os_error_text(errno));
  claim.primary = std::make_unique<Listener>(socket_path, std::move(s), std::move(on_hand_over));
  return claim;
}

}  // namespace vond::platform
