#pragma once
// Test surroundings for readers and writers of outside files: a node no read may open, and a cap on
// how far a file may grow, so that a write is cut short.
#include <sys/resource.h>
#include <sys/types.h>

#include <csignal>
#include <string>

namespace vond::test_support {

// A character device with the numbers `device` (makedev(1, 3) is like /dev/null, makedev(1, 5)
// like /dev/zero) made at `path`, in the test's own tree so that nothing outside it is at stake;
// without the right to make one, a bound Unix socket, which no read can open either. False when
// neither could be made.
bool make_device_like(const std::string& path, dev_t device);

// Files may not grow past `bytes` for the scope: a write past it fails with EFBIG instead of
// raising SIGXFSZ. The old limit and signal handling come back at the end.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  // Whether the limit is in force.
  bool ok() const { return ok_; }

 private:
  struct rlimit saved_ {};
  void (*old_handler_)(int) = SIG_ERR;
  bool ok_ = false;
};

}  // namespace vond::test_support
