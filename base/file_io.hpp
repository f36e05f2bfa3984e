#pragma once
// File work shared by every subsystem: reading a regular file within a size cap, replacing one
// atomically, owning a descriptor, and quoting a word for /bin/sh. Failures are Error values (a
// context link naming the path over the operating system's error), or for the capped reader a
// ReadRefusal that each caller turns into its own text.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/result.hpp"

namespace vond {

// Why read_regular_file gave no bytes.
struct ReadRefusal {
  enum class Kind {
    System,      // a step failed: os_code holds its errno
    NotRegular,  // a folder, FIFO, device, socket, or a link to one
    Link,        // a symbolic link, with links not followed (also one put in place after the look)
    TooLarge,    // more bytes than the cap
  };
  Kind kind = Kind::System;
  int os_code = 0;
};

enum class Links { Follow, Refuse };

// The whole content of the regular file at path when it holds at most max_bytes bytes. The entry
// is looked at before it is opened (opening a device can act on it), opened non-blocking without
// becoming a controlling terminal, and checked again through the descriptor, so a FIFO or device
// put in its place meanwhile never blocks nor is read. At most one byte past the cap is read: a
// file growing while it is read is TooLarge too. With Links::Refuse the last component must not be
// a link (links on the way to it are followed). A path holding a NUL names no file (ENOENT).
Result<std::string, ReadRefusal> read_regular_file(const std::string& path, uint64_t max_bytes,
                                                   Links links = Links::Follow);
// The same for the entry `name` of the folder open at dir_fd. name is one entry name: empty, or
// holding a "/" or a NUL, it names no entry (ENOENT).
Result<std::string, ReadRefusal> read_regular_file_at(int dir_fd, const std::string& name, uint64_t max_bytes,
                                                      Links links = Links::Follow);

// Replaces the content of the file at path so that a reader sees the old bytes or the new ones,
// never a part:
// - the bytes go to a new temporary file in the same folder (created exclusively, closed on exec),
//   are written whole, flushed to disk (fsync), and the temporary file is renamed over the target;
// - a new file gets 0666 less the process's file-creation mask; an existing regular file keeps its
//   permission bits, and one this process may not write is left as it is (an error, as opening it
//   for writing would be);
// - when path is a symbolic link (or a chain of them) ending at a regular file, the link stays and
//   that file is replaced; one ending at a name not taken yet gets that file created; one ending
//   at anything else (a folder, FIFO, device, socket) is itself replaced by the file, so nothing
//   is ever written beside or through it;
// - a FIFO, device or socket at path is replaced by the file, never opened;
// - on any failure the target is untouched and no temporary file stays behind.
Result<void, Error> replace_file(const std::string& path, std::string_view bytes);

// The errno carried by an Error made here (the first operating-system link of the chain), or 0.
int os_error_code(const Error& e);

// Closes fd and tells whether it went well (0) or the errno. EINTR counts as closed: Linux has
// released the descriptor by then, and closing it again could close another thread's new one.
int close_fd(int fd);

// Sole owner of one file descriptor: closes it exactly once, when destroyed or reset.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (if any) and takes fd.
  void reset(int fd = -1) {
    if (fd_ >= 0 && fd_ != fd) (void)close_fd(fd_);
    fd_ = fd;
  }
  // Closes now, for callers that must know whether the close failed: 0 or the errno.
  int close() { return valid() ? close_fd(release()) : 0; }

 private:
  int fd_ = -1;
};

// word as one /bin/sh word: in single quotes, each "'" written as '\'' (close, escaped quote,
// reopen). Every other byte, line breaks and bytes that are not UTF-8 included, stays as it is.
std::string shell_quote(std::string_view word);

}  // namespace vond
