/*
 * Makes nodes that reads cannot open, and lowers the file-size limit for a scope, putting the old
 * limit back afterwards.
 */
#include "tests/support/odd_files.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace vond::test_support {

bool make_device_like(const std::string& path, dev_t device) {
  if (::mknod(path.c_str(), S_IFCHR | 0666, device) == 0) return true;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  // The length check above keeps the path and its NUL within sun_path.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  // The socket file stays on disk after close; that file is the node the test uses.
  return bound;
}

ScopedFileSizeLimit::ScopedFileSizeLimit(rlim_t bytes) {
  if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit drops; the hard limit stays, so the destructor can raise it again.
  struct rlimit small = saved_;
  small.rlim_cur = bytes;
  ok_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  if (ok_) ::setrlimit(RLIMIT_FSIZE, &saved_);
  if (old_handler_ != SIG_ERR) std::signal(SIGXFSZ, old_handler_);
}

}  // namespace vond::test_support
