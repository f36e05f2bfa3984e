#pragma once
// A folder on a file system other than /tmp's whose top a test may write to (the tmpfs at
// /dev/shm), so that the top-directory Trash made there is the test's own to look at and remove.
// Runs in other processes take turns: the top is locked for the lifetime of the object.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/file_io.hpp"

namespace vond::test_support {

class ScopedTopTrash {
 public:
  ScopedTopTrash() {
    struct stat shm {}, tmp {};
    if (::stat(kTop, &shm) != 0 || ::stat("/tmp", &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        ::access(kTop, W_OK) != 0) {
      why_not_ = std::string(kTop) + " is no separate writable file system here";
      return;
    }
    turn_ = UniqueFd(::open(kTop, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!turn_ || ::flock(turn_.get(), LOCK_EX) != 0) {
      why_not_ = std::string("cannot lock ") + kTop;
      return;
    }
    trash_ = std::string(kTop) + "/.Trash-" + std::to_string(::geteuid());
    struct stat st {};
    if (::lstat(trash_.c_str(), &st) == 0) {
      why_not_ = trash_ + " exists already";
      return;
    }
    char pattern[] = "/dev/shm/vond-trash-XXXXXX";
    if (!::mkdtemp(pattern)) {
      why_not_ = std::string("cannot make a folder in ") + kTop;
      return;
    }
    base_ = pattern;
  }
  ~ScopedTopTrash() {
    if (base_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
    std::filesystem::remove_all(trash_, ec);
  }
  ScopedTopTrash(const ScopedTopTrash&) = delete;
  ScopedTopTrash& operator=(const ScopedTopTrash&) = delete;

  // Empty when the file system can be used; else why not (for GTEST_SKIP).
  const std::string& why_not() const { return why_not_; }
  // A fresh folder of the test's own on that file system.
  const std::string& base() const { return base_; }
  // Where the top-directory Trash of that file system is.
  const std::string& trash() const { return trash_; }

 private:
  static constexpr const char* kTop = "/dev/shm";
  UniqueFd turn_;
  std::string why_not_, base_, trash_;
};

}  // namespace vond::test_support
